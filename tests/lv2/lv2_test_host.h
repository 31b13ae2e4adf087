// An in-process LV2 host for the bundle's library, through its descriptor alone: a URID map, ports on buffers of
// its own, MIDI as atom events, and the state kept in memory.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/program_record.h"
#include "host/chunk_header.h"

namespace lumo::test {

// The bundle's library, opened once per process.
const LV2_Descriptor* bundleDescriptor();
void* bundleLibrary();

class UridMap {
 public:
  LV2_URID map(const std::string& uri);
  LV2_URID_Map* feature() { return &handle; }
  LV2_URID_Unmap* unmapFeature() { return &reverse; }

 private:
  static LV2_URID mapThrough(LV2_URID_Map_Handle self, const char* uri);
  static const char* unmapThrough(LV2_URID_Unmap_Handle self, LV2_URID urid);
  std::map<std::string, LV2_URID> ids;
  std::vector<std::string> uris;
  LV2_URID_Map handle{this, mapThrough};
  LV2_URID_Unmap reverse{this, unmapThrough};
};

// What a state save stored, by key.
struct StoredProperty {
  std::vector<std::uint8_t> value;
  LV2_URID type = 0;
  std::uint32_t flags = 0;
};
using StoredState = std::map<LV2_URID, StoredProperty>;

class Lv2Instance {
 public:
  static constexpr std::uint32_t kBlock = 64;

  // Without the map the instance gets no features at all, as lv2apply gives none.
  explicit Lv2Instance(double rate = 44100.0, bool withMap = true);
  ~Lv2Instance();

  void setControl(std::uint32_t port, float value) { controls.at(port) = value; }
  float control(std::uint32_t port) const { return controls.at(port); }
  // Queued for the next run.
  void sendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  void run(std::uint32_t frames = kBlock);
  // run in two steps: the buffers and the queued MIDI made ready, then the plug-in's run alone.
  void prepareRun(std::uint32_t frames);
  void runPrepared(std::uint32_t frames);

  LV2_State_Status save(StoredState& state);
  LV2_State_Status restore(const StoredState& state);
  // The bank as a state save gives it.
  std::vector<std::uint8_t> savedBank();

  LV2_Handle handle() const { return instance; }
  UridMap& uridMap() { return urids; }
  std::vector<float>& output(int channel) { return audioOut[channel]; }
  std::vector<float>& input(int channel) { return audioIn[channel]; }

 private:
  UridMap urids;
  LV2_Feature mapFeature{LV2_URID__map, nullptr};
  const LV2_State_Interface* state = nullptr;
  LV2_Handle instance = nullptr;
  std::vector<float> controls;
  std::vector<float> audioIn[2];
  std::vector<float> audioOut[2];
  std::vector<std::uint8_t> midiBuffer;
  std::vector<std::vector<std::uint8_t>> pendingMidi;
};

inline std::uint32_t bigEndianAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | bytes.at(offset + i);
  return value;
}

// Fields of a saved bank chunk.
inline float savedSliderValue(const std::vector<std::uint8_t>& bank, std::int32_t program, std::int32_t slider) {
  const std::size_t record = kChunkHeaderSize + static_cast<std::size_t>(program) * kRecordSize;
  return std::bit_cast<float>(bigEndianAt(bank, record + offsetof(ProgramRecord, sliderValue) + 4 * slider));
}

inline std::int32_t savedCurrentProgram(const std::vector<std::uint8_t>& bank) {
  return static_cast<std::int32_t>(bigEndianAt(bank, offsetof(ChunkHeader, currentProgram)));
}

}  // namespace lumo::test
