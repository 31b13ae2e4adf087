/*
 * Renders a host block through the sample loop alone, by handing processBlockWith a fast path that
 * declines every block.
 */
#include "engine/loop/process_block.h"

namespace lumo::loop {

void processBlock(ModularEngine& engine, float* const* inputs, float* const* outputs, std::uint32_t frames,
                  float sampleRate, bool replacing) {
  processBlockWith(engine, inputs, outputs, frames, sampleRate, replacing,
                   [](ModularEngine&, const int(&)[kModules], float* const*, std::uint32_t, bool) { return false; });
}

}  // namespace lumo::loop
