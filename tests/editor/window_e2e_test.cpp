// End to end: lumo-window opens the built plug-in's window on a virtual X server, xdotool drags a slider and types a
// value, and the window then shows exactly what the same gestures give in-process (the slider where the drag left
// it, the value fields with the numbers the plug-in stored). LUMO_E2E_PLUGIN runs it against another build of the
// plug-in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/editor/picture.h"
#include "tests/editor/spawned_process.h"
#include "tests/editor/window_gestures.h"
#include "tests/editor/x_screen.h"
#include "tests/support/virtual_display.h"

namespace lumo::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kChannelTolerance = 16;

bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

class WindowEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool"}) {
      if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/bootstrap installs it)";
    }
    const char* override = std::getenv("LUMO_E2E_PLUGIN");
    pluginPath = override && *override ? override : LUMO_PLUGIN_PATH;
  }

  // Polls the window until it shows `expected` or the time is up; the last picture taken.
  Picture waitUntilShown(const std::string& display, unsigned long window, const Picture& expected,
                         std::chrono::seconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    Picture shown;
    do {
      shown = grabWindow(display, window, expected.width(), expected.height());
      if (!shown.empty() && shown.differences(expected, kChannelTolerance) == 0) break;
      std::this_thread::sleep_for(50ms);
    } while (Clock::now() < end);
    return shown;
  }

  std::string pluginPath;
};

TEST_F(WindowEndToEnd, ADraggedSliderAndATypedValueReachThePlugin) {
  const Picture before = expectedPicture(false);
  const Picture after = expectedPicture(true);
  ASSERT_GT(after.differences(before, kChannelTolerance), 0);

  VirtualDisplay server(800, 600);
  ASSERT_TRUE(server.ok()) << "Xvfb did not start";
  SpawnedProcess host({LUMO_WINDOW_PATH, pluginPath}, {"DISPLAY=" + server.name});
  ASSERT_TRUE(host.running());
  const XdoTool xdotool(server.name);
  unsigned long window = 0;
  for (const Clock::time_point end = Clock::now() + 15s; !window && Clock::now() < end;) {
    const int ended = host.wait(0ms);
    ASSERT_LT(ended, 0) << "lumo-window ended with " << ended << " (3: the plug-in has no editor)";
    window = xdotool.findWindow("^Zorvex Lumo$");
    if (!window) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(window, 0u) << "lumo-window did not open its window";

  const std::string& display = server.name;
  const Picture opened = waitUntilShown(display, window, before, 10s);
  EXPECT_EQ(opened.differences(before, kChannelTolerance), 0) << "the window as opened";
  // lumo-window names itself, so a double click opens the field.
  xdotool.performGestures(window, opened, 2);

  const Picture shown = waitUntilShown(display, window, after, 10s);
  const int differing = shown.differences(after, kChannelTolerance);
  if (differing > 0) {
    shown.save(::testing::TempDir() + "window-e2e-shown.png");
    after.save(::testing::TempDir() + "window-e2e-expected.png");
  }
  EXPECT_EQ(differing, 0) << "see " << ::testing::TempDir() << "window-e2e-shown.png and window-e2e-expected.png";

  host.terminate();
  EXPECT_EQ(host.wait(5s), 0) << "lumo-window closes the window and ends";
}

}  // namespace
}  // namespace lumo::test
