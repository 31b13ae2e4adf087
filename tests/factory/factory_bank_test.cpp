/*
 * Checks the records that buildFactoryBank writes against a literal table of what the programs
 * should hold. The parameterized fixture runs its tests once per program index, and that one index
 * picks both the record from a shared bank, built on first use, and the row from the table, so the
 * two must keep the same order. Helper functions turn record fields into table terms: keyed
 * settings, derived slider curves, bounded texts, optional slots and gains. The plain tests near
 * the end mostly build banks of their own, to check where the builder writes, what it returns and
 * that old slot contents do not show through.
 */
#include "factory/factory_bank.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumo {
namespace {

// These curves are not read from a field of the record. curveOf derives one from the slider's
// first target, and the table states the expected outcome, so a change to the rule for choosing
// curves has to be made in curveOf as well.
enum class Curve { Linear, Cubic, Square };

// Keys that let a module row name just the fields that matter to it; settingOf maps a key to its
// array in the record. Failure messages print the key as a number counted from zero, so "setting
// 3" is FilterFreq. Inserting a key in the middle shifts those numbers but leaves the table rows
// valid.
enum class Setting {
  TimeSamples,
  DecayCoef,
  Threshold,
  FilterFreq,
  FilterQ,
  OscFreq,
  FreqUnit,
  StartPhase,
  Exponent,
  MinLag,
  MaxLag,
  TrackInterval
};

// Each target as the collection lists it: the field code, then the module and field it should name.
struct ExpectedTarget {
  // Packed as 8 + 30 * module + field, so 136 is module 4, field 8. The row states all three
  // numbers, and SlidersMatchTheTable checks that they agree, so a slip in the row shows up
  // separately from a wrong record.
  int code;
  int module;
  // In the rows below, field 8 goes with the oscillator frequency, 18 and 21 with the amounts of
  // slots 0 and 1, and 25 and 26 with the left and right gains. Field 13 depends on the processor:
  // the time of a delay, the frequency of a filter, the exponent of a power shaper.
  int field;
  // Lets one slider drive several fields in proportion. In Dual WaveVerb, 23 ms with scale
  // 1.347826 makes 31 ms, or 1367.1 samples at 44100 Hz, which is what module 2 lists. A row that
  // leaves it out still demands exactly 1.0 in the record.
  double scale = 1.0;
};

// Numbers are in the slider's units, not the module's: a delay slider at 200 ms goes with 8820
// samples, a volume of 200 with a gain of 2. The two sides are separate entries and may differ
// slightly. Triggered Wah+Dist has its Q slider at 5.005 but a FilterQ of 5, so neither can be
// computed from the other.
struct ExpectedSlider {
  int index;
  std::string name;
  double min;
  double max;
  double value;
  Curve curve;
  // Order counts: targets are compared position by position, and the first one alone decides the
  // curve. Sorting a list by module would break the comparison, since several lists, such as the
  // volume of Dual WaveVerb, are not in module order.
  std::vector<ExpectedTarget> targets;
};

// A send from the module that owns the slot. The target is the index of the receiving module, dest
// is one of the send constants, and the amount is signed: RezavOva 3 feeds back with -0.75. A
// module may send to itself, as the eight resonators of VelvetChimes - Amaj do with 0.85.
struct Slot {
  int target;
  int dest;
  double amount;
};

// Describes a module that must be running. The settings hold just the fields that matter for its
// source and processor, and a field left out is not compared by ActiveModulesMatchTheTable, so an
// empty list accepts whatever values the record has there.
struct ExpectedModule {
  int index;
  int source;
  int processor;
  std::vector<std::pair<Setting, double>> settings;
  std::optional<Slot> slot0;
  std::optional<Slot> slot1;
  // Empty and zero mean different things. Empty expects the channel to be switched off, while 0
  // expects it switched on with a gain of zero, as for modules 6 and 7 of Stutter, whose volume
  // sliders start at 0.
  std::optional<double> left;  // gain of an output channel that is on
  std::optional<double> right;
};

struct ExpectedProgram {
  std::string name;
  std::string description;
  std::vector<ExpectedSlider> sliders;
  std::vector<ExpectedModule> modules;
  // Modules expected to be inactive. Together with the module rows this must cover each index
  // exactly once, which ModulesWithoutARowAreOff enforces, so a module cannot be forgotten
  // silently.
  std::vector<int> off;
};

// A slot shown as a dash, an output channel not shown.
const std::optional<Slot> kNoSend;
// An empty optional like the one above, with its own type so that it fits the gain columns and not
// the slot columns. It is not the same as a gain of 0.
const std::optional<double> kOff;

// The return fills ExpectedSlider by position, so the parameters must stay in member order. The
// three doubles in the middle are minimum, maximum and value; swapping two of them compiles and
// shows up only as a failed comparison. The text and the target list are taken by value and moved
// on, which saves a second copy.
ExpectedSlider sliderRow(int index, std::string name, double min, double max, double value, Curve curve,
                         std::vector<ExpectedTarget> targets) {
  return {index, std::move(name), min, max, value, curve, std::move(targets)};
}

// Filled by position like sliderRow. Source and processor are both plain ints here, so exchanging
// them in a row compiles. The last four arguments are slot 0, slot 1, left and right, and none has
// a default, so each row has to state that a send or an output is absent.
ExpectedModule moduleRow(int index, int source, int processor, std::vector<std::pair<Setting, double>> settings,
                         std::optional<Slot> slot0, std::optional<Slot> slot1, std::optional<double> left,
                         std::optional<double> right) {
  return {index, source, processor, std::move(settings), slot0, slot1, left, right};
}

// One row per program, in bank order, because tests use the program index for both. To read a row,
// follow a slider's targets into the module rows. In Multi-Delay Bell, the volume of 70 with scale
// 2.5 reaches module 1 on both channels as 1.75, and the delay of 130 ms appears as 5733 samples.
const std::vector<ExpectedProgram>& lumoCollection() {
  // Digits matter, since values are compared exactly after rounding to float. For example,
  // 1.666667 and 100.0 / 60 round to different floats, so a tidier or recomputed number would
  // fail. Endings such as 882.0001 or 0.7039999 must therefore be kept as they stand.
  static const std::vector<ExpectedProgram> programs = {
      {"BackwardsFragment5",
       "Backwards Fragmenter, deglitched using sine-wave crossfades. To preserve pitch, DelayModDepth * Delay Time = "
       "1/LFO Rate.",
       {sliderRow(0, "LFO Mod Rate hz", 0, 10, 5, Curve::Square, {{16, 0, 8}, {136, 4, 8}, {106, 3, 8}, {226, 7, 8}}),
        sliderRow(1, "DelayMod Depth", 0, 200, 100, Curve::Linear, {{26, 0, 18}, {146, 4, 18}}),
        sliderRow(2, "Delay Time ms", 0, 500, 200, Curve::Linear, {{51, 1, 13}, {171, 5, 13}}),
        sliderRow(3, "Output Volume", 0, 300, 200, Curve::Linear,
                  {{93, 2, 25}, {94, 2, 26}, {213, 6, 25}, {214, 6, 26}})},
       {moduleRow(0, source::Saw, proc::Thru, {{Setting::OscFreq, 5}}, Slot{1, send::DelayTime, 1}, kNoSend, kOff,
                  kOff),
        moduleRow(1, source::InputStereo, proc::Delay, {{Setting::TimeSamples, 8820}}, Slot{2, send::Audio, 1}, kNoSend,
                  kOff, kOff),
        moduleRow(2, source::None, proc::Thru, {}, kNoSend, kNoSend, 2, 2),
        moduleRow(3, source::Sine, proc::Thru, {{Setting::OscFreq, 5}, {Setting::StartPhase, 1.570796}},
                  Slot{2, send::AmpUnipolar, 1}, kNoSend, kOff, kOff),
        moduleRow(4, source::Saw, proc::Thru, {{Setting::OscFreq, 5}, {Setting::StartPhase, 3.141593}},
                  Slot{5, send::DelayTime, 1}, kNoSend, kOff, kOff),
        moduleRow(5, source::InputStereo, proc::Delay, {{Setting::TimeSamples, 8820}}, Slot{6, send::Audio, 1}, kNoSend,
                  kOff, kOff),
        moduleRow(6, source::None, proc::Thru, {}, kNoSend, kNoSend, 2, 2),
        moduleRow(7, source::Sine, proc::Thru, {{Setting::OscFreq, 5}, {Setting::StartPhase, 4.712389}},
                  Slot{6, send::AmpUnipolar, 1}, kNoSend, kOff, kOff)},
       {}},
      {"bpm Pan",
       "Slider A controls the Pan Rate (bpm). Slider B controls whether the panning LFO is an abrupt square wave (0), "
       "a sine (1), or left/center/right (5).",
       {sliderRow(0, "Pan Rate bpm", 30, 250, 100, Curve::Square, {{16, 0, 8}}),
        sliderRow(1, "Pan Shape", 0, 5, 0.5, Curve::Linear, {{21, 0, 13}}),
        sliderRow(2, "Pan Mod Depth", 0, 100, 100, Curve::Linear, {{26, 0, 18}}),
        sliderRow(3, "Output Volume", 0, 200, 100, Curve::Linear, {{63, 1, 25}, {64, 1, 26}})},
       {moduleRow(0, source::Sine, proc::PowerShaper,
                  {{Setting::OscFreq, 1.666667}, {Setting::FreqUnit, 3}, {Setting::Exponent, 0.5}},
                  Slot{1, send::Pan, 1}, kNoSend, kOff, kOff),
        moduleRow(1, source::InputStereo, proc::Thru, {}, kNoSend, kNoSend, 1, 1)},
       {2, 3, 4, 5, 6, 7}},
      {"Crystal Gliss Down",
       "A sawtooth wave modulates the delay time, causing the pitch to  shift down each time it goes through the "
       "feedback loop.",
       {sliderRow(0, "Saw LFO Rate hz", 0.1, 1, 0.2, Curve::Square, {{16, 0, 8}}),
        sliderRow(1, "Delay Time ms", 0, 300, 150, Curve::Linear, {{81, 2, 13}}),
        sliderRow(2, "DelayMod Depth", 0, 200, 80, Curve::Linear, {{26, 0, 18}}),
        sliderRow(3, "Feedback", 0, 175, 150, Curve::Linear, {{86, 2, 18}}),
        sliderRow(4, "Wet Mix", 0, 400, 200, Curve::Linear, {{93, 2, 25}, {94, 2, 26}}),
        sliderRow(5, "Dry Mix", 0, 400, 70.4, Curve::Linear, {{63, 1, 25}, {64, 1, 26}})},
       {moduleRow(0, source::Saw, proc::Thru, {{Setting::OscFreq, 0.2}}, Slot{2, send::DelayTime, 0.8}, kNoSend, kOff,
                  kOff),
        moduleRow(1, source::InputStereo, proc::Thru, {}, Slot{2, send::Audio, 1}, kNoSend, 0.7039999, 0.7039999),
        moduleRow(2, source::None, proc::Delay, {{Setting::TimeSamples, 6615}}, Slot{2, send::Audio, 1.5}, kNoSend, 2,
                  2)},
       {3, 4, 5, 6, 7}},
      {"Dual WaveVerb",
       "Dual WaveVerb",
       {sliderRow(0, "Delay Time ms", 0, 100, 23, Curve::Linear,
                  {{21, 0, 13},
                   {51, 1, 13},
                   {81, 2, 13, 1.347826},
                   {141, 4, 13, 2.304348},
                   {171, 5, 13, 2.304348},
                   {201, 6, 13, 3.173913}}),
        sliderRow(1, "Lowpass Freq Hz", 20, 250, 120, Curve::Cubic, {{111, 3, 13}, {231, 7, 13, 0.6666667}}),
        sliderRow(2, "Lowpass Q", 0, 1, 0.09999999, Curve::Linear, {{112, 3, 14}, {232, 7, 14}}),
        sliderRow(3, "Output Volume", 0, 500, 400, Curve::Linear,
                  {{33, 0, 25},
                   {34, 0, 26},
                   {153, 4, 25},
                   {154, 4, 26},
                   {93, 2, 25},
                   {94, 2, 26},
                   {213, 6, 25},
                   {214, 6, 26}})},
       {moduleRow(0, source::InputStereo, proc::Delay, {{Setting::TimeSamples, 1014.3}}, Slot{1, send::Audio, 1},
                  Slot{3, send::Audio, 1}, 4, 4),
        moduleRow(1, source::None, proc::Delay, {{Setting::TimeSamples, 1014.3}}, Slot{0, send::Audio, 1},
                  Slot{2, send::Audio, 1}, kOff, kOff),
        moduleRow(2, source::InputStereo, proc::Delay, {{Setting::TimeSamples, 1367.1}}, Slot{1, send::Audio, 1},
                  Slot{3, send::Audio, 1}, 4, 4),
        moduleRow(3, source::None, proc::Lowpass, {{Setting::FilterFreq, 120}, {Setting::FilterQ, 0.09999999}},
                  Slot{0, send::Audio, 2}, Slot{2, send::Audio, 2}, kOff, kOff),
        moduleRow(4, source::InputStereo, proc::Delay, {{Setting::TimeSamples, 2337.3}}, Slot{5, send::Audio, 1},
                  Slot{7, send::Audio, 1}, 4, 4),
        moduleRow(5, source::None, proc::Delay, {{Setting::TimeSamples, 2337.3}}, Slot{4, send::Audio, 1},
                  Slot{6, send::Audio, 1}, kOff, kOff),
        moduleRow(6, source::InputStereo, proc::Delay, {{Setting::TimeSamples, 3219.3}}, Slot{5, send::Audio, 1},
                  Slot{7, send::Audio, 1}, 4, 4),
        moduleRow(7, source::InputStereo, proc::Lowpass, {{Setting::FilterFreq, 80}, {Setting::FilterQ, 0.09999999}},
                  Slot{4, send::Audio, 2}, Slot{6, send::Audio, 2}, kOff, kOff)},
       {}},
      {"Echo/Feedback2",
       "Echo loop in which the signal goes through a slowly-swept bandpass filter each time through, simulating "
       "recording tape feedback with a moving mic.",
       {sliderRow(0, "Echo Time ms", 50, 300, 150, Curve::Linear, {{51, 1, 13}}),
        sliderRow(1, "Bandpass Frq hz", 20, 1000, 500, Curve::Cubic, {{81, 2, 13}}),
        sliderRow(2, "Feedback", 0, 350, 300, Curve::Linear, {{86, 2, 18}}),
        sliderRow(3, "Filter LFO hz", 0.1, 1, 0.6, Curve::Square, {{136, 4, 8}}),
        sliderRow(4, "FilterMod Depth", 0, 100, 80, Curve::Linear, {{146, 4, 18}}),
        sliderRow(5, "Output Volume", 0, 150, 120, Curve::Linear,
                  {{93, 2, 25}, {94, 2, 26, -1}, {63, 1, 25}, {64, 1, 26}, {33, 0, 25}, {34, 0, 26}})},
       {moduleRow(0, source::InputStereo, proc::Thru, {}, kNoSend, kNoSend, 1.2, 1.2),
        moduleRow(1, source::InputStereo, proc::Delay, {{Setting::TimeSamples, 6615}}, Slot{2, send::Audio, 0.5},
                  kNoSend, 1.2, 1.2),
        moduleRow(2, source::InputStereo, proc::Bandpass, {{Setting::FilterFreq, 500}, {Setting::FilterQ, 1}},
                  Slot{1, send::Audio, 3}, kNoSend, 1.2, -1.2),
        moduleRow(4, source::Sine, proc::Thru, {{Setting::OscFreq, 0.6}}, Slot{2, send::FilterFreq, 0.8}, kNoSend, kOff,
                  kOff)},
       {3, 5, 6, 7}},
      {"EnvFol Wah",
       "The envelope of the signal modulates the center frequency of a bandpass filter, which filters the original "
       "signal plus three delayed copies.",
       {sliderRow(0, "FilterMod Depth", 0, 100, 100, Curve::Linear, {{26, 0, 18}}),
        sliderRow(1, "Center Freq Hz", 40, 4000, 2000, Curve::Cubic, {{51, 1, 13}}),
        sliderRow(2, "Q Slope", 1, 10, 5, Curve::Linear, {{52, 1, 14}}),
        sliderRow(3, "EnvFol Time ms", 5, 60, 30.025, Curve::Linear, {{21, 0, 13}}),
        sliderRow(4, "Wet Mix", 0, 1200, 600, Curve::Linear, {{63, 1, 25}, {64, 1, 26}}),
        sliderRow(5, "Dry Mix", 0, 60, 30, Curve::Linear, {{93, 2, 25}, {94, 2, 26}})},
       {moduleRow(0, source::InputStereo, proc::EnvelopeFollower,
                  {{Setting::TimeSamples, 1323}, {Setting::DecayCoef, 0.9994762}, {Setting::Threshold, 0}},
                  Slot{1, send::FilterFreq, 1}, kNoSend, kOff, kOff),
        moduleRow(1, source::None, proc::Bandpass, {{Setting::FilterFreq, 2000}, {Setting::FilterQ, 5}}, kNoSend,
                  kNoSend, 6, 6),
        moduleRow(2, source::InputStereo, proc::Thru, {}, kNoSend, kNoSend, 0.3, 0.3),
        moduleRow(4, source::InputStereo, proc::Thru, {}, Slot{1, send::Audio, 1}, Slot{5, send::Audio, 1}, kOff, kOff),
        moduleRow(5, source::None, proc::Delay, {{Setting::TimeSamples, 837.9001}}, Slot{1, send::Audio, 1},
                  Slot{6, send::Audio, 1}, kOff, kOff),
        moduleRow(6, source::None, proc::Delay, {{Setting::TimeSamples, 1455.3}}, Slot{1, send::Audio, 1},
                  Slot{7, send::Audio, 1}, kOff, kOff),
        moduleRow(7, source::None, proc::Delay, {{Setting::TimeSamples, 2072.7}}, Slot{1, send::Audio, 1}, kNoSend,
                  kOff, kOff)},
       {3}},
      {"Flange1",
       "Simple flanger ",
       {sliderRow(0, "Flange LFO  hz", 0.03, 1, 0.4, Curve::Square, {{16, 0, 8}}),
        sliderRow(1, "Flange Delay ms", 0, 4, 1.5, Curve::Linear, {{81, 2, 13}}),
        sliderRow(2, "Delay Mod", 0, 200, 100, Curve::Linear, {{26, 0, 18}}),
        sliderRow(3, "Feedback", 0, 100, 90, Curve::Linear, {{56, 1, 18}, {86, 2, 18}}),
        sliderRow(4, "Wet Mix", 0, 300, 225, Curve::Linear, {{93, 2, 25}, {94, 2, 26}}),
        sliderRow(5, "Dry Mix", 0, 300, 225, Curve::Linear, {{63, 1, 25}, {64, 1, 26}})},
       {moduleRow(0, source::Sine, proc::Thru, {{Setting::OscFreq, 0.4}}, Slot{2, send::DelayTime, 1}, kNoSend, kOff,
                  kOff),
        moduleRow(1, source::InputStereo, proc::Thru, {}, Slot{2, send::Audio, 0.9}, kNoSend, 2.25, 2.25),
        moduleRow(2, source::None, proc::Delay, {{Setting::TimeSamples, 66.15}}, Slot{1, send::Audio, 0.9}, kNoSend,
                  2.25, 2.25)},
       {3, 4, 5, 6, 7}},
      {"Kestrel Echo",
       "Vantrel-style echo, with pre-delay and cross-panning. Adjust pre-delay, delay time and feedback as desired.",
       {sliderRow(0, "HighCut Freq Hz", 20, 6400, 3200, Curve::Cubic, {{51, 1, 13}, {171, 5, 13}}),
        sliderRow(1, "PreDelay ms", 0, 300, 150, Curve::Linear, {{21, 0, 13}, {141, 4, 13, 1.006667}}),
        sliderRow(2, "Delay Time ms", 0, 190, 95, Curve::Linear, {{111, 3, 13}, {201, 6, 13, 1.010526}}),
        sliderRow(3, "Feedback", 0, 100, 40, Curve::Linear, {{206, 6, 18}}),
        sliderRow(4, "Wet Mix", 0, 200, 110, Curve::Linear, {{124, 3, 26}, {213, 6, 25}}),
        sliderRow(5, "Dry Mix", 0, 200, 190, Curve::Linear, {{243, 7, 25}, {244, 7, 26}})},
       {moduleRow(0, source::InputLeft, proc::Delay, {{Setting::TimeSamples, 6615}}, Slot{1, send::Audio, 1}, kNoSend,
                  kOff, kOff),
        moduleRow(1, source::None, proc::Lowpass, {{Setting::FilterFreq, 3200}, {Setting::FilterQ, 1.5}},
                  Slot{2, send::Audio, 2}, kNoSend, kOff, kOff),
        moduleRow(2, source::None, proc::Highpass, {{Setting::FilterFreq, 20}, {Setting::FilterQ, 1}},
                  Slot{3, send::Audio, 2}, kNoSend, kOff, kOff),
        moduleRow(3, source::None, proc::Delay, {{Setting::TimeSamples, 4189.5}}, Slot{1, send::Audio, 0.6}, kNoSend,
                  kOff, 1.1),
        moduleRow(4, source::InputRight, proc::Delay, {{Setting::TimeSamples, 6659.101}}, Slot{5, send::Audio, 1},
                  kNoSend, kOff, kOff),
        moduleRow(5, source::None, proc::Lowpass, {{Setting::FilterFreq, 3200}, {Setting::FilterQ, 1.5}},
                  Slot{6, send::Audio, 2}, kNoSend, kOff, kOff),
        moduleRow(6, source::None, proc::Delay, {{Setting::TimeSamples, 4233.6}}, Slot{4, send::Audio, 0.4}, kNoSend,
                  1.1, kOff),
        moduleRow(7, source::InputStereo, proc::Thru, {}, kNoSend, kNoSend, 1.9, 1.9)},
       {}},
      {"Multi-Delay Bell",
       "Eight outputs are produced, each delayed by an additional Delay Time.  A bell-shaped curve weights the "
       "outputs, so the effect fades in and out.",
       {sliderRow(0, "Delay Time ms", 0, 160, 130, Curve::Linear,
                  {{51, 1, 13}, {81, 2, 13}, {141, 4, 13}, {171, 5, 13}, {201, 6, 13}, {111, 3, 13}, {231, 7, 13}}),
        sliderRow(1, "Output Volume", 0, 100, 70, Curve::Linear,
                  {{33, 0, 25},
                   {34, 0, 26},
                   {153, 4, 25, 5},
                   {154, 4, 26, 5},
                   {63, 1, 25, 2.5},
                   {64, 1, 26, 2.5},
                   {93, 2, 25, 4},
                   {94, 2, 26, 4},
                   {183, 5, 25, 4},
                   {184, 5, 26, 4},
                   {213, 6, 25, 2.5},
                   {214, 6, 26, 2.5},
                   {123, 3, 25, 5},
                   {124, 3, 26, 5},
                   {243, 7, 25},
                   {244, 7, 26}})},
       {moduleRow(0, source::InputStereo, proc::Thru, {}, Slot{1, send::Audio, 1}, kNoSend, 0.7, 0.7),
        moduleRow(1, source::None, proc::Delay, {{Setting::TimeSamples, 5733}}, Slot{2, send::Audio, 1}, kNoSend, 1.75,
                  1.75),
        moduleRow(2, source::None, proc::Delay, {{Setting::TimeSamples, 5733}}, Slot{3, send::Audio, 1}, kNoSend, 2.8,
                  2.8),
        moduleRow(3, source::None, proc::Delay, {{Setting::TimeSamples, 5733}}, Slot{4, send::Audio, 1}, kNoSend, 3.5,
                  3.5),
        moduleRow(4, source::None, proc::Delay, {{Setting::TimeSamples, 5733}}, Slot{5, send::Audio, 1}, kNoSend, 3.5,
                  3.5),
        moduleRow(5, source::None, proc::Delay, {{Setting::TimeSamples, 5733}}, Slot{6, send::Audio, 1}, kNoSend, 2.8,
                  2.8),
        moduleRow(6, source::None, proc::Delay, {{Setting::TimeSamples, 5733}}, Slot{7, send::Audio, 1}, kNoSend, 1.75,
                  1.75),
        moduleRow(7, source::None, proc::Delay, {{Setting::TimeSamples, 5733}}, kNoSend, kNoSend, 0.7, 0.7)},
       {}},
      {"RezavOva 3",
       "Another RezavOva effect, with wider pitch shifts.",
       {sliderRow(0, "LFO Freq hz", 0.3, 3, 1.1, Curve::Square, {{16, 0, 8}}),
        sliderRow(1, "DelayMod Depth", 0, 100, 35.4, Curve::Linear, {{26, 0, 18}}),
        sliderRow(2, "Delay Time ms", 0, 250, 106.4, Curve::Linear, {{81, 2, 13}}),
        sliderRow(3, "Feed- Forward", 0, 140, 125, Curve::Linear, {{56, 1, 18}}),
        sliderRow(4, "Feedback", -80, 0, -75, Curve::Linear, {{86, 2, 18}}),
        sliderRow(5, "Output Volume", 0, 250, 220, Curve::Linear,
                  {{63, 1, 25}, {64, 1, 26}, {93, 2, 25}, {94, 2, 26}})},
       {moduleRow(0, source::Triangle, proc::Thru, {{Setting::OscFreq, 1.1}}, Slot{2, send::DelayTime, 0.354}, kNoSend,
                  kOff, kOff),
        moduleRow(1, source::InputStereo, proc::Thru, {}, Slot{2, send::Audio, 1.25}, kNoSend, 2.2, 2.2),
        moduleRow(2, source::None, proc::Delay, {{Setting::TimeSamples, 4692.24}}, Slot{1, send::Audio, -0.75}, kNoSend,
                  2.2, 2.2)},
       {3, 4, 5, 6, 7}},
      {"Pitch +/-100 cents",
       "Pitch shift, approx. +/- 100 cents. Use slider A to adjust pitch.  (Pitch Shift = 1 - 2 x delay time x LFO "
       "rate x cents)",
       {sliderRow(0, "PitchShft Cents", -100, 100, 100, Curve::Linear, {{26, 0, 18}, {146, 4, 18}}),
        sliderRow(1, "LFO Rate", -4, -0.5, -2, Curve::Square, {{16, 0, 8}, {136, 4, 8}, {106, 3, 8}, {226, 7, 8}}),
        sliderRow(2, "Delay Time ms", 0, 30, 14.9, Curve::Linear, {{51, 1, 13}, {171, 5, 13}}),
        sliderRow(3, "Output Volume", 0, 250, 200, Curve::Linear,
                  {{93, 2, 25}, {94, 2, 26}, {213, 6, 25}, {214, 6, 26}})},
       {moduleRow(0, source::Saw, proc::Thru, {{Setting::OscFreq, -2}}, Slot{1, send::DelayTime, 1}, kNoSend, kOff,
                  kOff),
        moduleRow(1, source::InputStereo, proc::Delay, {{Setting::TimeSamples, 657.09}}, Slot{2, send::Audio, 1},
                  kNoSend, kOff, kOff),
        moduleRow(2, source::None, proc::Thru, {}, kNoSend, kNoSend, 2, 2),
        moduleRow(3, source::Sine, proc::Thru, {{Setting::OscFreq, -2}, {Setting::StartPhase, 1.570796}},
                  Slot{2, send::AmpUnipolar, 1}, kNoSend, kOff, kOff),
        moduleRow(4, source::Saw, proc::Thru, {{Setting::OscFreq, -2}, {Setting::StartPhase, 3.141593}},
                  Slot{5, send::DelayTime, 1}, kNoSend, kOff, kOff),
        moduleRow(5, source::InputStereo, proc::Delay, {{Setting::TimeSamples, 657.09}}, Slot{6, send::Audio, 1},
                  kNoSend, kOff, kOff),
        moduleRow(6, source::None, proc::Thru, {}, kNoSend, kNoSend, 2, 2),
        moduleRow(7, source::Sine, proc::Thru, {{Setting::OscFreq, -2}, {Setting::StartPhase, 4.712389}},
                  Slot{6, send::AmpUnipolar, 1}, kNoSend, kOff, kOff)},
       {}},
      {"PitchTrk Whistle+Vib",
       "We pitch-track the input, raise the pitch 2 octaves (FilterFrq Scale= 400),  sweep the noise filter freq and "
       "add vibrato, resulting in a musical saw.",
       {sliderRow(0, "PitchTrk Lo  hz", 50, 500, 160, Curve::Cubic, {{21, 0, 13}}),
        sliderRow(1, "PitchTrk Hi  hz", 150, 500, 300, Curve::Linear, {{22, 0, 14}}),
        sliderRow(2, "FilterFrq Scale", 0, 800, 400, Curve::Linear, {{26, 0, 18}}),
        sliderRow(3, "Filter Q", 5, 250, 170, Curve::Linear, {{52, 1, 14}}),
        sliderRow(4, "Vibrato Depth", 0, 20, 10, Curve::Linear, {{146, 4, 18}}),
        sliderRow(5, "Output Volume", 0, 700, 500, Curve::Linear,
                  {{63, 1, 25}, {64, 1, 26}, {183, 5, 25, 0.3}, {184, 5, 26, 0.3}})},
       {moduleRow(0, source::InputStereo, proc::PitchTracker,
                  {{Setting::MinLag, 147}, {Setting::MaxLag, 276}, {Setting::TrackInterval, 882.0001}},
                  Slot{1, send::FilterFreq, 4}, kNoSend, kOff, kOff),
        moduleRow(1, source::Noise, proc::Bandpass, {{Setting::FilterFreq, 500}, {Setting::FilterQ, 170}}, kNoSend,
                  kNoSend, 5, 5),
        moduleRow(4, source::Sine, proc::Thru, {{Setting::OscFreq, 6}}, Slot{1, send::FilterFreq, 0.09999999}, kNoSend,
                  kOff, kOff),
        moduleRow(5, source::InputStereo, proc::Delay, {{Setting::TimeSamples, 2646}}, kNoSend, kNoSend, 1.5, 1.5)},
       {2, 3, 6, 7}},
      {"RoboTalk",
       "Robotic sound generated using a short delay loop and lots of feedback. Delay Time controls the pitch.",
       {sliderRow(0, "Delay Time ms", 0, 30, 15, Curve::Linear, {{21, 0, 13}}),
        sliderRow(1, "Feedback", 0, 198, 192, Curve::Linear, {{56, 1, 18}}),
        sliderRow(2, "Output Volume", 0, 80, 60, Curve::Linear, {{33, 0, 25}, {34, 0, 26}, {63, 1, 25}, {64, 1, 26}})},
       {moduleRow(0, source::InputStereo, proc::Delay, {{Setting::TimeSamples, 661.5}}, Slot{1, send::Audio, 1},
                  kNoSend, 0.6, 0.6),
        moduleRow(1, source::None, proc::Thru, {}, Slot{0, send::Audio, 1.92}, kNoSend, 0.6, 0.6)},
       {2, 3, 4, 5, 6, 7}},
      {"Sitar Drone",
       "Resonant delay gives voice or instrumentals a sitar-like drone. Delay Time controls the drone pitch. Scale "
       "back delay input to avoid clipping.",
       {sliderRow(0, "Delay Time ms", 0, 20, 7, Curve::Linear, {{51, 1, 13}}),
        sliderRow(1, "Feedback", 150, 198, 198, Curve::Linear, {{56, 1, 18}}),
        sliderRow(2, "Wet Mix", 0, 250, 200, Curve::Linear, {{63, 1, 25}, {64, 1, 26}}),
        sliderRow(3, "Dry Mix", 0, 250, 100, Curve::Linear, {{33, 0, 25}, {34, 0, 26}})},
       {moduleRow(0, source::InputStereo, proc::Thru, {}, Slot{1, send::Audio, 0.15}, kNoSend, 1, 1),
        moduleRow(1, source::None, proc::Delay, {{Setting::TimeSamples, 308.7}}, Slot{1, send::Audio, 1.98}, kNoSend, 2,
                  2)},
       {2, 3, 4, 5, 6, 7}},
      {"Stutter",
       "This raises a sine wave to a large negative power, creating a narrow granular pulse which gates the audio, "
       "which is then multitap delayed.",
       {sliderRow(0, "Trigger Rate hz", 0.5, 2, 1, Curve::Square, {{16, 0, 8}}),
        sliderRow(1, "Power (width)", -100, -1, -10, Curve::Linear, {{21, 0, 13}}),
        sliderRow(2, "ms Time", 0, 500, 150, Curve::Linear,
                  {{81, 2, 13}, {141, 4, 13}, {171, 5, 13}, {201, 6, 13}, {231, 7, 13}}),
        sliderRow(3, "Volume 1st 4", 0, 700, 650, Curve::Linear,
                  {{63, 1, 25},
                   {64, 1, 26},
                   {93, 2, 25},
                   {94, 2, 26},
                   {153, 4, 25},
                   {154, 4, 26},
                   {183, 5, 25},
                   {184, 5, 26}}),
        sliderRow(4, "Volume 5", 0, 700, 0, Curve::Linear, {{213, 6, 25}, {214, 6, 26}}),
        sliderRow(5, "Volume 6", 0, 700, 0, Curve::Linear, {{243, 7, 25}, {244, 7, 26}})},
       {moduleRow(0, source::Sine, proc::PowerShaper, {{Setting::OscFreq, 1}, {Setting::Exponent, -10}},
                  Slot{1, send::AmpBipolar, 1}, kNoSend, kOff, kOff),
        moduleRow(1, source::InputStereo, proc::Thru, {}, Slot{2, send::Audio, 1}, kNoSend, 6.5, 6.5),
        moduleRow(2, source::None, proc::Delay, {{Setting::TimeSamples, 6615}}, Slot{4, send::Audio, 1}, kNoSend, 6.5,
                  6.5),
        moduleRow(4, source::None, proc::Delay, {{Setting::TimeSamples, 6615}}, Slot{5, send::Audio, 1}, kNoSend, 6.5,
                  6.5),
        moduleRow(5, source::None, proc::Delay, {{Setting::TimeSamples, 6615}}, Slot{6, send::Audio, 1}, kNoSend, 6.5,
                  6.5),
        moduleRow(6, source::None, proc::Delay, {{Setting::TimeSamples, 6615}}, Slot{7, send::Audio, 1}, kNoSend, 0, 0),
        moduleRow(7, source::None, proc::Delay, {{Setting::TimeSamples, 6615}}, kNoSend, kNoSend, 0, 0)},
       {3}},
      {"Swept Bandpass",
       "This slowly sweeps a highly resonant bandpass filter.",
       {sliderRow(0, "Sweep Freq Hz", 0.1, 0.6, 0.2, Curve::Square, {{16, 0, 8}}),
        sliderRow(1, "FilterMod Depth", 0, 120, 60, Curve::Linear, {{26, 0, 18}}),
        sliderRow(2, "Bandpass Frq Hz", 100, 1000, 500, Curve::Cubic, {{51, 1, 13}}),
        sliderRow(3, "Bandpass Q", 20, 80, 40.04, Curve::Linear, {{52, 1, 14}}),
        sliderRow(4, "Dry Mix", 0, 600, 100, Curve::Linear, {{93, 2, 25}, {94, 2, 26}}),
        sliderRow(5, "Wet Mix", 0, 1500, 1000, Curve::Linear, {{63, 1, 25}, {64, 1, 26}})},
       {moduleRow(0, source::Sine, proc::Thru, {{Setting::OscFreq, 0.2}, {Setting::StartPhase, 3.141593}},
                  Slot{1, send::FilterFreq, 0.6}, kNoSend, kOff, kOff),
        moduleRow(1, source::InputStereo, proc::Bandpass, {{Setting::FilterFreq, 500}, {Setting::FilterQ, 40}}, kNoSend,
                  kNoSend, 10, 10),
        moduleRow(2, source::InputStereo, proc::Thru, {}, kNoSend, kNoSend, 1, 1)},
       {3, 4, 5, 6, 7}},
      {"Triggered Wah+Dist",
       "We track the amplitude envelope of the input and use it to control  power distortion as well as the lowpass "
       "cutoff freq.",
       {sliderRow(0, "FilterMod Depth", 0, 200, 95, Curve::Linear, {{29, 0, 21}}),
        sliderRow(1, "Filter Freq hz", 20, 3000, 1500, Curve::Cubic, {{81, 2, 13}}),
        sliderRow(2, "Filter Q ", 1, 10, 5.005, Curve::Linear, {{82, 2, 14}}),
        sliderRow(3, "Power ModDepth", 0, 200, 95, Curve::Linear, {{26, 0, 18}}),
        sliderRow(4, "Distort. Power", 0, 4, 1.4, Curve::Linear, {{51, 1, 13}}),
        sliderRow(5, "Output Volume", 0, 120, 75, Curve::Linear, {{93, 2, 25}, {94, 2, 26}})},
       {moduleRow(0, source::InputStereo, proc::EnvelopeFollower,
                  {{Setting::TimeSamples, 1323}, {Setting::DecayCoef, 0.9994762}, {Setting::Threshold, 0}},
                  Slot{1, send::Exponent, 0.95}, Slot{2, send::FilterFreq, 0.95}, kOff, kOff),
        moduleRow(1, source::InputStereo, proc::PowerShaper, {{Setting::Exponent, 1.4}}, Slot{2, send::Audio, 1},
                  kNoSend, kOff, kOff),
        moduleRow(2, source::None, proc::Lowpass, {{Setting::FilterFreq, 1500}, {Setting::FilterQ, 5}}, kNoSend,
                  kNoSend, 0.75, 0.75)},
       {3, 4, 5, 6, 7}},
      {"VelvetChimes - Amaj",
       "8 Resonators are tuned to A4, B4, C#4... A5. The resulting effect is similar to that produced by singing into "
       "a piano with the damper pedal on.",
       {sliderRow(0, "Bandpass Frq Hz", 20, 1000, 440, Curve::Cubic,
                  {{21, 0, 13},
                   {51, 1, 13, 1.1225},
                   {81, 2, 13, 1.26},
                   {141, 4, 13, 1.498409},
                   {171, 5, 13, 1.681818},
                   {201, 6, 13, 1.887727},
                   {111, 3, 13, 1.334773},
                   {231, 7, 13, 2}}),
        sliderRow(1, "Filter Q (rez)", 100, 200, 150, Curve::Linear,
                  {{22, 0, 14},
                   {52, 1, 14},
                   {82, 2, 14},
                   {142, 4, 14},
                   {172, 5, 14},
                   {202, 6, 14},
                   {112, 3, 14},
                   {232, 7, 14}}),
        sliderRow(2, "Feedback", 0, 95, 85.025, Curve::Linear,
                  {{26, 0, 18},
                   {56, 1, 18},
                   {86, 2, 18},
                   {146, 4, 18},
                   {176, 5, 18},
                   {206, 6, 18},
                   {116, 3, 18},
                   {236, 7, 18}}),
        sliderRow(3, "Output Volume", 0, 2000, 1400, Curve::Linear,
                  {{33, 0, 25},
                   {34, 0, 26},
                   {63, 1, 25},
                   {64, 1, 26},
                   {93, 2, 25},
                   {94, 2, 26},
                   {153, 4, 25},
                   {154, 4, 26},
                   {183, 5, 25},
                   {184, 5, 26},
                   {213, 6, 25},
                   {214, 6, 26},
                   {123, 3, 25},
                   {124, 3, 26},
                   {243, 7, 25},
                   {244, 7, 26}})},
       {moduleRow(0, source::InputStereo, proc::Bandpass, {{Setting::FilterFreq, 440}, {Setting::FilterQ, 150}},
                  Slot{0, send::Audio, 0.85}, kNoSend, 14, 14),
        moduleRow(1, source::InputStereo, proc::Bandpass, {{Setting::FilterFreq, 493.9}, {Setting::FilterQ, 150}},
                  Slot{1, send::Audio, 0.85}, kNoSend, 14, 14),
        moduleRow(2, source::InputStereo, proc::Bandpass, {{Setting::FilterFreq, 554.4}, {Setting::FilterQ, 150}},
                  Slot{2, send::Audio, 0.85}, kNoSend, 14, 14),
        moduleRow(3, source::InputStereo, proc::Bandpass, {{Setting::FilterFreq, 587.3}, {Setting::FilterQ, 150}},
                  Slot{3, send::Audio, 0.85}, kNoSend, 14, 14),
        moduleRow(4, source::InputStereo, proc::Bandpass, {{Setting::FilterFreq, 659.3}, {Setting::FilterQ, 150}},
                  Slot{4, send::Audio, 0.85}, kNoSend, 14, 14),
        moduleRow(5, source::InputStereo, proc::Bandpass, {{Setting::FilterFreq, 740}, {Setting::FilterQ, 150}},
                  Slot{5, send::Audio, 0.85}, kNoSend, 14, 14),
        moduleRow(6, source::InputStereo, proc::Bandpass, {{Setting::FilterFreq, 830.6}, {Setting::FilterQ, 150}},
                  Slot{6, send::Audio, 0.85}, kNoSend, 14, 14),
        moduleRow(7, source::InputStereo, proc::Bandpass, {{Setting::FilterFreq, 880}, {Setting::FilterQ, 150}},
                  Slot{7, send::Audio, 0.85}, kNoSend, 14, 14)},
       {}},
      {"3-Delay Chorus",
       "3-delay chorus",
       {sliderRow(0, "Delay Time ms", 0, 30, 15, Curve::Linear, {{51, 1, 13}, {81, 2, 13}, {171, 5, 13}}),
        sliderRow(1, "LFO Rate 1&2 hz", 0.1, 4, 2, Curve::Square, {{16, 0, 8}}),
        sliderRow(2, "LFO Rate 3 (hz)", 0.1, 4, 0.7, Curve::Square, {{136, 4, 8}}),
        sliderRow(3, "DelayMod 1&2", 0, 10, 3.3, Curve::Linear, {{26, 0, 18}, {29, 0, 21, -1}}),
        sliderRow(4, "DelayMod Depth3", 0, 10, 3, Curve::Linear, {{146, 4, 18}}),
        sliderRow(5, "Output Volume", 0, 200, 130, Curve::Linear,
                  {{63, 1, 25},
                   {64, 1, 26},
                   {93, 2, 25},
                   {94, 2, 26},
                   {183, 5, 25},
                   {184, 5, 26},
                   {213, 6, 25},
                   {214, 6, 26}})},
       {moduleRow(0, source::Sine, proc::Thru, {{Setting::OscFreq, 2}}, Slot{1, send::DelayTime, 0.033},
                  Slot{2, send::DelayTime, 0.033}, kOff, kOff),
        moduleRow(1, source::InputStereo, proc::Delay, {{Setting::TimeSamples, 661.5}}, kNoSend, kNoSend, 1.3, 1.3),
        moduleRow(2, source::InputStereo, proc::Delay, {{Setting::TimeSamples, 661.5}}, kNoSend, kNoSend, 1.3, 1.3),
        moduleRow(4, source::Sine, proc::Thru, {{Setting::OscFreq, 0.7}}, Slot{5, send::DelayTime, 0.03}, kNoSend, kOff,
                  kOff),
        moduleRow(5, source::InputStereo, proc::Delay, {{Setting::TimeSamples, 661.5}}, kNoSend, kNoSend, 1.3, 1.3),
        moduleRow(6, source::InputStereo, proc::Thru, {}, kNoSend, kNoSend, 1.3, 1.3)},
       {3, 7}},
      {"33 1/3 Record",
       "The signal is bandpass filtered, and surface hiss, pops and clicks  are added for an LP record effect.",
       {sliderRow(0, "Click HoldTime", 0, 30, 15, Curve::Linear, {{201, 6, 13}}),
        sliderRow(1, "Click filter hz", 20, 2000, 1000, Curve::Cubic, {{231, 7, 13}}),
        sliderRow(2, "Click Q", 0.2, 2, 1.001, Curve::Linear, {{232, 7, 14}}),
        sliderRow(3, "Bandpass frq Hz", 20, 800, 400, Curve::Cubic, {{51, 1, 13}}),
        sliderRow(4, "Bandpass Q", 0.2, 4, 2.005, Curve::Linear, {{52, 1, 14}}),
        sliderRow(5, "Output Volume", 0, 500, 400, Curve::Linear,
                  {{33, 0, 25},
                   {34, 0, 26},
                   {63, 1, 25, 0.025},
                   {64, 1, 26, 0.025},
                   {153, 4, 25, 0.01},
                   {154, 4, 26, 0.01},
                   {243, 7, 25, 0.005},
                   {244, 7, 26, 0.005}})},
       {moduleRow(0, source::InputStereo, proc::Thru, {}, Slot{1, send::Audio, 1}, kNoSend, 4, 4),
        moduleRow(1, source::None, proc::Bandpass, {{Setting::FilterFreq, 400}, {Setting::FilterQ, 2}},
                  Slot{4, send::FilterFreq, 0.5}, kNoSend, 0.09999999, 0.09999999),
        moduleRow(2, source::Noise, proc::SampleHold, {{Setting::TimeSamples, 4.41}}, Slot{4, send::Audio, 1}, kNoSend,
                  kOff, kOff),
        moduleRow(4, source::None, proc::Highpass, {{Setting::FilterFreq, 500}, {Setting::FilterQ, 5}}, kNoSend,
                  kNoSend, 0.04, 0.04),
        moduleRow(5, source::Noise, proc::Thru, {}, Slot{6, send::DelayTimeAlt, 0.95}, kNoSend, kOff, kOff),
        moduleRow(6, source::Noise, proc::SampleHold, {{Setting::TimeSamples, 661.5}}, Slot{7, send::Audio, 1},
                  Slot{7, send::FilterFreq, 0.95}, kOff, kOff),
        moduleRow(7, source::None, proc::Highpass, {{Setting::FilterFreq, 1000}, {Setting::FilterQ, 1}}, kNoSend,
                  kNoSend, 0.02, 0.02)},
       {3}},
      {"60's Tremolo",
       "60's Tremolo",
       {sliderRow(0, "Tremolo Rate hz", 0.3, 12, 6, Curve::Square, {{16, 0, 8}}),
        sliderRow(1, "PanMod Depth", 0, 200, 50, Curve::Linear, {{26, 0, 18}}),
        sliderRow(2, "Wet Mix", 0, 500, 270, Curve::Linear, {{63, 1, 25}, {64, 1, 26}}),
        sliderRow(3, "Dry Mix", 0, 200, 0, Curve::Linear, {{93, 2, 25}, {94, 2, 26}})},
       {moduleRow(0, source::Sine, proc::Thru, {{Setting::OscFreq, 6}}, Slot{1, send::AmpUnipolar, 0.5}, kNoSend, kOff,
                  kOff),
        moduleRow(1, source::InputStereo, proc::Thru, {}, kNoSend, kNoSend, 2.7, 2.7),
        moduleRow(2, source::InputStereo, proc::Thru, {}, kNoSend, kNoSend, 0, 0)},
       {3, 4, 5, 6, 7}},
  };
  // The reference stays valid until the program ends, because the table is a function-local static
  // that is built during the first call and not changed afterwards.
  return programs;
}

// Gives the per-program tests one shared, read-only bank, so the builder does not run again for
// each test and index. Callers index the pointer from 0 to kPrograms - 1; nothing here checks the
// range.
const ProgramRecord* factoryBank() {
  // The lambda runs once, when the static is initialized on the first call. It lets the bank be
  // filled by code and still be const from then on, which keeps one test from disturbing the
  // records another one reads.
  static const std::vector<ProgramRecord> bank = [] {
    std::vector<ProgramRecord> records(kPrograms);
    // Starting at slot 0 makes the record index equal to the program index, which the fixture and
    // the later bank comparison rely on.
    buildFactoryBank(records.data(), 0);
    return records;
  }();
  // The pointer stays good because the vector is const and static, so it is neither resized nor
  // destroyed while tests run.
  return bank.data();
}

// Widens the stored value to double. For float fields that loses nothing, so the caller can
// compare it exactly with the table number rounded to float. The module index m must be below
// kModules, as it goes straight into the arrays.
double settingOf(const ProgramRecord& record, int m, Setting setting) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when a key is added to Setting.
  switch (setting) {
    case Setting::TimeSamples:
      return record.timeSamples[m];
    case Setting::DecayCoef:
      return record.decayCoef[m];
    case Setting::Threshold:
      return record.threshold[m];
    case Setting::FilterFreq:
      return record.filterFreq[m];
    case Setting::FilterQ:
      return record.filterQ[m];
    case Setting::OscFreq:
      return record.oscFreq[m];
    case Setting::FreqUnit:
      return record.freqUnit[m];
    case Setting::StartPhase:
      return record.startPhase[m];
    case Setting::Exponent:
      return record.exponent[m];
    case Setting::MinLag:
      return record.minLag[m];
    case Setting::MaxLag:
      return record.maxLag[m];
    case Setting::TrackInterval:
      return record.trackInterval[m];
  }
  // Reached only when a setting has no case above. The result 0.0 would then match a row that
  // expects 0, so a new key needs its case before it is used in the table.
  return 0.0;
}

