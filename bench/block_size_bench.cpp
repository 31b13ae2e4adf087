// Every factory program's real-time factor inside the plug-in (seconds of audio per second spent in its process
// calls) at host blocks of 32, 64, 512 and 4096 frames, the ratio of the 32-frame factor to the 4096-frame one, and
// the time of the first 32-frame block after the program is selected.
// The built ZorvexLumo.so is driven through its binary interface, as a host drives it. The rounds take every program
// and block size in turn, so that a machine whose speed drifts slows every cell alike; each cell is the median of
// its rounds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "vst/plugin_loader.h"
#include "vst/vst2_abi.h"

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr int kBlockSizes[] = {32, 64, 512, 4096};
constexpr int kBlockSizeCount = static_cast<int>(std::size(kBlockSizes));

void usage(std::FILE* out) {
  std::fprintf(out,
               "Usage: lumo-bench-block-sizes [--plugin PATH] [--seconds S] [--rounds N]\n"
               "\n"
               "Plays S seconds (default 10) of a stereo test signal at 44100 Hz through every program of the plug-in\n"
               "(default: the one this build made) at host blocks of 32, 64, 512 and 4096 frames, N rounds (default\n"
               "5), and prints each program's real-time factor inside the plug-in's process calls per block size\n"
               "(the median of the rounds), the ratio of the 32-frame factor to the 4096-frame one, and the\n"
               "microseconds of the first 32-frame block after the program is selected (the median of the rounds).\n"
               "\n"
               "Exit status: 0 done; 1 the plug-in cannot be loaded; 2 usage error.\n");
}

