// Hosts we did not write: Ardour's and Qtractor's VST 2 scanners each load the built plug-in in a process of their
// own and list what they found. Skipped where the host is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/plugin_under_test.h"

extern char** environ;

namespace lumo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kArdourLibraries = "/usr/lib/ardour7";
constexpr const char* kArdourScanner = "/usr/lib/ardour7/ardour-vst-scanner";
constexpr const char* kQtractorScanner = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan";
constexpr auto kScanLimit = std::chrono::seconds(60);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string readFile(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A directory of its own under the system's temporary directory, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (fs::temp_directory_path() / "lumo-scan-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) root = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }
  const fs::path& path() const { return root; }

 private:
  fs::path root;
};

struct Outcome {
  int status = -1;
  std::string output;
};

// Runs `program` with `arguments`, this process's environment with `overrides` put first and `input` as its
// standard input; stdout and stderr go to `log`. A run past the limit is killed and reported with status -1.
Outcome runWith(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& overrides, const fs::path& input, const fs::path& log) {
  std::vector<std::string> environment = overrides;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('='));
    bool overridden = false;
    for (const std::string& o : overrides) overridden = overridden || o.rfind(name + "=", 0) == 0;
    if (!overridden) environment.push_back(variable);
  }
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Outcome run;
  if (spawned != 0) return run;

  const std::optional<int> status = lumo::test::awaitExit(pid, kScanLimit);
  if (!status) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    run.output = readFile(log);
    return run;
  }
  run.status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  run.output = readFile(log);
  return run;
}

TEST(RealHosts, ArdourScannerFindsZorvexLumo) {
  if (access(kArdourScanner, X_OK) != 0) GTEST_SKIP() << "Ardour's VST 2 scanner is not installed";
  // The scanner itself is not built with the sanitizer runtime, so it cannot load a plug-in that is.
  if (kSanitized) GTEST_SKIP() << "sanitizer build";

  ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path().empty());
  const fs::path home = scratch.path() / "home";
  const fs::path cache = scratch.path() / "cache";
  fs::create_directories(home);
  fs::create_directories(cache);
  const Outcome run = runWith(
      kArdourScanner, {test::PluginUnderTest::path()},
      {"HOME=" + home.string(), "XDG_CACHE_HOME=" + cache.string(), std::string("LD_LIBRARY_PATH=") + kArdourLibraries},
      "/dev/null", scratch.path() / "scan.log");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Found Plugin:"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Zorvex Lumo"), std::string::npos) << run.output;

  // What the scanner learnt from the plug-in, as it keeps it for Ardour.
  std::string info;
  for (const auto& entry : fs::recursive_directory_iterator(cache)) {
    if (entry.path().extension() == ".v2i") info += readFile(entry.path());
  }
  ASSERT_FALSE(info.empty()) << "no scan result under " << cache << "\n" << run.output;
  const std::string id = "id=\"" + std::to_string(vst::fourCharCode("Zorv")) + "\"";
  for (const std::string& expected :
       {id, std::string("name=\"Zorvex Lumo\""), std::string("creator=\"Quendrel Audio, Inc.\""),
        std::string("category=\"Effect\""), std::string("n_inputs=\"2\""), std::string("n_outputs=\"2\""),
        std::string("n_midi_inputs=\"1\""), std::string("is_instrument=\"0\""),
        std::string("can_process_replace=\"1\"")}) {
    EXPECT_NE(info.find(expected), std::string::npos) << expected << " in\n" << info;
  }
}

// Qtractor scans out of process too: it writes "VST2:<path>" lines to its scanner and reads one line per plug-in:
// type, name, audio ins:outs, MIDI ins:outs, parameters:outputs, flags, path, index, unique identifier.
TEST(RealHosts, QtractorScannerFindsZorvexLumo) {
  if (access(kQtractorScanner, X_OK) != 0) GTEST_SKIP() << "Qtractor's plug-in scanner is not installed";
  if (kSanitized) GTEST_SKIP() << "sanitizer build";

  ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path().empty());
  const fs::path request = scratch.path() / "request";
  std::ofstream(request) << "VST2:" << test::PluginUnderTest::path() << "\n";
  const Outcome run =
      runWith(kQtractorScanner, {}, {"HOME=" + scratch.path().string(), "XDG_CONFIG_HOME=" + scratch.path().string()},
              request, scratch.path() / "scan.log");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string line = run.output.substr(0, run.output.find('\n'));
  EXPECT_EQ(line.rfind("VST|Zorvex Lumo|2:2|1:0|6:0|", 0), 0u) << run.output;
  char id[16];
  std::snprintf(id, sizeof id, "|0|0x%08x", static_cast<unsigned>(vst::fourCharCode("Zorv")));
  EXPECT_NE(line.find(std::string("|") + test::PluginUnderTest::path() + id), std::string::npos) << run.output;
}

}  // namespace
}  // namespace lumo
