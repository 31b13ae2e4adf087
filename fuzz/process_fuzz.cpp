// The process loop on arbitrary programs: a factory program with arbitrary bytes XORed over it (all-zero bytes give
// the factory program itself, and any record is reachable), prepared at an arbitrary positive sample rate for an
// announced block size of 1 to 8192 frames, then up to four blocks of up to that size with arbitrary input. Nothing
// may be read or written outside the engine's memory, the host buffers or the record, nothing may be undefined, and
// the engine (through the block-wise schedule wherever it takes the program) must give the samples of a second engine
// that runs the sample loop alone, bit for bit.
//
// Input: bytes 0-1 announced block size, 2-5 sample rate (a float, or an index into common rates), 6 flags (rate
// mode, replacing, input kind, block count), 7 factory program, 8-15 four block sizes, 16-2263 the XOR over the
// record, then raw input samples.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/loop/process_block.h"
#include "engine/modular_engine.h"
#include "engine/numeric.h"
#include "engine/program_preparation.h"
#include "engine/program_record.h"
#include "factory/factory_bank.h"

namespace {

constexpr std::size_t kHeader = 16;
constexpr std::int32_t kLargestBlock = 8192;
constexpr std::uint16_t kOptionWord = 0x0300;
constexpr float kCommonRates[] = {8000.0f, 11025.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 384000.0f};

void require(bool condition) {
  if (!condition) std::abort();
}

std::uint16_t u16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

const lumo::ProgramRecord& factoryProgram(int index) {
  static const std::unique_ptr<lumo::ProgramRecord[]> bank = [] {
    auto programs = std::make_unique<lumo::ProgramRecord[]>(lumo::kPrograms);
    lumo::buildFactoryBank(programs.get(), 0);
    return programs;
  }();
  return bank[index % lumo::kPrograms];
}

// The rate the host adapter passes on: any positive float, since anything else becomes 44100 there.
float sampleRate(const std::uint8_t* data) {
  const std::uint8_t mode = data[6] & 0x3;
  if (mode != 0) return kCommonRates[data[2] % std::size(kCommonRates)];
  float rate;
  std::memcpy(&rate, data + 2, sizeof rate);
  return rate > 0.0f ? rate : 44100.0f;
}

// A pitch tracker may analyse on every sample, each analysis comparing a window of up to half the block against as
// many lags, so a record full of trackers costs seconds per long block under instrumentation. Blocks of such records
// are halved until their worst case fits this budget (in difference terms); records without trackers keep their
// sizes.
constexpr double kWorkBudget = 4e6;

int trackerChannels(const lumo::ProgramRecord& record) {
  int count = 0;
  for (int m = 0; m < lumo::kModules; ++m) {
    if (record.active[m] != 0 && record.procType[m] == lumo::proc::PitchTracker) count += lumo::kChannels;
  }
  return count;
}

std::uint32_t affordableFrames(std::uint32_t frames, float rate, int trackers) {
  const auto worstCase = [&](std::uint32_t n) {
    const double window = std::min(static_cast<double>(lumo::truncToInt32(rate * 0.025)), n / 2.0);
    const double comparisons = (window / 4.0 + 1.0) * (window / 4.0 + 1.0) + 15.0 * (window + 1.0);
    return n * (1.0 + trackers * comparisons);
  };
  while (frames > 1 && worstCase(frames) > kWorkBudget) frames /= 2;
  return frames;
}

float inputSample(int kind, std::size_t t, const std::uint8_t* raw, std::size_t rawSize, std::uint32_t& noise) {
  switch (kind) {
    case 0:
      return 0.0f;
    case 1:
      return 1.0f;
    case 2:
      return t % 100 == 0 ? 1.0f : 0.0f;
    case 3:
      return std::numeric_limits<float>::quiet_NaN();
    case 4:
      return std::numeric_limits<float>::infinity();
    case 5:
      if (rawSize >= sizeof(float)) {
        float x;
        std::memcpy(&x, raw + (t * sizeof(float)) % (rawSize - rawSize % sizeof(float)), sizeof x);
        return x;
      }
      [[fallthrough]];
    default:
      noise = noise * 1664525u + 1013904223u;
      return static_cast<float>(static_cast<std::int32_t>(noise)) * 4.656613e-10f;
  }
}

// Bit for bit, but any NaN matches any NaN: the language leaves a NaN's sign and payload to the compiler, which may
// swap the operands of an addition in either loop.
bool sameSamples(const std::vector<float>& a, const std::vector<float>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i]) &&
        !(std::isnan(a[i]) && std::isnan(b[i])))
      return false;
  }
  return true;
}

