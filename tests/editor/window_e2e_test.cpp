// End to end: lumo-window opens the built plug-in's window on a virtual X server, xdotool drags a slider and types a
// value, and the window then shows exactly what the same gestures give in-process (the slider where the drag left
// it, the value fields with the numbers the plug-in stored). LUMO_E2E_PLUGIN runs it against another build of the
// plug-in.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/editor/editor_fixture.h"
#include "tests/editor/spawned_process.h"
#include "tests/editor/x_screen.h"
#include "tests/support/virtual_display.h"

namespace lumo::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Program 0 as the window opens: the handle of slider 0 is grabbed at row 134 and dragged to row 200; the value field
// of slider 2 (0 .. 500 ms) is given 123.5.
constexpr vst::CPoint kHandle(304, 134);
constexpr vst::CPoint kDragTo(304, 200);
constexpr vst::CPoint kValueField2(419, 69);
constexpr char kTyped[] = "123.5";
constexpr int kChannelTolerance = 16;

bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

class XdoTool {
 public:
  explicit XdoTool(std::string display) : display(std::move(display)) {}

  // Its standard output.
  std::string run(const std::string& arguments) const {
    std::string output;
    FILE* pipe = popen(("DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null").c_str(), "r");
    if (!pipe) return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    return output;
  }

 private:
  std::string display;
};

// The same gestures on an in-process plug-in with its window headless: the picture the X window must show.
Picture expectedPicture(bool afterGestures) {
  MachinePlugin plugin(nullptr, createMachineEditor);
  MachineEditor* editor = editorOf(plugin);
  editor->open(nullptr);
  editor->idle();
  if (afterGestures) {
    vst::HeadlessWindow* window = headless(editor);
    window->press(kHandle, vst::kLButton, {{kDragTo, vst::kLButton}});
    editor->idle();
    window->press(kValueField2, vst::kLButton);
    for (const char* c = kTyped; *c; ++c) {
      vst::VstKeyCode key{static_cast<unsigned char>(*c), 0, 0};
      editor->onKeyDown(key);
    }
    vst::VstKeyCode enter{0, vst::VKEY_RETURN, 0};
    editor->onKeyDown(enter);
    editor->idle();
  }
  Picture picture = Picture::of(editor->getFrame()->getBackBuffer());
  editor->close();
  return picture;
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
    window = std::strtoul(xdotool.run("search --name '^Zorvex Lumo$'").c_str(), nullptr, 10);
    if (!window) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(window, 0u) << "lumo-window did not open its window";

  const std::string& display = server.name;
  const std::string target = " --window " + std::to_string(window) + " ";
  const Picture opened = waitUntilShown(display, window, before, 10s);
  EXPECT_EQ(opened.differences(before, kChannelTolerance), 0) << "the window as opened";

  xdotool.run("mousemove" + target + std::to_string(kHandle.x) + " " + std::to_string(kHandle.y) +
              " mousedown 1 sleep 0.2 mousemove" + target + std::to_string(kDragTo.x) + " " +
              std::to_string(kDragTo.y) + " sleep 0.2 mouseup 1");
  // lumo-window names itself, so a double click opens the field; typing waits until its edit box shows.
  xdotool.run("mousemove" + target + std::to_string(kValueField2.x) + " " + std::to_string(kValueField2.y) +
              " click --repeat 2 --delay 60 1");
  const vst::CRect field(390, 56, 448, 82);
  for (const Clock::time_point end = Clock::now() + 5s; Clock::now() < end;) {
    if (grabWindow(display, window, 640, 420).differences(opened, field, kChannelTolerance) > 0) break;
    std::this_thread::sleep_for(50ms);
  }
  xdotool.run(std::string("type --delay 30 ") + kTyped);
  xdotool.run("key Return");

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
