// The LV2 plug-in: one core per instance, its ports read and written in run, its bank saved and restored through
// the state extension. The window opens on the same core (instance access) and sends its slider changes to the
// host through the ControlWriter the UI registers.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstdint>

#include "formats/lv2/lv2_ports.h"
#include "host/machine_core.h"

namespace lumo::lv2 {

// The data of the feature named `uri`, or null when the host offers none.
const void* featureData(const LV2_Feature* const* features, const char* uri);

// The UI's write function, called on the UI thread only.
class ControlWriter {
 public:
  virtual void writeControl(std::uint32_t port, float value) = 0;

 protected:
  ~ControlWriter() = default;
};

// The block length assumed when the host gives none, as a VST 2 host's before it sets one; longer runs are
// processed in pieces. It also limits the longest delay time, so a larger one would change how programs sound.
constexpr std::int32_t kDefaultBlockLength = 1024;

class Lv2Plugin final : private HostLink {
 public:
  // Every feature is optional: without a URID map the MIDI input is ignored and the state is not kept.
  Lv2Plugin(double sampleRate, const LV2_Feature* const* features);

  void connectPort(std::uint32_t port, void* data);
  void activate();
  void run(std::uint32_t frames);
  LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
  LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

  MachineCore& machine() { return core; }
  // Null detaches the UI.
  void attachControlWriter(ControlWriter* writer) { controlWriter.store(writer, std::memory_order_release); }
  // For a window about to go: returns once no run is in progress, so none still calls the window it detached.
  void waitForRunToEnd() const;

 private:
  float hostSampleRate() const override { return sampleRate; }
  std::int32_t hostBlockSize() const override { return blockLength; }
  void automate(std::int32_t slider, float value) override;
  void refreshDisplay() override {}
  // The latency port is written from the core's value at the end of every run.
  void latencyChanged(std::int32_t) override {}

  void readMidi();
  void readProgramPort();
  void readSliderPorts();

  float sampleRate;
  LV2_URID_Map* map;
  std::int32_t blockLength;
  LV2_URID midiEventType = 0;
  LV2_URID chunkType = 0;
  LV2_URID bankKey = 0;
  void* ports[PortCount] = {};
  // The port values last seen; a port is acted on when its value differs from them.
  float seenProgram = -1.0f;
  // Set by a state restore: the program port's next value is taken as seen, so it does not undo the restored
  // selection.
  std::atomic<bool> adoptProgramPort{false};
  float seenSlider[kSliders] = {};
  bool slidersSeen = false;
  std::atomic<ControlWriter*> controlWriter{nullptr};
  std::atomic<int> runsInProgress{0};
  MachineCore core;
};

}  // namespace lumo::lv2
