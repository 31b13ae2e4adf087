// The robustness battery's common parts: iteration counts that slow (sanitizer) builds scale down, the test signals,
// and one open instance of the built plug-in driven through its AEffect record with buffers for any block size.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "tests/support/case_scale.h"
#include "tests/support/plugin_under_test.h"
#include "vst/vst2_abi.h"

namespace lumo::robust {

constexpr int kFactoryPrograms = 21;
constexpr vst::Int32 kLargestBlock = 8192;
// Room for a host block well beyond the largest size a host announces.
constexpr vst::Int32 kBufferFrames = 3 * kLargestBlock;

using test::scaledCount;

enum class Signal {
  Silence,
  Noise,
  DcUp,
  DcDown,
  Impulses,
  NotANumber,
  PlusInfinity,
  MinusInfinity,
  NoiseWithNaN,
};
const char* signalName(Signal signal);
bool isFinite(Signal signal);

// Every parameter value a host might send: on the scale, at its ends and beyond them, and non-numbers.
float hostValue(std::mt19937& random);

// Index of the first output sample (channel 0, then channel 1) among the first `frames` that is not finite; -1 when
// all are.
long firstNonFinite(test::StereoBuffers& buffers, vst::Int32 frames);

// From now on the process looks like a host without a display (a scanner on a server): on Linux, no X display to
// open a real window on. A Windows process always has its desktop.
void forgetDisplay();

// A big-endian field of a chunk.
std::int32_t chunkField(const std::vector<std::uint8_t>& chunk, std::size_t offset);

class Session {
 public:
  explicit Session(std::uint32_t seed = 1);

  test::PluginUnderTest& plugin() { return instance; }
  vst::AEffect* effect() const { return instance.effect(); }
  test::StereoBuffers& buffers() { return io; }
  std::mt19937& random() { return generator; }

  // Host rate and announced block size, then suspend and resume, as a host prepares playback.
  void start(float rate, vst::Int32 blockSize);
  void selectProgram(vst::Int32 program);
  // Writes `frames` samples of `signal` into both inputs.
  void fill(vst::Int32 frames, Signal signal);
  // One host block of `signal`; true when every output sample came out finite.
  bool block(vst::Int32 frames, Signal signal, bool replacing = true);
  // One host block of whatever the inputs hold, into zeroed outputs.
  void run(vst::Int32 frames, bool replacing = true);
  std::vector<std::uint8_t> chunk(bool isPreset);
  bool load(std::vector<std::uint8_t> chunk, bool isPreset);

 private:
  test::PluginUnderTest instance;
  test::StereoBuffers io{kBufferFrames};
  std::mt19937 generator;
};

}  // namespace lumo::robust