// The response curve that preparation chooses from a slider's first target.
Curve curveOf(const ProgramRecord& record, int s) {
  // Later targets have no say, even when they point at a module of another kind. In 3-Delay Chorus
  // and similar programs the remaining targets simply share the slider.
  const int code = record.sliderTarget[s][0];
  // Code 0 marks the end of a target list, so a 0 in first place means a slider that drives
  // nothing. Returning here also keeps it from being decoded below as if it named a module.
  if (code == 0) return Curve::Linear;
  // Undoes the packing 8 + 30 * module + field. For 111 the difference is 103, which gives module
  // 3 and field 13. Codes from 1 to 7 give module 0 with a negative field, because integer
  // division truncates towards zero; they match no field below and end as Linear.
  const int m = (code - 8) / 30;
  const int f = (code - 8) % 30;
  // Protects the array reads that follow. With eight modules the first code past the end is 248,
  // which decodes to module 8.
  if (m < 0 || m >= kModules) return Curve::Linear;
  // With frequency unit 1, the slider's maximum separates slow modulation from higher rates. The
  // LFO slider of BackwardsFragment5 ends at 10 and gets Square. A maximum of exactly 30 already
  // counts as Cubic. A negative range such as -4 to -0.5 falls on the Square side too.
  if (f == 8 && record.freqUnit[m] == 1) return record.sliderMax[s] >= 30 ? Curve::Cubic : Curve::Square;
  // Unit 3 ignores the maximum. The pan rate of bpm Pan runs up to 250 and would be Cubic under
  // the rule above, yet its row expects Square.
  if (f == 8 && record.freqUnit[m] == 3) return Curve::Square;
  const int p = record.procType[m];
  // Field 13 holds different things for different processors, so the processor has to be asked as
  // well. Code 111 in Dual WaveVerb lands on a lowpass and gives Cubic, while code 21 there lands
  // on a delay and gives Linear. Field 14 is not included, which leaves the upper pitch-tracking
  // slider Linear although it is in hertz.
  if (f == 13 && (p == proc::PitchTracker || isFilter(p))) {
    return Curve::Cubic;
  }
  // Also the result for oscillator frequencies whose unit is neither 1 nor 3, and for amounts,
  // gains and times.
  return Curve::Linear;
}

