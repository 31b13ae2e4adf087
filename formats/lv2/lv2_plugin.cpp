// The LV2 plug-in's work: ports to core operations and back, and the bank chunk as its state.
#include "formats/lv2/lv2_plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace lumo::lv2 {

namespace {

// The nominal block length when the host gives one, else its maximum, else the default.
std::int32_t blockLengthFrom(const LV2_Feature* const* features, LV2_URID_Map* map) {
  const auto* options = static_cast<const LV2_Options_Option*>(featureData(features, LV2_OPTIONS__options));
  if (options == nullptr || map == nullptr) return kDefaultBlockLength;
  const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
  const LV2_URID nominal = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
  const LV2_URID maximum = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
  std::int32_t nominalLength = 0;
  std::int32_t maximumLength = 0;
  for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
    if (o->type != intType || o->size != sizeof(std::int32_t) || o->value == nullptr) continue;
    const std::int32_t length = *static_cast<const std::int32_t*>(o->value);
    if (o->key == nominal) nominalLength = length;
    if (o->key == maximum) maximumLength = length;
  }
  if (nominalLength > 0) return nominalLength;
  return maximumLength > 0 ? maximumLength : kDefaultBlockLength;
}

std::int32_t programFromPort(float value) {
  const float nearest = std::nearbyint(value);
  return nearest >= 0.0f && nearest < static_cast<float>(kPrograms) ? static_cast<std::int32_t>(nearest) : -1;
}

}  // namespace

const void* featureData(const LV2_Feature* const* features, const char* uri) {
  for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
    if (std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
  }
  return nullptr;
}

Lv2Plugin::Lv2Plugin(double rate, const LV2_Feature* const* features)
    : sampleRate(static_cast<float>(rate)),
      map(static_cast<LV2_URID_Map*>(const_cast<void*>(featureData(features, LV2_URID__map)))),
      blockLength(blockLengthFrom(features, map)),
      core(*this) {
  if (map != nullptr) {
    midiEventType = map->map(map->handle, LV2_MIDI__MidiEvent);
    chunkType = map->map(map->handle, LV2_ATOM__Chunk);
    bankKey = map->map(map->handle, kBankStateKey);
  }
}

void Lv2Plugin::connectPort(std::uint32_t port, void* data) {
  if (port < PortCount) ports[port] = data;
}

void Lv2Plugin::activate() {
  core.resume();
}

void Lv2Plugin::run(std::uint32_t frames) {
  runsInProgress.fetch_add(1);
  readMidi();
  readProgramPort();
  readSliderPorts();
  float* inputs[2] = {static_cast<float*>(ports[PortInputLeft]), static_cast<float*>(ports[PortInputRight])};
  float* outputs[2] = {static_cast<float*>(ports[PortOutputLeft]), static_cast<float*>(ports[PortOutputRight])};
  const bool connected = inputs[0] && inputs[1] && outputs[0] && outputs[1];
  if (connected && frames <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    core.process(inputs, outputs, static_cast<std::int32_t>(frames), true);
  }
  if (auto* latency = static_cast<float*>(ports[PortLatency])) *latency = static_cast<float>(core.latencySamples());
  runsInProgress.fetch_sub(1);
}

void Lv2Plugin::waitForRunToEnd() const {
  while (runsInProgress.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Events reach the core before the block, as a VST 2 host's processEvents does; their times within it play no part.
void Lv2Plugin::readMidi() {
  const auto* sequence = static_cast<const LV2_Atom_Sequence*>(ports[PortMidi]);
  if (sequence == nullptr || midiEventType == 0) return;
  LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
    if (event->body.type != midiEventType || event->body.size < 2) continue;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(event + 1);
    core.handleMidiMessage(bytes[0], bytes[1], event->body.size >= 3 ? bytes[2] : 0);
  }
}

// A program is selected when the port moves to one that is not current already, so the echo of a selection made
// in the window or by MIDI changes nothing.
void Lv2Plugin::readProgramPort() {
  const auto* port = static_cast<const float*>(ports[PortProgram]);
  if (port == nullptr) return;
  const float value = *port;
  if (adoptProgramPort.exchange(false, std::memory_order_acquire)) seenProgram = value;
  if (value == seenProgram) return;
  seenProgram = value;
  const std::int32_t program = programFromPort(value);
  if (program >= 0 && program != core.currentProgramIndex()) core.selectProgram(program);
}

// The first values seen are the host's defaults, not moves: the program keeps its own slider values. A move to
// the value the slider has already (a preset of a program, the echo of the window) changes nothing either.
void Lv2Plugin::readSliderPorts() {
  for (std::int32_t s = 0; s < kSliders; ++s) {
    const auto* port = static_cast<const float*>(ports[PortFirstSlider + s]);
    if (port == nullptr) continue;
    const float value = *port;
    if (slidersSeen && value != seenSlider[s] && value != core.getParameter(s)) core.setParameter(s, value);
    seenSlider[s] = value;
  }
  slidersSeen = true;
}

void Lv2Plugin::automate(std::int32_t slider, float value) {
  if (ControlWriter* writer = controlWriter.load(std::memory_order_acquire)) {
    writer->writeControl(PortFirstSlider + static_cast<std::uint32_t>(slider), value);
  }
}

LV2_State_Status Lv2Plugin::save(LV2_State_Store_Function store, LV2_State_Handle handle) {
  if (map == nullptr) return LV2_STATE_ERR_NO_FEATURE;
  void* chunk = nullptr;
  const std::int32_t size = core.getChunk(&chunk, false);
  return store(handle, bankKey, chunk, static_cast<std::size_t>(size), chunkType,
               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2Plugin::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
  if (map == nullptr) return LV2_STATE_ERR_NO_FEATURE;
  std::size_t size = 0;
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  const void* chunk = retrieve(handle, bankKey, &size, &type, &flags);
  if (chunk == nullptr) return LV2_STATE_ERR_NO_PROPERTY;
  if (type != chunkType) return LV2_STATE_ERR_BAD_TYPE;
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return LV2_STATE_ERR_UNKNOWN;
  if (core.setChunk(chunk, static_cast<std::int32_t>(size), false) == 0) return LV2_STATE_ERR_UNKNOWN;
  adoptProgramPort.store(true, std::memory_order_release);
  return LV2_STATE_SUCCESS;
}

}  // namespace lumo::lv2
