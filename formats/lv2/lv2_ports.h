// The LV2 plug-in's names and ports: one table that the plug-in's code and the bundle's description both read.
#pragma once

#include <cstdint>

#include "engine/program_record.h"

namespace lumo::lv2 {

constexpr const char* kPluginUri = "urn:quendrel:zorvexlumo";
constexpr const char* kWindowUri = "urn:quendrel:zorvexlumo#window";
// The state's one property: the bank chunk.
constexpr const char* kBankStateKey = "urn:quendrel:zorvexlumo#bank";
// Followed by the program index. No "-": the console jalv reads a preset URI only up to one.
constexpr const char* kPresetUriPrefix = "urn:quendrel:zorvexlumo#program";
constexpr const char* kBinaryName = "ZorvexLumo.so";
constexpr const char* kDescriptionFile = "ZorvexLumo.ttl";
constexpr const char* kPresetsFile = "presets.ttl";

enum PortIndex : std::uint32_t {
  PortInputLeft,
  PortInputRight,
  PortOutputLeft,
  PortOutputRight,
  PortFirstSlider,
  PortProgram = PortFirstSlider + kSliders,
  PortLatency,
  PortMidi,
  PortCount
};

enum class PortKind { AudioInput, AudioOutput, Slider, Program, Latency, MidiInput };

struct PortDescription {
  PortIndex index;
  const char* symbol;
  const char* name;
  PortKind kind;
};

constexpr PortDescription kPorts[PortCount] = {
    {PortInputLeft, "in_left", "Zorvex input 1", PortKind::AudioInput},
    {PortInputRight, "in_right", "Zorvex input 2", PortKind::AudioInput},
    {PortOutputLeft, "out_left", "Zorvex output 1", PortKind::AudioOutput},
    {PortOutputRight, "out_right", "Zorvex output 2", PortKind::AudioOutput},
    {static_cast<PortIndex>(PortFirstSlider + 0), "slider1", "Slider 1", PortKind::Slider},
    {static_cast<PortIndex>(PortFirstSlider + 1), "slider2", "Slider 2", PortKind::Slider},
    {static_cast<PortIndex>(PortFirstSlider + 2), "slider3", "Slider 3", PortKind::Slider},
    {static_cast<PortIndex>(PortFirstSlider + 3), "slider4", "Slider 4", PortKind::Slider},
    {static_cast<PortIndex>(PortFirstSlider + 4), "slider5", "Slider 5", PortKind::Slider},
    {static_cast<PortIndex>(PortFirstSlider + 5), "slider6", "Slider 6", PortKind::Slider},
    {PortProgram, "program", "Program", PortKind::Program},
    {PortLatency, "latency", "Latency", PortKind::Latency},
    {PortMidi, "midi_in", "MIDI input", PortKind::MidiInput},
};
static_assert(kSliders == 6, "one slider port per slider");

constexpr bool isSliderPort(std::uint32_t port) {
  return port >= PortFirstSlider && port < PortFirstSlider + kSliders;
}

}  // namespace lumo::lv2