// Reads a fixed-size character field as a string without relying on a terminator being there.
std::string textOf(const char* field, std::size_t size) {
  // strnlen stops at size, so a field filled to the last byte gives a string of exactly that
  // length and is not read past its end. Callers can use this to detect a missing terminator, as
  // the description test does.
  return std::string(field, strnlen(field, size));
}

// The parameter is a program index. Both accessors use it, so a test body can compare record and
// table row without handling the index itself.
class FactoryProgram : public testing::TestWithParam<int> {
 protected:
  const ProgramRecord& record() const { return factoryBank()[GetParam()]; }
  // Uses unchecked indexing, so the table needs at least kPrograms rows. The separate test on the
  // size of the collection guards that count.
  const ExpectedProgram& expected() const { return lumoCollection()[GetParam()]; }
};

// These values are the same for all programs, which is why they stand here as literals and not in
// the table rows.
TEST_P(FactoryProgram, CarriesTheCommonHeaderValues) {
  EXPECT_EQ(record().formatVersion, 6);
  EXPECT_EQ(record().recordTag, 314159265);
  EXPECT_EQ(record().channelFlags, 0x302);
  EXPECT_EQ(record().sampleRate, 44100);
  // Read through textOf because the tag is a fixed-size field. The text must end right after
  // "Lumo", either at a zero byte or at the end of the field.
  EXPECT_EQ(textOf(record().collectionTag, kCollectionTagSize), "Lumo");
}

