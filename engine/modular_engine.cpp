#include "engine/modular_engine.h"

#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include "engine/loop/process_block.h"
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
      loopBuild(availableLoopBuilds().back()),
      scratch(new ScheduleScratch()),
      trackScratch(new float[kTrackScratchSize]()) {}

ModularEngine::~ModularEngine() = default;

bool ModularEngine::setBlockSize(std::int32_t frames) {
  if (frames == bufferFrames) return false;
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

std::span<const LoopBuild> availableLoopBuilds() {
#if defined(LUMO_PROCESS_LOOP_WIDE_BUILT)
  static const auto builds = [] {
    __builtin_cpu_init();
    std::array<LoopBuild, 3> found = {LoopBuild::Baseline};
    std::size_t count = 1;
    if (__builtin_cpu_supports("avx2")) found[count++] = LoopBuild::Avx2;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq")) {
      found[count++] = LoopBuild::Avx512;
    }
    return std::pair{found, count};
  }();
  return std::span(builds.first.data(), builds.second);
#else
  static constexpr LoopBuild kBaselineOnly[] = {LoopBuild::Baseline};
  return kBaselineOnly;
#endif
}

void ModularEngine::process(float* const* inputs, float* const* outputs, std::int32_t /*channels*/,
                            std::uint32_t frames, float sampleRate, bool replacing) {
  if (program == nullptr || state == nullptr || frames > static_cast<std::uint32_t>(bufferFrames)) return;
  loop::FastPath fastPath = schedule::baseline::runBlock;
#if defined(LUMO_PROCESS_LOOP_WIDE_BUILT)
  if (loopBuild == LoopBuild::Avx512) fastPath = schedule::avx512::runBlock;
  if (loopBuild == LoopBuild::Avx2) fastPath = schedule::avx2::runBlock;
#endif
  loop::processBlock(*this, inputs, outputs, frames, sampleRate, replacing, scheduleBlocks ? fastPath : nullptr);
}

void ModularEngine::clear() {
  for (auto& module : blockBuffers) {
    for (std::unique_ptr<float[]>& buffer : module) {
      if (buffer) std::fill_n(buffer.get(), bufferFrames, 0.0f);
    }
  }
  std::fill_n(delayMemory.get(), kDelayMemoryFrames, 0.0f);
}

}  // namespace lumo
