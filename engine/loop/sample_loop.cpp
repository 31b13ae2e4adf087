#include "engine/loop/sample_loop.h"

#include "engine/loop/module_step.h"

namespace lumo::loop {

namespace {

void writeOutput(float* const* outputs, std::uint32_t t, int c, float v, bool replacing) {
  if (replacing) {
    outputs[c][t] = v;
  } else {
    outputs[c][t] += v;
  }
}

}  // namespace

void runSampleBySample(ModularEngine& engine, const int (&channels)[kModules], float* const* outputs,
                       std::uint32_t frames, bool replacing) {
  ProgramRecord& record = *engine.program;
  EngineState& s = *engine.state;
  for (std::uint32_t t = 0; t < frames; ++t) {
    engine.block.sampleIndex = t;
    for (int l = 0; l < kModules; ++l) {
      if (record.active[l] != 0) {
        for (int m = 0; m < channels[l]; ++m) runModuleChannel(engine, record, l, m, t);
      }
      s.panMod[l][0] = 0.0f;
      s.panMod[l][1] = 0.0f;
    }
    for (int c = 0; c < kChannels; ++c) {
      writeOutput(outputs, t, c, s.busNorm[c] * s.outBus[c], replacing);
      s.outBus[c] = 0.0f;
    }
    s.writeIndex += 1;
    if (s.writeIndex > engine.lineLength - 1) s.writeIndex -= engine.lineLength;
  }
}

}  // namespace lumo::loop
