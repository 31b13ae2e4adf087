#include "engine/delay_hold.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/numeric.h"

namespace lumo {

namespace {

constexpr float kSixth = 0.16666667f;

// Relative modulation (DelayTime sends, the module's DelayLfo) scaled by the time, plus the absolute one from a
// pitch tracker's period; both are consumed.
float consumeTimeModulation(EngineState& state, float timeSamples, int l, int m) {
  float modulation = 0.0f;
  if (state.hasDelayTimeMod[l][m] != 0) {
    modulation = timeSamples * state.delayTimeMod[l][m];
    state.delayTimeMod[l][m] = 0.0f;
  }
  if (state.hasPeriodDelay[l][m] != 0) {
    modulation += state.periodDelay[l][m];
    state.periodDelay[l][m] = 0.0f;
  }
  return modulation;
}

// Block copies into and out of a line; positions wrap with the mask, however long the block.
void writeToLine(float* line, std::uint32_t mask, std::uint32_t position, const float* source, std::uint32_t frames) {
  while (frames > 0) {
    position &= mask;
    const std::uint32_t run = std::min(frames, mask - position + 1);
    std::memcpy(line + position, source, run * sizeof(float));
    source += run;
    position += run;
    frames -= run;
  }
}

void readFromLine(const float* line, std::uint32_t mask, std::uint32_t position, float* target, std::uint32_t frames) {
  while (frames > 0) {
    position &= mask;
    const std::uint32_t run = std::min(frames, mask - position + 1);
    std::memcpy(target, line + position, run * sizeof(float));
    target += run;
    position += run;
    frames -= run;
  }
}

float capture(float& countdown, float& held, float x, float reload) {
  held = x;
  countdown = reload < 0.0f ? 0.0f : reload;
  return x;
}

float hold(float& countdown, float held) {
  countdown -= 1.0f;
  return held;
}

}  // namespace

float delaySample(ModularEngine& engine, int module, int channel, float x) {
  float* line = engine.lineStart[module][channel];
  if (line == nullptr) return x;
  EngineState& state = *engine.state;
  const std::int64_t mask = static_cast<std::uint32_t>(engine.lineMask);
  const std::int64_t write = state.writeIndex;
  line[write & mask] = x;

  const float timeSamples = engine.program->timeSamples[module];
  const float delay = timeSamples + consumeTimeModulation(state, timeSamples, module, channel);
  // i + 2 in 64 bits: a saturated i stays representable.
  const std::int64_t back = std::int64_t{truncToInt32(delay)} + 2;
  const float d = static_cast<float>(back) - delay;
  const std::int64_t oldest = write - back;
  const float s0 = line[oldest & mask];
  const float s1 = line[(oldest + 1) & mask];
  const float s2 = line[(oldest + 2) & mask];
  const float s3 = line[(oldest + 3) & mask];
  return -s0 * (d - 1.0f) * (d - 2.0f) * (d - 3.0f) * kSixth + s1 * d * (d - 2.0f) * (d - 3.0f) * 0.5f -
         s2 * d * (d - 1.0f) * (d - 3.0f) * 0.5f + s3 * d * (d - 1.0f) * (d - 2.0f) * kSixth;
}

void delayBlock(ModularEngine& engine, int module, int channel, float* buffer, std::uint32_t frames) {
  float* line = engine.lineStart[module][channel];
  if (line == nullptr) return;
  const std::uint32_t mask = static_cast<std::uint32_t>(engine.lineMask);
  const std::int32_t write = engine.state->writeIndex;
  const float length = static_cast<float>(engine.lineLength);
  const float longest = static_cast<float>(std::int64_t{engine.lineLength} - 1);

  float delay = engine.program->timeSamples[module];
  if (delay < 0.0f) delay = 0.0f;
  if (delay > longest) delay = longest;

  writeToLine(line, mask, static_cast<std::uint32_t>(write), buffer, frames);
  const std::int32_t read = truncToInt32(static_cast<float>(write) - delay + length);
  readFromLine(line, mask, static_cast<std::uint32_t>(read), buffer, frames);
}

float sampleHoldSample(ModularEngine& engine, int module, int channel, float x) {
  EngineState& state = *engine.state;
  float& countdown = state.countdown[module][channel];
  float& held = state.heldSample[module][channel];
  if (countdown < 0.5f) {
    const float timeSamples = engine.program->timeSamples[module];
    const float modulation = consumeTimeModulation(state, timeSamples, module, channel);
    return capture(countdown, held, x,
                   state.hasPeriodDelay[module][channel] != 0 ? modulation : timeSamples + modulation);
  }
  state.delayTimeMod[module][channel] = 0.0f;
  state.periodDelay[module][channel] = 0.0f;
  return hold(countdown, held);
}

void sampleHoldBlock(ModularEngine& engine, int module, int channel, float* buffer, std::uint32_t frames) {
  float& countdown = engine.state->countdown[module][channel];
  float& held = engine.state->heldSample[module][channel];
  const float timeSamples = engine.program->timeSamples[module];
  for (std::uint32_t t = 0; t < frames; ++t) {
    buffer[t] = countdown < 0.5f ? capture(countdown, held, buffer[t], timeSamples) : hold(countdown, held);
  }
}

}  // namespace lumo
