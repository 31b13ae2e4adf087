/*
 * Synthesizes a fixed stereo signal and plays it through each program of a plug-in, collecting the
 * output and the time spent processing. renderPrograms opens the library, reads the program count
 * from a short-lived instance, then gives renderProgram a new instance per program, so no tail or
 * parameter carries over from one render to the next. Samples are interleaved at the edges and
 * split into two channel buffers for the plug-in. A failure to open or create anything gives an
 * empty list, even after some programs have rendered.
 */
#include "tests/windows/program_renders.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "vst/plugin_loader.h"

namespace lumo::test {
namespace {

constexpr int kSignalFrames = 2 * 44100;
constexpr int kTailFrames = 44100;

// A 64-bit linear congruential generator with a fixed start, so each new instance repeats the same
// sequence.
class Noise {
 public:
  float next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The upper 32 bits are used because the low bits of such a generator repeat after short
    // periods. Read as signed and divided by 2^31, they give -1 to 1.
    return static_cast<float>(static_cast<std::int32_t>(state >> 32)) * (1.0f / 2147483648.0f);
  }

 private:
  std::uint64_t state = 0x1F2E3D4CULL;
};

// The host callback given to the plug-in: it reports a version and answers 0 to any other request.
vst::IntPtr versionHost(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

ProgramRender renderProgram(const vst::HostedEffect& hosted, vst::Int32 program, const std::vector<float>& input) {
  // Rate, block size and program are set while processing is off; switching the mains on comes
  // last, so the plug-in starts with all three known.
  hosted.dispatch(vst::effSetSampleRate, 0, 0, nullptr, kSampleRate);
  hosted.dispatch(vst::effSetBlockSize, 0, kBlockFrames);
  hosted.dispatch(vst::effSetProgram, 0, program);
  hosted.dispatch(vst::effMainsChanged, 0, 1);
  ProgramRender render{hosted.text(vst::effGetProgramName), std::vector<float>(input.size())};
  // kTimedBlocks blocks at a time in buffers small enough to stay in the cache, as a host's are, and one clock
  // reading around them: a reading per block would cost Wine (about 70 ns against 20) a percent of a light
  // program's block.
  constexpr std::size_t kTimedBlocks = 16;
  constexpr std::size_t kStagedFrames = kTimedBlocks * kBlockFrames;
  std::vector<float> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    in[c].resize(kStagedFrames);
    out[c].resize(kStagedFrames);
  }
  const std::size_t frames = input.size() / 2;
  for (std::size_t first = 0; first < frames; first += kStagedFrames) {
    const std::size_t staged = std::min(kStagedFrames, frames - first);
    for (std::size_t i = 0; i < staged; ++i) {
      in[0][i] = input[2 * (first + i)];
      in[1][i] = input[2 * (first + i) + 1];
    }
    const auto before = std::chrono::steady_clock::now();
    for (std::size_t start = 0; start < staged; start += kBlockFrames) {
      float* inputs[2] = {in[0].data() + start, in[1].data() + start};
      float* outputs[2] = {out[0].data() + start, out[1].data() + start};
      // The final block may be short: 132300 frames are 16 stages of 8192 and a rest of 1228,
      // which goes in as 512, 512 and 204.
      const auto block = static_cast<vst::Int32>(std::min<std::size_t>(kBlockFrames, staged - start));
      hosted.effect()->processReplacing(hosted.effect(), inputs, outputs, block);
    }
    // Only the processing calls lie between the two clock readings; splitting and interleaving the
    // channels stay outside.
    render.processSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    for (std::size_t i = 0; i < staged; ++i) {
      render.samples[2 * (first + i)] = out[0][i];
      render.samples[2 * (first + i) + 1] = out[1][i];
    }
  }
  hosted.dispatch(vst::effMainsChanged, 0, 0);
  return render;
}

}  // namespace

std::vector<float> testSignal() {
  std::vector<float> signal(2 * static_cast<std::size_t>(kSignalFrames + kTailFrames), 0.0f);
  Noise noise;
  // A string every quarter second, its period in samples from a pentatonic-ish table.
  constexpr int kPeriods[] = {200, 168, 150, 126, 100, 112, 134, 178};
  std::vector<float> string;
  std::size_t at = 0;
  float sawPhase = 0.0f, smoothed = 0.0f, tone = 0.0f;
  for (int i = 0; i < kSignalFrames; ++i) {
    if (i % 11025 == 0) {
      string.resize(static_cast<std::size_t>(kPeriods[(i / 11025) % 8]));
      // Refilling the ring with noise plucks the string anew. A period of 200 samples sounds at
      // about 220 Hz.
      for (float& s : string) s = 0.6f * noise.next();
      at = 0;
    }
    const std::size_t next = (at + 1) % string.size();
    const float pluck = string[at];
    // Averaging neighbours dulls the tone on each pass round the ring, and 0.498 instead of 0.5
    // also takes 0.4 percent off the level, so the string dies away.
    string[at] = 0.498f * (string[at] + string[next]);
    at = next;
    // A sawtooth through two low-pass poles, its pitch stepping every half second, silent in its last quarter second.
    sawPhase += 0.004f * static_cast<float>(1 + (i / 22050) % 4);
    // The phase runs from -1 to 1; at a step of 0.004 a cycle takes 500 samples, about 88 Hz.
    if (sawPhase >= 1.0f) sawPhase -= 2.0f;
    const bool sounding = i < kSignalFrames - 11025;
    smoothed += 0.15f * ((sounding ? 0.5f * sawPhase : 0.0f) - smoothed);
    tone += 0.15f * (smoothed - tone);
    signal[2 * static_cast<std::size_t>(i)] = pluck;
    signal[2 * static_cast<std::size_t>(i) + 1] = tone;
  }
  return signal;
}

std::vector<ProgramRender> renderPrograms(const std::string& path, std::string& error) {
  auto library = vst::PluginLibrary::open(path, error);
  if (!library) return {};
  auto probe = vst::HostedEffect::create(*library, versionHost, error);
  if (!probe) return {};
  const vst::Int32 programs = probe->effect()->numPrograms;
  // Released before rendering starts, so at most one instance is alive at a time.
  probe.reset();
  const std::vector<float> input = testSignal();
  std::vector<ProgramRender> renders;
  for (vst::Int32 program = 0; program < programs; ++program) {
    auto hosted = vst::HostedEffect::create(*library, versionHost, error);
    if (!hosted) return {};
    renders.push_back(renderProgram(*hosted, program, input));
  }
  return renders;
}

}  // namespace lumo::test
