// lumo-program-render: renders every program of a VST 2 plug-in over the fixed test signal of program_renders.h into
// raw files, or compares its own renders with such files. The Windows DLLs' renders, made under Wine, are compared
// this way with the Linux library's.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/windows/program_renders.h"

namespace {

// The tolerance and exit statuses promised here are kept by kTolerance and by main's return
// values, so they have to change together.
constexpr const char* kHelp = R"(Usage: lumo-program-render PLUGIN FOLDER
       lumo-program-render --compare PLUGIN FOLDER

Renders every program of the VST 2 plug-in PLUGIN over a fixed stereo test signal (44100 Hz, blocks of 512) into
FOLDER/program-NN.f32, raw 32-bit floats, left and right interleaved, in the byte order of the machine. With
--compare, renders them again and compares them with the files in FOLDER instead: every sample must be finite and
within 1e-5 of the file's.

Options:
  --compare   compare with the files in FOLDER instead of writing them
  -h, --help  print this text

Exit status: 0 success (all renders match); 1 the plug-in or a file failed, or a render differs; 2 usage error.
)";

// Absolute, not scaled to the program's level: a difference of 0.00002 fails whether the peak is
// 1.0 or 0.001.
constexpr double kTolerance = 1e-5;

// Programs count from zero and are padded to two digits: 7 gives "/program-07.f32", 100 gives
// "/program-100.f32".
std::string fileOf(const std::string& folder, std::size_t program) {
  char name[48];
  std::snprintf(name, sizeof name, "/program-%02zu.f32", program);
  return folder + name;
}

// Replaces an existing file but does not create the folder; if the file cannot be opened, the
// stream is already failed, the write does nothing and the result is false.
bool write(const std::string& path, const std::vector<float>& samples) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
  return static_cast<bool>(file);
}

// Opens at the end so that tellg gives the size in bytes. Division by 4 drops an incomplete last
// sample: 10 bytes yield 2 samples. An empty file reads successfully as no samples, and compare
// then reports the count.
bool read(const std::string& path, std::vector<float>& samples) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return false;
  samples.resize(static_cast<std::size_t>(file.tellg()) / 4);
  file.seekg(0);
  file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
  return static_cast<bool>(file);
}

// One line per program; false when the render differs from the file's beyond the tolerance.
bool compare(std::size_t program, const lumo::test::ProgramRender& render, const std::vector<float>& expected) {
  // Must come first, because the loop below indexes both vectors by the file's count.
  if (expected.size() != render.samples.size()) {
    std::printf("program %2zu %-24s DIFFERS: %zu samples in the file, %zu rendered\n", program, render.name.c_str(),
                expected.size(), render.samples.size());
    return false;
  }
  double largest = 0.0, peak = 0.0;
  bool finite = true;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Tracked apart from the difference because fmax ignores a NaN: with one NaN sample and all
    // others equal, largest would stay 0 and the render would seem to match.
    finite = finite && std::isfinite(render.samples[i]) && std::isfinite(expected[i]);
    largest = std::fmax(largest, std::fabs(static_cast<double>(render.samples[i]) - expected[i]));
    peak = std::fmax(peak, std::fabs(static_cast<double>(expected[i])));
  }
  const bool same = finite && largest <= kTolerance;
  std::printf("program %2zu %-24s peak %.3f, largest difference %.2e%s\n", program, render.name.c_str(), peak,
              largest, same ? "" : finite ? "  DIFFERS" : "  NOT FINITE");
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  bool comparing = false;
  std::vector<std::string> paths;
  for (std::string_view arg : args) {
    if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--compare") {
      comparing = true;
    } else if (arg.starts_with("-")) {
      // A string_view need not end in a null character, so its length is passed along. A path that
      // begins with a dash lands here too and has to be given as "./-name".
      std::fprintf(stderr, "lumo-program-render: unknown option %.*s (see --help)\n", static_cast<int>(arg.size()),
                   arg.data());
      return 2;
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.size() != 2) {
    std::fputs("lumo-program-render: give the plug-in and the folder (see --help)\n", stderr);
    return 2;
  }
  const std::string& plugin = paths[0];
  const std::string& folder = paths[1];
  std::string error;
  // All programs are rendered before any file is opened, so a plug-in that yields no renders
  // leaves the folder untouched.
  const std::vector<lumo::test::ProgramRender> renders = lumo::test::renderPrograms(plugin, error);
  if (renders.empty()) {
    std::fprintf(stderr, "lumo-program-render: %s\n", error.empty() ? "the plug-in has no programs" : error.c_str());
    return 1;
  }
  int failed = 0;
  for (std::size_t program = 0; program < renders.size(); ++program) {
    const std::string path = fileOf(folder, program);
    if (!comparing) {
      // Stops at the first failure; files of earlier programs stay in the folder.
      if (!write(path, renders[program].samples)) {
        std::fprintf(stderr, "lumo-program-render: cannot write %s\n", path.c_str());
        return 1;
      }
      std::printf("program %2zu %-24s written to %s\n", program, renders[program].name.c_str(), path.c_str());
      continue;
    }
    std::vector<float> expected;
    // An unreadable file ends the run without the summary, whereas a differing render is only
    // counted, so that the remaining programs are still reported.
    if (!read(path, expected)) {
      std::fprintf(stderr, "lumo-program-render: cannot read %s\n", path.c_str());
      return 1;
    }
    if (!compare(program, renders[program], expected)) ++failed;
  }
  if (comparing) std::printf("%d of %zu programs differ\n", failed, renders.size());
  // When writing, failed stays 0, so reaching this point means success.
  return failed == 0 ? 0 : 1;
}
