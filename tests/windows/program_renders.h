// Every program of a VST 2 plug-in rendered over one fixed stereo signal, the same wherever it is built: the samples
// that the Windows DLLs, run under Wine, are compared with the Linux library by.
#pragma once

#include <string>
#include <vector>

namespace lumo::test {

constexpr float kSampleRate = 44100.0f;
constexpr int kBlockFrames = 512;

struct ProgramRender {
  std::string name;
  std::vector<float> samples;  // interleaved left, right
  double processSeconds = 0.0;  // spent in processReplacing, its calls timed 16 at a time
};

// Two seconds of plucked strings on the left and a buzzing tone with noise on the right, then a second of silence
// for the tails; made of arithmetic alone, so no maths library changes it. Interleaved left, right.
std::vector<float> testSignal();

// Each program of the plug-in at `path` in a fresh instance, fed testSignal() in blocks of kBlockFrames. Empty with
// a message in `error` when the library does not load or refuses.
std::vector<ProgramRender> renderPrograms(const std::string& path, std::string& error);

}  // namespace lumo::test