// An engine with its own copy of the record and its own running state, prepared as the plug-in prepares it.
struct Rig {
  Rig(const lumo::ProgramRecord& program, std::int32_t announced, float rate)
      : record(program), state(std::make_unique<lumo::EngineState>()), engine(state.get()) {
    engine.program = &record;
    engine.setBlockSize(announced);
    require(engine.bufferFrames == announced);
    engine.clear();
    std::int32_t integerRate = 0;
    lumo::prepareRecord(record, state.get(), &engine, kOptionWord, rate, integerRate, announced);
  }

  lumo::ProgramRecord record;
  std::unique_ptr<lumo::EngineState> state;
  lumo::ModularEngine engine;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  const std::int32_t announced = 1 + u16(data) % kLargestBlock;
  const float rate = sampleRate(data);
  const bool replacing = (data[6] & 0x4) != 0;
  const int kind = (data[6] >> 3) & 0x7;
  const int blocks = 1 + (data[6] >> 6);

  lumo::ProgramRecord record = factoryProgram(data[7]);
  auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
  const std::size_t patched = std::min(size - kHeader, lumo::kRecordSize);
  for (std::size_t i = 0; i < patched; ++i) bytes[i] ^= data[kHeader + i];
  const std::uint8_t* raw = data + kHeader + patched;
  const std::size_t rawSize = size - kHeader - patched;

  // Fresh engines and states each time, so every run depends on its input alone.
  const auto played = std::make_unique<Rig>(record, announced, rate);
  const auto reference = std::make_unique<Rig>(record, announced, rate);

  const int trackers = trackerChannels(played->record);
  std::uint32_t noise = 1;
  std::size_t t = 0;
  for (int b = 0; b < blocks; ++b) {
    const std::uint32_t frames =
        affordableFrames(static_cast<std::uint32_t>(1 + u16(data + 8 + 2 * b) % announced), rate, trackers);
    // Exactly the block's length, so a sample past it is an overflow the sanitizer reports. In adding mode the
    // outputs start from the input.
    std::vector<float> in[2] = {std::vector<float>(frames), std::vector<float>(frames)};
    for (std::uint32_t i = 0; i < frames; ++i, ++t) {
      in[0][i] = inputSample(kind, t, raw, rawSize, noise);
      in[1][i] = inputSample(kind, t + 7, raw, rawSize, noise);
    }
    std::vector<float> referenceIn[2] = {in[0], in[1]};
    std::vector<float> out[2] = {in[1], in[0]};
    std::vector<float> referenceOut[2] = {in[1], in[0]};
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    played->engine.process(inputs, outputs, 2, frames, rate, replacing);
    float* referenceInputs[2] = {referenceIn[0].data(), referenceIn[1].data()};
    float* referenceOutputs[2] = {referenceOut[0].data(), referenceOut[1].data()};
    lumo::loop::processBlock(reference->engine, referenceInputs, referenceOutputs, frames, rate, replacing);
    for (int c = 0; c < 2; ++c) require(sameSamples(out[c], referenceOut[c]) && sameSamples(in[c], referenceIn[c]));
    // Every delay-line access starts from the write position.
    const lumo::ModularEngine& engine = played->engine;
    require(engine.lineLength > 0 && played->state->writeIndex >= 0 && played->state->writeIndex < engine.lineLength);
  }
  return 0;
}
