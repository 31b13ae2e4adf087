/*
 * Runs a delay line or a sample-and-hold over a whole block in place, at the module's set time and
 * without the pending modulation. The delay copies the block into the line and then the delayed
 * stretch back out; the hold keeps its countdown and held value in the engine state between
 * blocks. The write index is read but not advanced.
 */
#include "engine/delay_hold.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/numeric.h"

namespace lumo {

namespace {

// Block copies into and out of a line; positions wrap with the mask, however long the block.
void writeToLine(float* line, std::uint32_t mask, std::uint32_t position, const float* source, std::uint32_t frames) {
  while (frames > 0) {
    position &= mask;
    // Stops at the end of the line: with mask 7, position 6 and 5 frames, 2 go to the end and 3 to
    // the start.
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

}  // namespace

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

  // Written before the read, so a delay shorter than the block finds this block's own samples.
  writeToLine(line, mask, static_cast<std::uint32_t>(write), buffer, frames);
  // Adding the length keeps the position from going negative before truncation: write 10, delay
  // 20.25 and length 64 give 53, which is 21 frames back.
  const std::int32_t read = truncToInt32(static_cast<float>(write) - delay + length);
  readFromLine(line, mask, static_cast<std::uint32_t>(read), buffer, frames);
}

void sampleHoldBlock(ModularEngine& engine, int module, int channel, float* buffer, std::uint32_t frames) {
  float& countdown = engine.state->countdown[module][channel];
  float& held = engine.state->heldSample[module][channel];
  const float timeSamples = engine.program->timeSamples[module];
  for (std::uint32_t t = 0; t < frames; ++t) {
    // The threshold of one half rounds the time: 2.4 holds for 2 samples after the captured one,
    // 2.6 for 3.
    if (countdown < 0.5f) {
      delay::captureSample(countdown, held, buffer[t], timeSamples);
    } else {
      countdown -= 1.0f;
      buffer[t] = held;
    }
  }
}

}  // namespace lumo
