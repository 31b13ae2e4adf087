/*
 * Turns the numeric source, processor and send codes of a program record into names, and answers
 * which codes are oscillators or filters. Each of the three name functions hands its own table to
 * one shared linear search, which also words the answer for an unlisted code. The tables hold no
 * state, so calls can come in any order. The send table has a second use: the routing model takes
 * a send code without an entry as one that does nothing.
 */
#include "tools/diagram/code_names.h"

#include <string_view>

#include "engine/program_record.h"

namespace lumo::diagram {
namespace {

struct CodeName {
  std::int16_t code;
  std::string_view name;
};

constexpr CodeName kSourceNames[] = {
    {source::None, "None"},           {source::InputLeft, "InputLeft"},     {source::InputRight, "InputRight"},
    {source::InputMono, "InputMono"}, {source::InputStereo, "InputStereo"}, {source::Sine, "Sine"},
    {source::Triangle, "Triangle"},   {source::Square, "Square"},           {source::Saw, "Saw"},
    {source::Noise, "Noise"},         {source::DelayLfo, "DelayLfo"},
};

constexpr CodeName kProcessorNames[] = {
    {proc::Thru, "Thru"},
    {proc::EnvelopeFollower, "EnvelopeFollower"},
    {proc::PitchTracker, "PitchTracker"},
    {proc::PitchQuantizer, "PitchQuantizer"},
    {proc::Offset, "Offset"},
    {proc::PhaseShaper, "PhaseShaper"},
    {proc::PowerShaper, "PowerShaper"},
    {proc::Delay, "Delay"},
    {proc::SampleHold, "SampleHold"},
    {proc::Lowpass, "Lowpass"},
    {proc::Highpass, "Highpass"},
    {proc::Bandpass, "Bandpass"},
};

// Both delay-time codes are called DelayTime.
constexpr CodeName kSendNames[] = {
    {send::None, "None"},
    {send::AmpUnipolar, "AmpUnipolar"},
    {send::AmpBipolar, "AmpBipolar"},
    {send::Audio, "Audio"},
    {send::Pan, "Pan"},
    {send::OscFreq, "OscFreq"},
    {send::DelayTime, "DelayTime"},
    {send::DelayTimeAlt, "DelayTime"},
    {send::ShapeAmount, "ShapeAmount"},
    {send::Exponent, "Exponent"},
    {send::FilterFreq, "FilterFreq"},
    {send::FilterQ, "FilterQ"},
    {send::SendAmount0, "SendAmount0"},
    {send::SendAmount1, "SendAmount1"},
};

// Takes the table by reference so that its length N is deduced, and a new entry needs no count.
// The fallback must keep its "code " prefix, because isActingSendCode in the routing model
// recognises unlisted codes by it.
template <std::size_t N>
std::string nameIn(const CodeName (&table)[N], std::int16_t code) {
  for (const CodeName& entry : table) {
    if (entry.code == code) return std::string(entry.name);
  }
  return "code " + std::to_string(code);
}

}  // namespace

std::string sourceName(std::int16_t code) {
  return nameIn(kSourceNames, code);
}
std::string processorName(std::int16_t code) {
  return nameIn(kProcessorNames, code);
}
std::string sendName(std::int16_t code) {
  return nameIn(kSendNames, code);
}

// The range test relies on the codes from Sine to Saw being consecutive, with no other kind of
// source numbered between them. DelayLfo is tested apart, and Noise is not an oscillator here.
bool isOscillatorSource(std::int16_t code) {
  return (code >= source::Sine && code <= source::Saw) || code == source::DelayLfo;
}

bool isFilterProcessor(std::int16_t code) {
  return code >= proc::Lowpass && code <= proc::Bandpass;
}

}  // namespace lumo::diagram