vst::IntPtr quietHost(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// A tone sweeping through a few octaves with noise under it, different on each channel.
std::vector<float> testSignal(int channel, std::size_t frames) {
  std::vector<float> signal(frames);
  std::uint32_t noise = 12345u + static_cast<std::uint32_t>(channel);
  double phase = 0.0;
  for (std::size_t t = 0; t < frames; ++t) {
    const double seconds = static_cast<double>(t) / kSampleRate;
    const double frequency = 110.0 * std::pow(2.0, 3.0 * (0.5 + 0.5 * std::sin(0.3 * seconds + channel)));
    phase += 2.0 * std::numbers::pi * frequency / kSampleRate;
    noise = noise * 1664525u + 1013904223u;
    const double hiss = static_cast<double>(static_cast<std::int32_t>(noise)) * 0x1p-31;
    signal[t] = static_cast<float>(0.6 * std::sin(phase) + 0.05 * hiss);
  }
  return signal;
}

struct Inside {
  double seconds;       // inside processReplacing for the whole signal
  double firstSeconds;  // of those, inside the first block
};

// The time spent inside processReplacing for the whole signal, played in blocks of `block` frames after the program
// is selected and the plug-in resumed.
Inside timeInside(const vst::HostedEffect& hosted, int program, int block, const std::vector<float> (&in)[2]) {
  vst::AEffect* effect = hosted.effect();
  hosted.dispatch(vst::effMainsChanged, 0, 0);
  hosted.dispatch(vst::effSetSampleRate, 0, 0, nullptr, kSampleRate);
  hosted.dispatch(vst::effSetBlockSize, 0, block);
  hosted.dispatch(vst::effSetProgram, 0, program);
  hosted.dispatch(vst::effMainsChanged, 0, 1);
  std::vector<float> input[2] = {std::vector<float>(block), std::vector<float>(block)};
  std::vector<float> output[2] = {std::vector<float>(block), std::vector<float>(block)};
  float* inputs[2] = {input[0].data(), input[1].data()};
  float* outputs[2] = {output[0].data(), output[1].data()};
  using Clock = std::chrono::steady_clock;
  Clock::duration inside{};
  Clock::duration first{};
  const std::size_t frames = in[0].size();
  for (std::size_t start = 0; start + static_cast<std::size_t>(block) <= frames; start += block) {
    // The plug-in biases its inputs in place, so each block starts from a fresh copy.
    for (int c = 0; c < 2; ++c)
      std::copy_n(in[c].begin() + static_cast<std::ptrdiff_t>(start), block, input[c].begin());
    const Clock::time_point before = Clock::now();
    effect->processReplacing(effect, inputs, outputs, block);
    const Clock::duration spent = Clock::now() - before;
    if (start == 0) first = spent;
    inside += spent;
  }
  return {std::chrono::duration<double>(inside).count(), std::chrono::duration<double>(first).count()};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

bool parsePositive(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && value > 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = LUMO_PLUGIN_PATH;
  double seconds = 10.0;
  double rounds = 5.0;
  for (int a = 1; a < argc; ++a) {
    const std::string argument = argv[a];
    const bool hasValue = a + 1 < argc;
    if (argument == "-h" || argument == "--help") {
      usage(stdout);
      return 0;
    }
    if (argument == "--plugin" && hasValue) {
      path = argv[++a];
    } else if (argument == "--seconds" && hasValue && parsePositive(argv[a + 1], seconds)) {
      ++a;
    } else if (argument == "--rounds" && hasValue && parsePositive(argv[a + 1], rounds) &&
               rounds == std::floor(rounds)) {
      ++a;
    } else {
      std::fprintf(stderr, "lumo-bench-block-sizes: bad argument %s (see --help)\n", argument.c_str());
      return 2;
    }
  }

  std::string error;
  const std::unique_ptr<vst::PluginLibrary> library = vst::PluginLibrary::open(path, error);
  std::unique_ptr<vst::HostedEffect> hosted;
  if (library) hosted = vst::HostedEffect::create(*library, quietHost, error);
  if (!hosted) {
    std::fprintf(stderr, "lumo-bench-block-sizes: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  const int programs = hosted->effect()->numPrograms;
  std::vector<std::string> names(static_cast<std::size_t>(programs));
  for (int p = 0; p < programs; ++p) names[p] = hosted->text(vst::effGetProgramNameIndexed, p);

  const auto frames = static_cast<std::size_t>(seconds * kSampleRate);
  const std::vector<float> in[2] = {testSignal(0, frames), testSignal(1, frames)};
  const int roundCount = static_cast<int>(rounds);
  // times[program][block size]: the seconds inside of each round; firstTimes[program]: those of the first block at
  // the smallest size.
  std::vector<std::vector<std::vector<double>>> times(static_cast<std::size_t>(programs),
                                                      std::vector<std::vector<double>>(kBlockSizeCount));
  std::vector<std::vector<double>> firstTimes(static_cast<std::size_t>(programs));
  const bool progress = isatty(STDERR_FILENO) != 0;
  for (int round = 0; round < roundCount; ++round) {
    for (int p = 0; p < programs; ++p) {
      if (progress)
        std::fprintf(stderr, "\rlumo-bench-block-sizes: round %d of %d, program %2d", round + 1, roundCount, p);
      for (int b = 0; b < kBlockSizeCount; ++b) {
        const Inside inside = timeInside(*hosted, p, kBlockSizes[b], in);
        times[p][b].push_back(inside.seconds);
        if (b == 0) firstTimes[p].push_back(inside.firstSeconds);
      }
    }
  }
  if (progress) std::fprintf(stderr, "\r%60s\r", "");

  const double played = static_cast<double>(frames) / kSampleRate;
  std::printf("real-time factor inside the plug-in, %.0f s stereo at 44100 Hz, median of %d rounds\n\n", played,
              roundCount);
  std::printf("%-30s", "program");
  for (const int block : kBlockSizes) std::printf(" %9d", block);
  std::printf(" %9s %11s\n", "32/4096", "first µs");
  for (int p = 0; p < programs; ++p) {
    double factor[kBlockSizeCount];
    for (int b = 0; b < kBlockSizeCount; ++b) {
      // The frames of whole blocks only: the last partial block is not played.
      const double blockFrames = kBlockSizes[b];
      const double audio = std::floor(static_cast<double>(frames) / blockFrames) * blockFrames / kSampleRate;
      factor[b] = audio / median(times[p][b]);
    }
    std::printf("%2d %-27s", p, names[p].c_str());
    for (const double f : factor) std::printf(" %9.0f", f);
    std::printf(" %9.2f %10.1f\n", factor[0] / factor[kBlockSizeCount - 1], 1e6 * median(firstTimes[p]));
  }
  return 0;
}