// Spacing is part of the expected texts: the description of Crystal Gliss Down has a double space
// in the middle and that of Flange1 ends in a blank. Trimming either side would make this fail.
TEST_P(FactoryProgram, NameAndDescriptionAreTheCollectionTexts) {
  const std::string description = textOf(record().description, kDescriptionSize);
  EXPECT_EQ(textOf(record().programName, kProgramNameSize), expected().name);
  // The size equals kDescriptionSize only if strnlen found no zero byte, so being strictly smaller
  // proves that the description is terminated inside its field.
  EXPECT_LT(description.size(), kDescriptionSize);
  // Compared before the text itself because a differing length is easier to spot in the output
  // than one lost blank in a long description.
  EXPECT_EQ(description.size(), expected().description.size());
  EXPECT_EQ(description, expected().description);
}

// Two conditions on the raw fields: a slider without targets has no name left over, and a certain
// byte value is absent from the description.
TEST_P(FactoryProgram, TextsNeedNoCleanUpByTheBankFill) {
  for (int s = 0; s < kSliders; ++s) {
    if (record().sliderTarget[s][0] == 0) {
      EXPECT_EQ(record().sliderName[s][0], '\0') << "slider " << s;
    }
  }
  // Searches the full width of the field, not just the visible text, so bytes after the terminator
  // count as well. memchr converts the value to unsigned char, which makes the result independent
  // of whether char is signed.
  EXPECT_EQ(std::memchr(record().description, 0xA1, kDescriptionSize), nullptr);
}

