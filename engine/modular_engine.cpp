#include "engine/modular_engine.h"

#include <algorithm>
#include <new>

#include "engine/loop/block_setup.h"
#include "engine/schedule/builds.h"
#include "engine/schedule/scratch.h"

namespace lumo {

namespace {

void releaseBlockBuffers(ModularEngine& engine) {
  for (auto& module : engine.blockBuffers) {
    for (std::unique_ptr<float[]>& buffer : module) buffer.reset();
  }
}

}  // namespace

// The throwing allocations make a shortage fail the whole construction; the members already allocated are released
// by their own destructors.
ModularEngine::ModularEngine(EngineState* engineState)
    : delayMemory(new float[kDelayMemoryFrames]),
      lagScratch(new float[kLagScratchSize]),
      state(engineState),
      processWidest(schedule::availableBuilds().back().processBlock),
      scratch(new ScheduleScratch()),
      routingSetup(new loop::RoutingSetup()),
      trackScratch(new float[kTrackScratchSize]()) {}

// Defined here because the header only forward-declares ScheduleScratch, and unique_ptr needs the
// complete type to delete it.
ModularEngine::~ModularEngine() = default;

bool ModularEngine::setBlockSize(std::int32_t frames) {
  if (frames == bufferFrames) return false;
  // Stays 0 until every buffer exists, so both early returns below leave a size that matches the
  // empty buffers.
  bufferFrames = 0;
  releaseBlockBuffers(*this);
  // A negative count cannot be allocated; it ends like a failed allocation, with no buffers.
  if (frames < 0) return true;
  for (auto& module : blockBuffers) {
    for (std::unique_ptr<float[]>& buffer : module) {
      buffer.reset(new (std::nothrow) float[frames]);
      if (!buffer) {
        releaseBlockBuffers(*this);
        return true;
      }
    }
  }
  bufferFrames = frames;
  return true;
}

void ModularEngine::process(float* const* inputs, float* const* outputs, std::int32_t /*channels*/,
                            std::uint32_t frames, float sampleRate, bool replacing) {
  if (program == nullptr || state == nullptr || frames > static_cast<std::uint32_t>(bufferFrames)) return;
  processWidest(*this, inputs, outputs, frames, sampleRate, replacing);
}

// Leaves the running state and the scratch memory as they are.
void ModularEngine::clear() {
  for (auto& module : blockBuffers) {
    for (std::unique_ptr<float[]>& buffer : module) {
      if (buffer) std::fill_n(buffer.get(), bufferFrames, 0.0f);
    }
  }
  std::fill_n(delayMemory.get(), kDelayMemoryFrames, 0.0f);
}

}  // namespace lumo
