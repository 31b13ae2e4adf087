/*
 * Starts a command with pipes on its standard streams, gathers what it prints and turns its end
 * into an exit code. finish hands drain to awaitExit, so that a talkative child does not block on
 * a full pipe, and then clears pid; later calls of finish or stop return -1.
 */
#include "tests/lv2/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/support/child_process.h"

namespace lumo::test {

ToolProcess::ToolProcess(const std::vector<std::string>& command) {
  int in[2];
  int out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    // The child must not keep in[1]: while it held that write end itself, its stdin would never
    // reach end of file.
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only if execvp fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  input = in[1];
  outputPipe = out[0];
  // Lets the read loop in drain stop at an empty pipe instead of blocking.
  fcntl(outputPipe, F_SETFL, O_NONBLOCK);
  // Process-wide: writing to a child that has ended now fails, and write closes the input.
  signal(SIGPIPE, SIG_IGN);
}

ToolProcess::~ToolProcess() {
  if (pid > 0) stop();
  closeInput();
  if (outputPipe >= 0) close(outputPipe);
}

void ToolProcess::write(const std::string& text) {
  if (input >= 0 && ::write(input, text.data(), text.size()) < 0) closeInput();
}

void ToolProcess::closeInput() {
  if (input >= 0) close(input);
  input = -1;
}

void ToolProcess::drain() {
  pollfd ready{outputPipe, POLLIN, 0};
  if (poll(&ready, 1, 10) <= 0) return;
  char buffer[4096];
  ssize_t n;
  while ((n = read(outputPipe, buffer, sizeof buffer)) > 0) collected.append(buffer, static_cast<std::size_t>(n));
}

int ToolProcess::finish(std::chrono::milliseconds limit) {
  if (pid <= 0) return -1;
  const std::optional<int> status = awaitExit(pid, limit, [this] { drain(); });
  if (!status) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
  // Picks up what the child left in the pipe just before it ended.
  drain();
  return status ? exitCodeOf(*status) : -1;
}

int ToolProcess::stop(std::chrono::milliseconds limit) {
  if (pid > 0) kill(pid, SIGTERM);
  return finish(limit);
}

const std::string& ToolProcess::output() {
  drain();
  return collected;
}

ToolRun runTool(const std::vector<std::string>& command) {
  ToolProcess tool(command);
  tool.closeInput();
  const int code = tool.finish();
  return {code, tool.output()};
}

}  // namespace lumo::test
