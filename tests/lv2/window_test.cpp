// The LV2 window in-process on a virtual X server, in a parent window of the test's own: it opens at its own size,
// a slider dragged in it reaches the host as a control change, a host control change moves it, and a program
// change by MIDI reaches the host's controls.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "formats/lv2/lv2_ports.h"
#include "tests/lv2/lv2_test_host.h"
#include "tests/support/virtual_display.h"

// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace lumo {
namespace {

using namespace lumo::lv2;
using namespace std::chrono_literals;

// Program 0 as the window opens: slider 0's handle is at row 134 of its column; dragging it to row 200 lowers it.
constexpr int kHandleX = 304;
constexpr int kHandleY = 134;
constexpr int kDragToY = 200;

struct HostSide {
  std::vector<std::pair<std::uint32_t, float>> writes;
  int width = 0;
  int height = 0;

  static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    auto* host = static_cast<HostSide*>(controller);
    if (format == 0 && size == sizeof(float)) host->writes.emplace_back(port, *static_cast<const float*>(buffer));
  }
  static int resize(LV2UI_Feature_Handle handle, int width, int height) {
    auto* host = static_cast<HostSide*>(handle);
    host->width = width;
    host->height = height;
    return 0;
  }
  bool wrote(std::uint32_t port) const {
    for (const auto& write : writes) {
      if (write.first == port) return true;
    }
    return false;
  }
};

std::string xdotool(const std::string& display, const std::string& arguments) {
  std::string output;
  FILE* pipe = popen(("DISPLAY=" + display + " xdotool " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  return output;
}

class Lv2WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
    setenv("DISPLAY", screen.name.c_str(), 1);
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 700, 500, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    plugin.run();
    void* library = test::bundleLibrary();
    const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
    ASSERT_NE(entry, nullptr);
    descriptor = entry(0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->URI, kWindowUri);
    LV2_Feature instanceAccess{LV2_INSTANCE_ACCESS_URI, plugin.handle()};
    LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(parent)};
    LV2_Feature resizeFeature{LV2_UI__resize, &resize};
    const LV2_Feature* features[] = {&instanceAccess, &parentFeature, &resizeFeature, nullptr};
    window =
        descriptor->instantiate(descriptor, kPluginUri, LUMO_LV2_BUNDLE, HostSide::write, &host, &widget, features);
    ASSERT_NE(window, nullptr);
    idleInterface = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idleInterface, nullptr);
    idle();
    opening = std::move(host.writes);
    host.writes.clear();
  }

  void TearDown() override {
    if (window != nullptr) descriptor->cleanup(window);
    if (display != nullptr) XCloseDisplay(display);
  }

  void idle() { EXPECT_EQ(idleInterface->idle(window), 0); }

  // The window's pixels in a rectangle, as the X server shows them.
  std::vector<unsigned long> pixels(int x, int y, int width, int height) {
    XSync(display, False);
    XImage* image = XGetImage(display, reinterpret_cast<Window>(widget), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    std::vector<unsigned long> values;
    if (image == nullptr) return values;
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) values.push_back(XGetPixel(image, column, row));
    }
    XDestroyImage(image);
    return values;
  }

  test::VirtualDisplay screen{800, 600};
  Display* display = nullptr;
  Window parent = 0;
  test::Lv2Instance plugin;
  HostSide host;
  LV2UI_Resize resize{&host, HostSide::resize};
  const LV2UI_Descriptor* descriptor = nullptr;
  LV2UI_Handle window = nullptr;
  LV2UI_Widget widget = nullptr;
  const LV2UI_Idle_Interface* idleInterface = nullptr;
  // What the first idle call wrote to the host's controls.
  std::vector<std::pair<std::uint32_t, float>> opening;
};

