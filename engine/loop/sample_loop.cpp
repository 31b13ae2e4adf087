/*
 * Finishes one sample across the modules before starting the next, then scales the output buses
 * into the host's buffers and empties them for the following sample.
 */
#include "engine/loop/sample_loop.h"

#include "engine/loop/module_step.h"

namespace lumo::loop {

namespace {

void writeOutput(float* const* outputs, std::uint32_t t, int output, float v, bool replacing) {
  if (replacing) {
    outputs[output][t] = v;
  } else {
    outputs[output][t] += v;
  }
}

}  // namespace

void runSampleBySample(ModularEngine& engine, const int (&channels)[kModules], float* const* outputs,
                       std::uint32_t frames, bool replacing) {
  ProgramRecord& record = *engine.program;
  EngineState& s = *engine.state;
  for (std::uint32_t t = 0; t < frames; ++t) {
    engine.block.sampleIndex = t;
    for (int module = 0; module < kModules; ++module) {
      if (record.active[module] != 0) {
        for (int channel = 0; channel < channels[module]; ++channel)
          runModuleChannel(engine, record, module, channel, t);
      }
      // Cleared after the module's own turn, even when inactive, so a value a later module leaves
      // here lasts into the next sample.
      s.panMod[module][0] = 0.0f;
      s.panMod[module][1] = 0.0f;
    }
    for (int output = 0; output < kChannels; ++output) {
      writeOutput(outputs, t, output, s.busNorm[output] * s.outBus[output], replacing);
      s.outBus[output] = 0.0f;
    }
    s.writeIndex += 1;
    // One subtraction is enough for an index that started in range: with lineLength 4, 3 steps to
    // 4 and wraps to 0.
    if (s.writeIndex > engine.lineLength - 1) s.writeIndex -= engine.lineLength;
  }
}

}  // namespace lumo::loop
