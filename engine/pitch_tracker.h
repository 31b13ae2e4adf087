// Average-magnitude-difference pitch tracking with median and smoothing stages. The per-sample step is inline, so
// the samples between two analyses cost no call; the analysis itself is out of line.
#pragma once

#include <cstdint>

#include "engine/modular_engine.h"

namespace lumo {

namespace tracker {

// The analysis of a sample whose countdown has run out: a new frequency in Hz, the countdown reloaded.
float analyse(ModularEngine& engine, int l, int m);

}  // namespace tracker

// Answers the output sample (frequency x 2 / sampleRate); `frequency` receives the tracked frequency in Hz that the
// module's frequency and time sends use. Without a line (lineStart null) the module holds its last frequency.
inline float pitchTrackerSample(ModularEngine& engine, int module, int channel, float x, float& frequency) {
  ProgramRecord& record = *engine.program;
  EngineState& state = *engine.state;
  const int l = module;
  const int m = channel;
  float* line = engine.lineStart[l][m];
  if (line != nullptr) {
    const std::int32_t write = state.writeIndex;
    line[write & static_cast<std::uint32_t>(engine.lineMask)] = x;
    if (write == engine.lineLength - 1) state.lineFilled[l][m] = 1;
    float& countdown = state.countdown[l][m];
    if (countdown > 0.0f) {
      countdown -= 1.0f;
      state.delayTimeMod[l][m] = 0.0f;
      state.periodDelay[l][m] = 0.0f;
    } else {
      record.trackedFreq[l][m] = tracker::analyse(engine, l, m);
    }
  }
  frequency = record.trackedFreq[l][m];
  return frequency * engine.block.twoOverSr;
}

}  // namespace lumo
