/*
 * Drives one plug-in instance the way a host does and supplies the test signals and checks for it.
 * A session is prepared with start, after which block fills the input, renders it and reports
 * whether the output is finite. All noise comes from the session's one seeded generator, so equal
 * seeds and equal calls give equal input. State travels as byte chunks that chunk copies out and
 * load hands back, and chunkField reads header numbers from them.
 */
#include "tests/robustness/robustness_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace lumo::robust {

void forgetDisplay() {
#if !defined(_WIN32)
  // This changes the environment of the whole process, so later tests in it have no display
  // either. Call it before other threads start, as unsetenv is not thread-safe.
  unsetenv("DISPLAY");
#endif
}

const char* signalName(Signal signal) {
  switch (signal) {
    case Signal::Silence:
      return "silence";
    case Signal::Noise:
      return "full-scale noise";
    case Signal::DcUp:
      return "DC +1";
    case Signal::DcDown:
      return "DC -1";
    case Signal::Impulses:
      return "impulses";
    case Signal::NotANumber:
      return "NaN";
    case Signal::PlusInfinity:
      return "+infinity";
    case Signal::MinusInfinity:
      return "-infinity";
    case Signal::NoiseWithNaN:
      return "noise with NaN";
  }
  return "?";
}

bool isFinite(Signal signal) {
  return signal != Signal::NotANumber && signal != Signal::PlusInfinity && signal != Signal::MinusInfinity &&
         signal != Signal::NoiseWithNaN;
}

float hostValue(std::mt19937& random) {
  constexpr float kSpecial[] = {0.0f,
                                1.0f,
                                -0.5f,
                                1.5f,
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()};
  std::uniform_real_distribution<float> scale(0.0f, 1.0f);
  // One call in eight or so returns a special value; the others return a value from 0 up to but
  // not including 1.
  if (random() % 8 != 0) return scale(random);
  return kSpecial[random() % std::size(kSpecial)];
}

long firstNonFinite(test::StereoBuffers& buffers, vst::Int32 frames) {
  frames = std::max(frames, 0);
  for (int c = 0; c < 2; ++c) {
    const auto& out = buffers.output(c);
    const auto bad = std::find_if(out.begin(), out.begin() + frames, [](float x) { return !std::isfinite(x); });
    // The result counts through both channels in turn: with 100 frames, sample 5 of the second
    // channel gives 100 + 5 = 105. A negative frame count was raised to 0 above and so yields -1.
    if (bad != out.begin() + frames) return static_cast<long>(c) * frames + (bad - out.begin());
  }
  return -1;
}

std::int32_t chunkField(const std::vector<std::uint8_t>& chunk, std::size_t offset) {
  std::uint32_t value = 0;
  // The most significant byte comes first: 0, 0, 0, 44 reads as 44. A chunk that is too short
  // makes at() throw.
  for (std::size_t b = 0; b < 4; ++b) value = (value << 8) | chunk.at(offset + b);
  return static_cast<std::int32_t>(value);
}

Session::Session(std::uint32_t seed) : generator(seed) {}

void Session::start(float rate, vst::Int32 blockSize) {
  instance.dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
  instance.dispatch(vst::effSetBlockSize, 0, blockSize);
  // Suspend, then resume, after the rate and size are set, so an instance that was already running
  // restarts with the new values.
  instance.dispatch(vst::effMainsChanged, 0, 0);
  instance.dispatch(vst::effMainsChanged, 0, 1);
}

void Session::selectProgram(vst::Int32 program) {
  instance.dispatch(vst::effSetProgram, 0, program);
}

bool Session::block(vst::Int32 frames, Signal signal, bool replacing) {
  fill(frames, signal);
  run(frames, replacing);
  return firstNonFinite(io, frames) < 0;
}

void Session::fill(vst::Int32 frames, Signal signal) {
  std::uniform_real_distribution<float> full(-1.0f, 1.0f);
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  for (int c = 0; c < 2; ++c) {
    auto& in = io.input(c);
    for (vst::Int32 t = 0; t < frames; ++t) {
      float x = 0.0f;
      switch (signal) {
        case Signal::Silence:
          break;
        case Signal::Noise:
          x = full(generator);
          break;
        case Signal::DcUp:
          x = 1.0f;
          break;
        case Signal::DcDown:
          x = -1.0f;
          break;
        case Signal::Impulses:
          // t restarts with each block, so every non-empty block begins with an impulse; 5000
          // frames hold five per channel.
          x = t % 1000 == 0 ? 1.0f : 0.0f;
          break;
        case Signal::NotANumber:
          x = kNaN;
          break;
        case Signal::PlusInfinity:
          x = kInfinity;
          break;
        case Signal::MinusInfinity:
          x = -kInfinity;
          break;
        case Signal::NoiseWithNaN:
          // NaN falls on samples 0, 97, 194 and so on, and those samples draw nothing from the
          // generator.
          x = t % 97 == 0 ? kNaN : full(generator);
          break;
      }
      in[t] = x;
    }
  }
}

void Session::run(vst::Int32 frames, bool replacing) {
  // process adds to the output, so it must start from zero. The frame count itself is passed on
  // unchanged, even when it is 0 or negative.
  for (int c = 0; c < 2; ++c) std::fill_n(io.output(c).begin(), std::max(frames, 0), 0.0f);
  if (replacing) {
    instance.processReplacing(io.inputs(), io.outputs(), frames);
  } else {
    instance.process(io.inputs(), io.outputs(), frames);
  }
}

std::vector<std::uint8_t> Session::chunk(bool isPreset) {
  void* data = nullptr;
  const vst::IntPtr size = instance.dispatch(vst::effGetChunk, isPreset ? 1 : 0, 0, &data);
  // The bytes belong to the plug-in, so they are copied before another call can change them. An
  // empty vector means that it gave none.
  if (data == nullptr || size <= 0) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return {bytes, bytes + size};
}

bool Session::load(std::vector<std::uint8_t> chunk, bool isPreset) {
  return instance.dispatch(vst::effSetChunk, isPreset ? 1 : 0, static_cast<vst::IntPtr>(chunk.size()), chunk.data()) ==
         1;
}

}  // namespace lumo::robust
