#include "tests/support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/child_process.h"

namespace lumo::test {

VirtualDisplay::VirtualDisplay(int width, int height) {
  int numbers[2];
  if (pipe(numbers) != 0) return;
  const std::string fd = std::to_string(numbers[1]);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  pid = fork();
  if (pid == 0) {
    close(numbers[0]);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    // Without -noreset the server resets when its last client leaves, and a client that connects meanwhile is
    // refused: a test's first short-lived client (xdotool) would make the next one fail at random.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(numbers[1]);
  if (pid < 0) {
    close(numbers[0]);
    return;
  }
  // The server writes the number once it accepts clients. A server that fails closes the pipe at once; one that
  // starts slowly (its keymap is compiled through files, so a machine stalled on its disk delays it) gets a minute.
  std::string number;
  pollfd descriptor{numbers[0], POLLIN, 0};
  char c = 0;
  while (poll(&descriptor, 1, 60000) > 0 && read(numbers[0], &c, 1) == 1 && c != '\n') number += c;
  close(numbers[0]);
  if (!number.empty()) name = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!awaitExit(pid, std::chrono::seconds(3))) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace lumo::test