// Goes from table to record for the listed sliders, then checks that the sliders without a row are
// empty in the record, so an extra slider there fails as well.
TEST_P(FactoryProgram, SlidersMatchTheTable) {
  // Remembers which indexes had a row. A slider index in the table must be below kSliders, since
  // it is used here and in the record arrays without a check.
  std::vector<bool> listed(kSliders, false);
  for (const ExpectedSlider& slider : expected().sliders) {
    SCOPED_TRACE(testing::Message() << "slider " << slider.index);
    const int s = slider.index;
    listed[s] = true;
    EXPECT_EQ(textOf(record().sliderName[s], kSliderNameSize), slider.name);
    // The table holds doubles and is rounded to float first. Without the cast, a value such as 0.1
    // would differ from the stored float in its low digits and an exact comparison would fail.
    EXPECT_EQ(record().sliderMin[s], static_cast<float>(slider.min));
    EXPECT_EQ(record().sliderMax[s], static_cast<float>(slider.max));
    EXPECT_EQ(record().sliderValue[s], static_cast<float>(slider.value));
    // An ASSERT and not an EXPECT, because it has to leave the test before the loop below reads
    // past the slider's target array.
    ASSERT_LE(slider.targets.size(), static_cast<std::size_t>(kTargetsPerSlider));
    for (std::size_t t = 0; t < slider.targets.size(); ++t) {
      const ExpectedTarget& target = slider.targets[t];
      // Tests the table row against itself, not the record: 8 + 30 * 7 + 25 must give the 243
      // written next to module 7 and field 25. If this fails, correct the row before looking at
      // the builder.
      EXPECT_EQ(target.code, 8 + 30 * target.module + target.field) << "target " << t;
      EXPECT_EQ(record().sliderTarget[s][t], target.code) << "target " << t;
      EXPECT_EQ(record().targetScale[s][t], static_cast<float>(target.scale)) << "target " << t;
    }
    // A list that uses all available places has no room for a closing 0, so the end marker is
    // required only for shorter lists. Without this check, extra targets after the listed ones
    // would go unnoticed.
    if (slider.targets.size() < static_cast<std::size_t>(kTargetsPerSlider)) {
      EXPECT_EQ(record().sliderTarget[s][slider.targets.size()], 0) << "the list must end after its last target";
    }
    // This depends on more than the slider: curveOf also reads the frequency unit and processor of
    // the target module, so a failure here can come from a wrong module field.
    EXPECT_EQ(curveOf(record(), s), slider.curve);
  }
  for (int s = 0; s < kSliders; ++s) {
    // Sliders with a row were fully compared above. For the rest, a first target of 0 and an empty
    // name are what counts as unused; their range and value are not looked at.
    if (listed[s]) continue;
    EXPECT_EQ(record().sliderTarget[s][0], 0) << "slider " << s;
    EXPECT_EQ(record().sliderName[s][0], '\0') << "slider " << s;
  }
}

