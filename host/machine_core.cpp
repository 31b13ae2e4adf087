// The core's construction and destruction, the audio-block wrapper under the one lock, playback preparation and
// the follow-ups of a program change or a chunk load.
#include "host/machine_core.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>

#include "engine/numeric.h"

namespace lumo {

namespace {

// Some settings are unstable (a resonance fed back through itself grows without bound) and overflow after a while.
// The host gets silence in place of infinities and NaN, which would spread through its mix.
bool isNonNumber(float x) {
  return (std::bit_cast<std::uint32_t>(x) & 0x7F800000u) == 0x7F800000u;
}

// x - x is zero, all bits clear, where x is a number, and NaN where it is infinite or NaN. An integer OR of those bits
// needs no order, so the compiler collects them in vector lanes, both channels in one pass.
bool anyNonNumber(const float* left, const float* right, std::int32_t count) {
  std::uint32_t bits = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    bits |= std::bit_cast<std::uint32_t>(left[i] - left[i]) | std::bit_cast<std::uint32_t>(right[i] - right[i]);
  }
  return bits != 0;
}

void silenceNonNumbers(float* samples, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (isNonNumber(samples[i])) samples[i] = 0.0f;
  }
}

}  // namespace

MachineCore::MachineCore(HostLink& host) : host(host) {
  bankTable = std::make_unique<ProgramCollection[]>(1);
  bank = std::make_unique<ProgramRecord[]>(kPrograms);
  fillBank();

  initChunkHeader();
  chunkBuffer = std::make_unique<std::uint8_t[]>(kBankChunkSize);

  state = std::make_unique<EngineState>();

  engineOptionWord = kEngineOptionWord;
  integerSampleRate = truncToInt32(sampleRateInUse());
  engineBlockSize = host.hostBlockSize();

  // Starting from the last slot makes selecting slot 0 a change, so it is fully prepared.
  currentIndex.store(kPrograms - 1, std::memory_order_relaxed);
  current.store(&bank[kPrograms - 1], std::memory_order_relaxed);
  selectProgram(0);
  updateLatency();
  updateTail();

  setLearnMode(false);
  random.seedFromClock();

  createEngine();
}

MachineCore::~MachineCore() {
  engine.reset();
  bankTable.reset();
  bank.reset();
  chunkBuffer.reset();
  state.reset();
}

void MachineCore::createEngine() {
  if (!engine) {
    // Without its memory the plug-in still answers the host; blocks then only apply pending sliders.
    try {
      engine = std::make_unique<ModularEngine>(state.get());
    } catch (const std::bad_alloc&) {
      engine.reset();
    }
  }
  if (engine) engine->program = currentRecord();
  sizeDelayMemory();
  preparePlayback();
}

void MachineCore::preparePlayback() {
  engineBlockSize = host.hostBlockSize();
  adaptBlockSize();
  if (engine) engine->clear();
  resetRunningState();
  rescaleToSampleRate(*currentRecord());
  engineBlockSize = host.hostBlockSize();
  updateLatency();
  updateTail();
}

void MachineCore::adaptBlockSize() {
  if (engine && engine->setBlockSize(host.hostBlockSize())) engine->clear();
}

void MachineCore::resume() {
  preparePlayback();
}

float MachineCore::sampleRateInUse() const {
  const float rate = host.hostSampleRate();
  return rate > 0.0f ? rate : kFallbackSampleRate;
}

void MachineCore::process(float** inputs, float** outputs, std::int32_t sampleFrames, bool replacing) {
  processUnderLock(inputs, outputs, sampleFrames, replacing);
  updateLatencyAfterSliders();
}

void MachineCore::processUnderLock(float** inputs, float** outputs, std::int32_t sampleFrames, bool replacing) {
  std::lock_guard<std::mutex> guard(engineLock);
  applyPendingSliders();
  if (!engine || engine->bufferFrames <= 0) return;
  const float rate = sampleRateInUse();
  // A host may send more frames than it announced; the engine's buffers take at most bufferFrames at a time.
  for (std::int32_t done = 0; done < sampleFrames;) {
    const std::int32_t frames = std::min(sampleFrames - done, engine->bufferFrames);
    float* in[2] = {inputs[0] + done, inputs[1] + done};
    float* out[2] = {outputs[0] + done, outputs[1] + done};
    engine->process(in, out, 2, static_cast<std::uint32_t>(frames), rate, replacing);
    if (anyNonNumber(out[0], out[1], frames)) {
      for (float* channel : out) silenceNonNumbers(channel, frames);
    }
    done += frames;
  }
}

void MachineCore::afterProgramChange() {
  updateLatency();
  updateTail();
  refreshHostDisplay();
  if (EditorLink* editor = editorLink()) editor->refreshAll();
}

void MachineCore::afterChunkLoad() {
  updateLatency();
  updateTail();
  if (EditorLink* editor = editorLink()) editor->refreshAll();
}

void MachineCore::refreshHostDisplay() {
  host.refreshDisplay();
}

}  // namespace lumo
