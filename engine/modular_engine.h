// The engine object (memory that processing needs) and the running state of the current program.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/noise_generator.h"
#include "engine/program_record.h"

namespace lumo {

constexpr int kDelayMemoryFrames = 131072;
// Lags reach trackWindow - 1 at most, and trackWindow is 25 ms of the rate, so the scratch covers 384 kHz; the
// per-block bounds clamp the lags to it at any higher rate.
constexpr int kMaxSupportedSampleRate = 384000;
constexpr int kLagScratchSize = kMaxSupportedSampleRate / 40 + 1;
// The pitch tracker's copy of the history one analysis reads (window plus lags, at the highest supported rate), with
// room for a second copy split by position modulo four.
constexpr int kTrackHistoryFrames = 2 * kLagScratchSize;
constexpr int kTrackScratchSize = 2 * kTrackHistoryFrames + 64;

// Running state of the current program, owned by the plug-in and lent to the engine; arrays are [module][channel].
struct EngineState {
  std::int16_t clearRequest;
  float delayTimeMod[kModules][kChannels];
  float audioIn[kModules][kChannels];
  float outBus[kChannels];
  float ampGain[kModules][kChannels];
  std::int32_t writeIndex;
  float periodDelay[kModules][kChannels];
  std::int16_t lineFilled[kModules][kChannels];
  float envelope[kModules][kChannels];
  float filterFreqMod[kModules][kChannels];
  float filterFreqTracked[kModules][kChannels];
  float filterQMod[kModules][kChannels];
  float oscFreqMod[kModules][kChannels];
  float amountMod[kModules][kChannels][kSendSlots];
  std::int16_t hasDelayTimeMod[kModules][kChannels];
  std::int16_t hasPeriodDelay[kModules][kChannels];
  std::int16_t hasAudioIn[kModules][kChannels];
  std::int16_t hasAmountMod[kModules][kChannels][kSendSlots];
  float busCount[kChannels];
  float busNorm[kChannels];
  std::int16_t panCount[kModules][kChannels];
  std::int16_t hasExponentMod[kModules][kChannels];
  float panMod[kModules][kChannels];
  float shapeMod[kModules][kChannels];
  float oscFreqTracked[kModules][kChannels];
  float exponentMod[kModules][kChannels];
  float heldSample[kModules][kChannels];
  float countdown[kModules][kChannels];
  std::int32_t lagHistory5[5][kModules][kChannels];
  std::int32_t lagHistory3[3][kModules][kChannels];
  std::int32_t lagSmooth[3][kModules][kChannels];
  double filterMem[kModules][2][kChannels];  // [module][age][channel]: age 0 = y[n-1], age 1 = y[n-2]
};

// Constants of the block being processed, computed once at block start.
struct BlockConstants {
  float sampleRate;
  float invSr;
  float twoOverSr;
  float phaseStep;
  std::uint32_t frames;
  std::uint32_t sampleIndex;  // index of the sample being evaluated within the block
};

// How the current block evaluates a module's processor (set by the block's preparation).
enum class ModuleMode : std::int32_t {
  SampleBySample,
  SendTarget,  // sample by sample because another module sends to it
  BlockWise,   // over the whole block, before the samples
};

// Working memory of the block-wise schedule (schedule/scratch.h).
struct ScheduleScratch;

namespace loop {
// The routing's per-block setup kept from block to block (loop/block_setup.h).
struct RoutingSetup;
}  // namespace loop

class ModularEngine {
 public:
  // Throws std::bad_alloc when the delay memory or the scratch cannot be allocated; whatever was allocated is
  // released, so construction fails as a whole and the host adapter keeps no engine.
  explicit ModularEngine(EngineState* state);
  ~ModularEngine();
  ModularEngine(const ModularEngine&) = delete;
  ModularEngine& operator=(const ModularEngine&) = delete;

  // True when the block buffers had to be reallocated (the caller then clears). On allocation failure the engine
  // keeps no buffers (bufferFrames 0) and processes nothing until a later size change succeeds.
  bool setBlockSize(std::int32_t frames);
  void clear();

  // Renders one block; frames must not exceed bufferFrames (the host adapter splits longer host blocks). A longer
  // block, or one without a program attached, is refused without touching the buffers.
  void process(float* const* inputs, float* const* outputs, std::int32_t channels, std::uint32_t frames,
               float sampleRate, bool replacing);

  std::unique_ptr<float[]> delayMemory;
  std::unique_ptr<float[]> lagScratch;
  std::unique_ptr<float[]> blockBuffers[kModules][kChannels];
  const float* hostInputs[kChannels] = {};  // the host's input buffers of the block in process
  ModuleMode moduleMode[kModules] = {};
  float envelopeNorm[kModules] = {};
  std::int32_t bufferFrames = 0;
  std::int32_t lineLength = 1;
  std::int32_t lagLow[kModules] = {};
  std::int32_t lagHigh[kModules] = {};
  float lastOscFreq = 0.0f;
  std::int32_t lineMask = 0;
  float* lineStart[kModules][kChannels] = {};
  float inputNorm[kModules] = {};
  double coefA1[kModules][kChannels] = {};
  double coefA2[kModules][kChannels] = {};
  double coefB[kModules][kChannels] = {};
  double coefG[kModules][kChannels] = {};
  std::int32_t coefCountdown[kModules][kChannels] = {};
  std::int32_t trackWindow = 0;
  ProgramRecord* program = nullptr;
  EngineState* state = nullptr;
  std::int32_t primed = 0;

  BlockConstants block = {};
  // The widest build of the block's processing that the processor runs (schedule/builds.h), found once.
  void (*const processWidest)(ModularEngine& engine, float* const* inputs, float* const* outputs, std::uint32_t frames,
                              float sampleRate, bool replacing);
  NoiseGenerator noise;
  std::unique_ptr<ScheduleScratch> scratch;
  std::unique_ptr<loop::RoutingSetup> routingSetup;
  std::unique_ptr<float[]> trackScratch;  // kTrackScratchSize floats for the pitch tracker's search
};

}  // namespace lumo
