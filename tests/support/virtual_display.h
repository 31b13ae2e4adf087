// A virtual X server (Xvfb) for tests that open real windows, on a display number it picks itself:
//
//   lumo::test::VirtualDisplay server(800, 600);
//   ASSERT_TRUE(server.ok()) << "Xvfb did not start";
//   ... DISPLAY=server.name ...
#pragma once

#include <sys/types.h>

#include <string>

namespace lumo::test {

class VirtualDisplay {
 public:
  VirtualDisplay(int width, int height);
  // Ended with SIGTERM, then SIGKILL if it has not ended within a few seconds.
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool ok() const { return !name.empty(); }
  // ":N", or empty when the server did not start.
  std::string name;

 private:
  pid_t pid = -1;
};

}  // namespace lumo::test
