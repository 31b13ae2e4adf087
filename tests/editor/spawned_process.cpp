/*
 * Starts a program with posix_spawnp and records how it ends. The constructor leaves the child's
 * id in pid, or -1 on failure, and wait() is the one place that sets status. Until a wait() sees
 * the end, running() stays true, even after terminate().
 */
#include "tests/editor/spawned_process.h"

#include <signal.h>
#include <spawn.h>

#include <algorithm>
#include <optional>

#include "tests/support/child_process.h"

extern char** environ;

namespace lumo::test {

using namespace std::chrono_literals;

SpawnedProcess::SpawnedProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& settings) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string inherited(*entry);
    // The '=' stays in the name, so a setting DISPLAY=:5 replaces DISPLAY=:0 but not DISPLAYS=x.
    const std::string name = inherited.substr(0, inherited.find('=') + 1);
    const bool replaced = std::any_of(settings.begin(), settings.end(),
                                      [&](const std::string& setting) { return setting.rfind(name, 0) == 0; });
    if (!replaced) environment.push_back(inherited);
  }
  environment.insert(environment.end(), settings.begin(), settings.end());
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // The -1 keeps running() false, so no later call hands kill an id that isn't a child's.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid = -1;
}

SpawnedProcess::~SpawnedProcess() {
  if (!running()) return;
  kill(pid, SIGTERM);
  if (wait(3s) < 0) {
    kill(pid, SIGKILL);
    wait(3s);
  }
}

void SpawnedProcess::terminate() const {
  if (running()) kill(pid, SIGTERM);
}

int SpawnedProcess::wait(std::chrono::milliseconds limit) {
  if (!running()) return status;
  if (const std::optional<int> ended = awaitExit(pid, limit)) status = exitCodeOf(*ended);
  return status;
}

}  // namespace lumo::test