// Compares one of a module's two send slots, k being 0 or 1. The trace line adds the slot to
// failure messages, nested under the module that the calling test has already named.
void expectSlot(const ProgramRecord& record, int m, int k, const std::optional<Slot>& slot) {
  SCOPED_TRACE(testing::Message() << "slot " << k);
  // For an absent send the destination alone decides. Target and amount are left unchecked on
  // purpose of the return, so the record may hold whatever it likes in them.
  if (!slot) {
    EXPECT_EQ(record.modDest[m][k], send::None);
    return;
  }
  EXPECT_EQ(record.modTarget[m][k], slot->target);
  EXPECT_EQ(record.modDest[m][k], slot->dest);
  EXPECT_EQ(record.modAmount[m][k], static_cast<float>(slot->amount));
}

// Same pattern as expectSlot, for channel c, where the caller passes 0 for left and 1 for right.
void expectOutput(const ProgramRecord& record, int m, int c, const std::optional<double>& gain) {
  SCOPED_TRACE(testing::Message() << "output " << c);
  // Tests whether the optional holds a value, not whether the gain is nonzero. A listed gain of 0,
  // like the dry signal of 60's Tremolo, goes on to the checks below and needs the channel
  // switched on.
  if (!gain) {
    EXPECT_EQ(record.outSend[m][c], 0);
    return;
  }
  EXPECT_EQ(record.outSend[m][c], 1);
  // The sign is compared too. Echo/Feedback2 expects 1.2 on the left and -1.2 on the right of
  // module 2, matching the scale of -1 on that slider target.
  EXPECT_EQ(record.outGain[m][c], static_cast<float>(*gain));
}