TEST_F(Lv2WindowTest, OpensInsideTheHostsWindowAtItsOwnSize) {
  EXPECT_GT(host.width, 0);
  EXPECT_GT(host.height, 0);
  ASSERT_NE(widget, nullptr);
  Window root = 0;
  Window widgetParent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  ASSERT_NE(XQueryTree(display, reinterpret_cast<Window>(widget), &root, &widgetParent, &children, &count), 0);
  if (children != nullptr) XFree(children);
  EXPECT_EQ(widgetParent, parent);
  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(display, reinterpret_cast<Window>(widget), &attributes), 0);
  EXPECT_EQ(attributes.width, host.width);
  EXPECT_EQ(attributes.height, host.height);

  // The host's controls are set to what plays: program 0 and its slider values, which the core keeps as they are.
  ASSERT_EQ(opening.size(), 1u + kSliders);
  EXPECT_EQ(opening[0], std::make_pair(static_cast<std::uint32_t>(PortProgram), 0.0f));
  const std::vector<std::uint8_t> before = plugin.savedBank();
  for (const auto& write : opening) plugin.setControl(write.first, write.second);
  plugin.run();
  for (std::int32_t s = 0; s < kSliders; ++s) {
    EXPECT_EQ(test::savedSliderValue(plugin.savedBank(), 0, s), test::savedSliderValue(before, 0, s)) << s;
  }
}

TEST_F(Lv2WindowTest, ADraggedSliderReachesTheHostAsAControlChange) {
  const float opened = test::savedSliderValue(plugin.savedBank(), 0, 0);
  const std::string target = " --window " + std::to_string(reinterpret_cast<std::uintptr_t>(widget)) + " ";
  auto drag = std::async(std::launch::async, [&] {
    return xdotool(screen.name, "mousemove" + target + std::to_string(kHandleX) + " " + std::to_string(kHandleY) +
                                    " mousedown 1 sleep 0.2 mousemove" + target + std::to_string(kHandleX) + " " +
                                    std::to_string(kDragToY) + " sleep 0.2 mouseup 1");
  });
  for (auto end = std::chrono::steady_clock::now() + 10s;
       !host.wrote(PortFirstSlider) && std::chrono::steady_clock::now() < end;) {
    idle();
    std::this_thread::sleep_for(10ms);
  }
  drag.wait();
  ASSERT_TRUE(host.wrote(PortFirstSlider)) << drag.get();
  const float moved = host.writes.back().second;
  EXPECT_EQ(host.writes.back().first, PortFirstSlider);
  EXPECT_GT(moved, 0.0f);
  EXPECT_LT(moved, 0.7f);
  // The window moved the core's slider; the host then sets its control to the value written, which the core has.
  const float dragged = test::savedSliderValue(plugin.savedBank(), 0, 0);
  EXPECT_LT(dragged, opened);
  plugin.setControl(PortFirstSlider, moved);
  plugin.run();
  EXPECT_EQ(test::savedSliderValue(plugin.savedBank(), 0, 0), dragged);
}

TEST_F(Lv2WindowTest, HostControlChangesMoveTheWindowsSlider) {
  const std::vector<unsigned long> before = pixels(278, 82, 52, 200);
  ASSERT_FALSE(before.empty());
  const float top = 1.0f;
  descriptor->port_event(window, PortFirstSlider, sizeof top, 0, &top);
  std::vector<unsigned long> after = before;
  for (auto end = std::chrono::steady_clock::now() + 5s; after == before && std::chrono::steady_clock::now() < end;) {
    idle();
    std::this_thread::sleep_for(10ms);
    after = pixels(278, 82, 52, 200);
  }
  EXPECT_NE(after, before);
}

TEST_F(Lv2WindowTest, AProgramChangeByMidiReachesTheHostsControls) {
  plugin.sendMidi(0xC0, 5, 0);
  plugin.run();
  idle();
  ASSERT_FALSE(host.writes.empty());
  EXPECT_EQ(host.writes.front(), std::make_pair(static_cast<std::uint32_t>(PortProgram), 5.0f));
  EXPECT_EQ(host.writes.size(), 1u + kSliders);
  // The host sets its controls as written: the program stays, and is not restarted.
  for (const auto& write : host.writes) plugin.setControl(write.first, write.second);
  plugin.run();
  host.writes.clear();
  idle();
  EXPECT_TRUE(host.writes.empty());
}

}  // namespace
}  // namespace lumo