// Covers the modules that have a row; ModulesWithoutARowAreOff deals with the others. Indexes come
// straight from the table and must be below kModules.
TEST_P(FactoryProgram, ActiveModulesMatchTheTable) {
  for (const ExpectedModule& module : expected().modules) {
    SCOPED_TRACE(testing::Message() << "module " << module.index);
    const int m = module.index;
    EXPECT_EQ(record().active[m], 1);
    EXPECT_EQ(record().sourceType[m], module.source);
    EXPECT_EQ(record().procType[m], module.processor);
    for (const auto& [setting, value] : module.settings) {
      // Exact equality after rounding to float, with no tolerance. The key is streamed as an int
      // because a scoped enum has no output operator of its own, and it tells apart several
      // settings of one module.
      EXPECT_EQ(settingOf(record(), m, setting), static_cast<float>(value)) << "setting " << static_cast<int>(setting);
    }
    expectSlot(record(), m, 0, module.slot0);
    expectSlot(record(), m, 1, module.slot1);
    expectOutput(record(), m, 0, module.left);
    expectOutput(record(), m, 1, module.right);
  }
}

// Checks the record and the completeness of the table at once, since a module missing from both
// lists would otherwise be tested nowhere.
TEST_P(FactoryProgram, ModulesWithoutARowAreOff) {
  std::vector<int> seen(kModules, 0);
  // Counts instead of flagging, so a duplicate row is noticed as well as a missing one. For bpm
  // Pan, modules 0 and 1 are counted here and 2 to 7 in the next loop.
  for (const ExpectedModule& module : expected().modules) ++seen[module.index];
  for (int m : expected().off) {
    ++seen[m];
    EXPECT_EQ(record().active[m], 0) << "module " << m;
  }
  // A 0 in the vector means a module that appears in neither list, and a 2 means one that appears
  // twice or in both. The position in the printed vector is the module index.
  EXPECT_EQ(seen, std::vector<int>(kModules, 1)) << "every module is either listed or off, once";
}

// Sliders set oscillator frequencies in hertz, except the per-minute pan rate of program 1.
TEST_P(FactoryProgram, OscillatorsTakeTheirFrequencyUnit) {
  for (int m = 0; m < kModules; ++m) {
    // Skips inactive modules and sources that do not oscillate, so their unit may be anything as
    // far as this test is concerned.
    if (record().active[m] == 0 || !isOscillatorSource(record().sourceType[m])) continue;
    // The expression groups as (program 1 and module 0) ? 3 : 1. In that program the slider shows
    // 100 per minute while the frequency in the module row is 1.666667, which is 100 / 60.
    const int unit = GetParam() == 1 && m == 0 ? 3 : 1;
    EXPECT_EQ(record().freqUnit[m], unit) << "module " << m;
  }
}

// Checks three pending flags for each module and channel, including inactive modules, so no flag
// can be set outside the places named here.
TEST_P(FactoryProgram, OnlyTheAmpPendingQuirkIsStoredAsRunningState) {
  // Index 0 is BackwardsFragment5 and index 10 is Pitch +/-100 cents. In both, modules 2 and 6
  // receive amplitude sends from modules 3 and 7. Such a send alone is not the condition: 60's
  // Tremolo has one too and still expects all flags at 0.
  const bool quirk = GetParam() == 0 || GetParam() == 10;
  for (int m = 0; m < kModules; ++m) {
    for (int c = 0; c < kChannels; ++c) {
      SCOPED_TRACE(testing::Message() << "module " << m << " channel " << c);
      // The conditional operator binds last, so the flag must be 1 only if the program and the
      // module both match. Both channels are expected to agree.
      EXPECT_EQ(record().ampPending[m][c], quirk && (m == 2 || m == 6) ? 1 : 0);
      EXPECT_EQ(record().trackedFilterPending[m][c], 0);
      EXPECT_EQ(record().trackedOscPending[m][c], 0);
    }
  }
}

// Makes test names readable in the output, as in
// LumoCollection/FactoryProgram.SlidersMatchTheTable/7_KestrelEcho. GoogleTest accepts only
// letters, digits and underscores in such a suffix and requires it to be unique.
std::string programTestName(const testing::TestParamInfo<int>& info) {
  // The leading index makes the name unique and non-empty, even if two programs had the same
  // letters or one had none.
  std::string name = std::to_string(info.param) + "_";
  for (char c : lumoCollection()[info.param].name) {
    // Drops blanks and punctuation, so "33 1/3 Record" at index 19 becomes 19_3313Record. The cast
    // is needed because isalnum has undefined behaviour for negative values, which a plain char
    // can hold.
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

// Range excludes its upper end, so the indexes run from 0 to kPrograms - 1. A program added to the
// bank needs a table row at the same position before the new index can be tested.
INSTANTIATE_TEST_SUITE_P(LumoCollection, FactoryProgram, testing::Range(0, kPrograms), programTestName);

// Pins the size as a literal, independent of kPrograms. Since expected() indexes without a check,
// a table that is too short would otherwise be read past its end.
TEST(FactoryBank, TheCollectionHasTwentyOnePrograms) {
  EXPECT_EQ(lumoCollection().size(), 21u);
}

// Compares the raw bytes of two records, which covers fields that no table row mentions. It is
// stricter than comparing floats: 0.0 and -0.0 count as different, while identical NaN patterns
// count as equal.
bool sameSignificantBytes(const ProgramRecord& a, const ProgramRecord& b) {
  // Looking at an object through unsigned char is allowed for any type, so this view needs no copy
  // of the record.
  const auto* x = reinterpret_cast<const unsigned char*>(&a);
  const auto* y = reinterpret_cast<const unsigned char*>(&b);
  for (std::size_t at = 0; at < kRecordSize; ++at) {
    // These six offsets are gaps between fields, and writing the fields need not set them, so they
    // may hold whatever memory held before. They are fixed numbers: when the layout of
    // ProgramRecord changes, they must be worked out again, or real fields are skipped and gaps
    // compared.
    const bool padding = at == 2 || at == 3 || at == 10 || at == 11 || at == 2142 || at == 2143;
    if (!padding && x[at] != y[at]) return false;
  }
  return true;
}

// Builds from slot 1 to show that the first-slot argument shifts the whole bank and that nothing
// outside the program slots is written.
TEST(FactoryBank, FillsConsecutiveSlotsFromTheFirstSlotAndAnswersTheNext) {
  // Two slots more than needed: slot 0 in front and slot 22 behind act as guards around the
  // programs in slots 1 to 21.
  std::vector<ProgramRecord> bank(kPrograms + 2);
  // A recognisable pattern instead of zeros, so that a stray write of 0 into a guard slot is
  // noticed too.
  std::memset(bank.data(), 0x5A, bank.size() * sizeof(ProgramRecord));
  ProgramRecord untouched;
  std::memset(&untouched, 0x5A, sizeof untouched);

  // The answer is the next free slot, first slot plus number of programs: 1 + 21 = 22. A caller
  // can hand it on as the start of whatever follows.
  EXPECT_EQ(buildFactoryBank(bank.data(), 1), 22);

  // A plain memcmp is fine here, gaps included, because both sides were filled whole by memset and
  // the builder must not have touched the guard.
  EXPECT_EQ(std::memcmp(&bank[0], &untouched, sizeof untouched), 0);
  EXPECT_EQ(std::memcmp(&bank[22], &untouched, sizeof untouched), 0);
  // Compares with the bank built at slot 0, so the contents must not depend on where the records
  // are placed. The gaps have to be skipped because the two banks started from different memory.
  for (int p = 0; p < kPrograms; ++p) EXPECT_TRUE(sameSignificantBytes(bank[1 + p], factoryBank()[p])) << p;
  // Program 7 lands in slot 8. Unlike textOf, EXPECT_STREQ reads up to a zero byte, so it also
  // needs the name to be terminated.
  EXPECT_STREQ(bank[1 + 7].programName, "Kestrel Echo");
  EXPECT_STREQ(bank[1 + 20].programName, "60's Tremolo");
}

// The same return rule with first slot 0: 0 + 21 = 21. The vector has exactly kPrograms slots, so
// the bank must fit without a spare one.
TEST(FactoryBank, FromSlotZeroAnswersTwentyOne) {
  std::vector<ProgramRecord> bank(kPrograms);
  EXPECT_EQ(buildFactoryBank(bank.data(), 0), 21);
  EXPECT_STREQ(bank[7].programName, "Kestrel Echo");
  EXPECT_STREQ(bank[20].programName, "60's Tremolo");
}

// Nothing of what the slots held before may survive: every field is the builder's own.
TEST(FactoryBank, WritesEveryFieldWhateverTheSlotsHeld) {
  std::vector<ProgramRecord> zeros(kPrograms);
  std::vector<ProgramRecord> ones(kPrograms);
  // Two opposite fills are needed. A byte the builder skips stays 0x00 in one bank and 0xFF in the
  // other and so differs, whereas with a single fill it could pass for a value that was written.
  std::memset(zeros.data(), 0x00, zeros.size() * sizeof(ProgramRecord));
  std::memset(ones.data(), 0xFF, ones.size() * sizeof(ProgramRecord));
  buildFactoryBank(zeros.data(), 0);
  buildFactoryBank(ones.data(), 0);
  // The banks are compared with each other and not with the table, so this shows that the result
  // is independent of the old contents, not that the values are right.
  for (int p = 0; p < kPrograms; ++p) EXPECT_TRUE(sameSignificantBytes(zeros[p], ones[p])) << p;
}

// Line lengths after preparation follow from the number of running delay and pitch-tracker modules.
TEST(FactoryBank, DelayTypeModulesGiveTheListedLineLengths) {
  // Listed in program order. Program 14, Stutter, runs five delays and has 8192. Program 16 has an
  // envelope follower with a time setting but still 1, so such a module does not count as a delay
  // type.
  const int lineFrames[kPrograms] = {32768, 1,     65536, 8192, 65536, 16384, 65536, 16384, 8192, 65536, 32768,
                                     32768, 65536, 65536, 8192, 1,     1,     1,     16384, 1,    1};
  for (int p = 0; p < kPrograms; ++p) {
    int k = 0;
    for (int m = 0; m < kModules; ++m) {
      // Inactive modules are left out whatever their processor type. In PitchTrk Whistle+Vib the
      // pitch tracker and one delay make k = 2, hence 32768.
      if (factoryBank()[p].active[m] != 0 && isDelayType(factoryBank()[p].procType[m])) ++k;
    }
    // Steps down in powers of two so that k lines together stay within 65536 frames: 2 * 32768, 4
    // * 16384 and 8 * 8192 all give that total. Three modules share the step for four. The rule is
    // spelled out here, so it has to follow if preparation changes its own.
    const int frames = k == 0 ? 1 : k == 1 ? 65536 : k == 2 ? 32768 : k <= 4 ? 16384 : 8192;
    EXPECT_EQ(frames, lineFrames[p]) << "program " << p;
  }
}

}  // namespace
}  // namespace lumo
