// The Windows build's window under Wine, on a virtual X server in a Wine prefix of its own, compared with the window of
// the Linux build as an in-process plug-in's headless window shows it: as lumo-win32-window-host reads it from the
// window's device context when it opens, and after the host set a parameter and then made no idle calls; and as the X
// server shows it after xdotool made the gestures of the Linux end-to-end test. Text comes from another font renderer,
// so the picture must equal the Linux one exactly outside the window's text fields, and inside each field its text must
// stand where the Linux text stands. The build under test comes from LUMO_WINDOWS_PLUGIN and LUMO_WINDOWS_HOST.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/editor/picture.h"
#include "tests/editor/spawned_process.h"
#include "tests/editor/window_gestures.h"
#include "tests/editor/x_screen.h"
#include "tests/support/virtual_display.h"

namespace lumo::test {
namespace {

using namespace std::chrono_literals;

// The fields whose text the window draws at run time, in program 0's window: per slider column its maximum, value
// and minimum fields and its two-line name, then the two lists and the program's description.
struct TextField {
  vst::CRect rect;
  vst::CColor ink;
};

std::vector<TextField> textFields() {
  constexpr int kColumns = 6;
  constexpr int kColumnStep = 59;
  constexpr vst::CColor kRangeInk{255, 255, 255, 255};
  constexpr vst::CColor kValueInk{255, 255, 195, 255};
  constexpr vst::CColor kDarkInk{0, 0, 0, 255};
  std::vector<TextField> fields;
  for (int column = 0; column < kColumns; ++column) {
    const int left = 272 + kColumnStep * column;
    fields.push_back({vst::CRect(left, 14, left + 58, 40), kRangeInk});
    fields.push_back({vst::CRect(left, 56, left + 58, 82), kValueInk});
    fields.push_back({vst::CRect(left, 273, left + 58, 299), kRangeInk});
    fields.push_back({vst::CRect(left, 315, left + 58, 355), kDarkInk});
  }
  fields.push_back({vst::CRect(19, 110, 116, 409), kDarkInk});
  fields.push_back({vst::CRect(132, 110, 244, 406), kDarkInk});
  fields.push_back({vst::CRect(276, 376, 621, 409), kDarkInk});
  return fields;
}

// How far the text's extent may stand from the Linux one, in pixels at each side: each renderer's own metrics (GDI
// rounds the ascent up, cairo to nearest) and hinting, not a misplaced line.
constexpr int kLayoutSlack = 2;
// The least share of the Linux text's ink the Windows text must have, and the other way round: Wine draws these sizes
// without antialiasing, cairo with grey antialiasing.
constexpr double kInkShare = 0.5;
// Field borders come from bitmaps and are compared exactly; the text is looked for inside them.
constexpr int kFieldInset = 2;

struct Ink {
  vst::CRect extent;
  int pixels = 0;
};

int distance(const vst::CColor& a, const vst::CColor& b) {
  return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

// The colour most of the area has.
vst::CColor backgroundOf(const Picture& picture, const vst::CRect& area) {
  std::map<std::uint32_t, int> counts;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) ++counts[picture.at(x, y)];
  }
  const auto most =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return Picture::fromPixels(1, 1, {most->first}).colour(0, 0);
}

// The pixels nearer the text colour than the background: at least half covered by a glyph.
Ink inkOf(const Picture& picture, const vst::CRect& area, const vst::CColor& text, const vst::CColor& background) {
  Ink ink;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      const vst::CColor c = picture.colour(x, y);
      if (distance(c, text) >= distance(c, background)) continue;
      ++ink.pixels;
      ink.extent = ink.extent.united(vst::CRect(x, y, x + 1, y + 1));
    }
  }
  return ink;
}

std::string describe(const vst::CRect& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ") - (" + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

// A Wine prefix in a folder of its own, so that runs side by side do not share a wine server; its server is stopped
// and the folder removed at the end.
class WinePrefix {
 public:
  WinePrefix() {
    std::string pattern = ::testing::TempDir() + "lumo-wine-XXXXXX";
    if (mkdtemp(pattern.data())) folder = pattern;
  }
  ~WinePrefix() {
    if (folder.empty()) return;
    for (const char* step : {"-k", "-w"}) SpawnedProcess({"wineserver", step}, environment("")).wait(30s);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  bool ok() const { return !folder.empty(); }
  // No Mono or Gecko installer prompts while the prefix is made, and no debug channels.
  std::vector<std::string> environment(const std::string& display) const {
    return {"WINEPREFIX=" + folder, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=", "DISPLAY=" + display};
  }
  std::string folder;
};

vst::CRect insetBy(vst::CRect rect, int inset) {
  rect.left += inset;
  rect.top += inset;
  rect.right -= inset;
  rect.bottom -= inset;
  return rect;
}

// What keeps the Windows picture from matching the Linux one, a line each; none when it matches.
std::vector<std::string> mismatches(const Picture& windows, const Picture& onLinux) {
  if (windows.width() != onLinux.width() || windows.height() != onLinux.height()) {
    return {"the picture is " + std::to_string(windows.width()) + " x " + std::to_string(windows.height())};
  }
  const std::vector<TextField> fields = textFields();
  std::vector<std::string> found;
  int differing = 0;
  vst::CRect where;
  for (int y = 0; y < onLinux.height(); ++y) {
    for (int x = 0; x < onLinux.width(); ++x) {
      const vst::CPoint p(x, y);
      if (windows.at(x, y) == onLinux.at(x, y) ||
          std::any_of(fields.begin(), fields.end(), [&](const TextField& field) { return field.rect.contains(p); })) {
        continue;
      }
      ++differing;
      where = where.united(vst::CRect(x, y, x + 1, y + 1));
    }
  }
  if (differing > 0) {
    found.push_back(std::to_string(differing) + " pixels outside the text fields differ, within " + describe(where));
  }
  for (const TextField& field : fields) {
    const vst::CRect inner = insetBy(field.rect, kFieldInset);
    const vst::CColor background = backgroundOf(onLinux, inner);
    const Ink expected = inkOf(onLinux, inner, field.ink, background);
    const Ink shown = inkOf(windows, inner, field.ink, background);
    const bool matches = expected.pixels == 0
                             ? shown.pixels == 0
                             : shown.pixels >= kInkShare * expected.pixels &&
                                   expected.pixels >= kInkShare * shown.pixels &&
                                   std::abs(shown.extent.left - expected.extent.left) <= kLayoutSlack &&
                                   std::abs(shown.extent.right - expected.extent.right) <= kLayoutSlack &&
                                   std::abs(shown.extent.top - expected.extent.top) <= kLayoutSlack &&
                                   std::abs(shown.extent.bottom - expected.extent.bottom) <= kLayoutSlack;
    if (!matches) {
      found.push_back("text field " + describe(field.rect) + ": Linux text " + describe(expected.extent) + ", " +
                      std::to_string(expected.pixels) + " pixels; Windows text " + describe(shown.extent) + ", " +
                      std::to_string(shown.pixels) + " pixels");
    }
  }
  return found;
}

std::string lines(const std::vector<std::string>& found) {
  std::string text;
  for (const std::string& line : found) text += "\n  " + line;
  return text;
}

class WindowUnderWine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display = std::make_unique<VirtualDisplay>(1024, 768);
    prefix = std::make_unique<WinePrefix>();
  }
  static void TearDownTestSuite() {
    prefix.reset();
    display.reset();
  }

  void SetUp() override {
    const char* pluginPath = std::getenv("LUMO_WINDOWS_PLUGIN");
    const char* hostPath = std::getenv("LUMO_WINDOWS_HOST");
    ASSERT_TRUE(pluginPath && hostPath) << "LUMO_WINDOWS_PLUGIN and LUMO_WINDOWS_HOST name the build under test";
    plugin = pluginPath;
    host = hostPath;
    for (const std::string& path : {plugin, host}) {
      if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not built (make windows builds it)";
    }
    ASSERT_TRUE(display->ok()) << "Xvfb did not start";
    ASSERT_TRUE(prefix->ok());
  }

  // Saved for a look when the test failed, under the names of the test and of the build's folder.
  void keep(const Picture& shown) const {
    if (!HasFailure()) return;
    const std::string path = ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             "-" + std::filesystem::path(plugin).parent_path().parent_path().filename().string() +
                             ".png";
    shown.save(path);
    std::printf("the Windows picture is in %s\n", path.c_str());
  }

  static inline std::unique_ptr<VirtualDisplay> display;
  // The first run in it makes the prefix, which takes most of the time.
  static inline std::unique_ptr<WinePrefix> prefix;
  std::string plugin;
  std::string host;
};

TEST_F(WindowUnderWine, OpensAsTheLinuxWindowWithOnlyItsTextRenderedByAnotherRenderer) {
  const std::string shot = prefix->folder + "/window.ppm";
  SpawnedProcess wine({"wine", host, plugin, shot}, prefix->environment(display->name));
  ASSERT_EQ(wine.wait(180s), 0) << "lumo-win32-window-host failed or ran on for three minutes";
  const Picture shown = Picture::loadPpm(shot);
  const std::vector<std::string> found = mismatches(shown, expectedPicture(false));
  EXPECT_TRUE(found.empty()) << lines(found);
  keep(shown);
}

// The window redraws on its own timer what the host changed, for hosts that make no idle calls.
TEST_F(WindowUnderWine, ShowsAParameterTheHostSetWithoutIdleCalls) {
  constexpr int kIndex = 0;
  constexpr float kValue = 0.25f;
  const Picture expected = expectedPictureAfterAutomation(kIndex, kValue);
  ASSERT_FALSE(mismatches(expected, expectedPicture(false)).empty()) << "the parameter changes what the window shows";
  const std::string shot = prefix->folder + "/automated.ppm";
  SpawnedProcess wine({"wine", host, plugin, shot, "--automate", std::to_string(kIndex) + "=" + std::to_string(kValue)},
                      prefix->environment(display->name));
  ASSERT_EQ(wine.wait(180s), 0) << "lumo-win32-window-host failed or ran on for three minutes";
  const Picture shown = Picture::loadPpm(shot);
  const std::vector<std::string> found = mismatches(shown, expected);
  EXPECT_TRUE(found.empty()) << lines(found);
  keep(shown);
}

TEST_F(WindowUnderWine, ShowsTheLinuxWindowAfterADragAndATypedValue) {
  const Picture before = expectedPicture(false);
  const Picture after = expectedPicture(true);
  ASSERT_FALSE(mismatches(after, before).empty()) << "the gestures change what the window shows";
  SpawnedProcess wine({"wine", host, plugin}, prefix->environment(display->name));
  const XdoTool xdotool(display->name);
  unsigned long window = 0;
  for (const auto end = std::chrono::steady_clock::now() + 180s; !window && std::chrono::steady_clock::now() < end;) {
    ASSERT_LT(wine.wait(0ms), 0) << "lumo-win32-window-host ended";
    window = xdotool.findWindow("^lumo-win32-window-host$");
    if (!window) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(window, 0u) << "lumo-win32-window-host did not open its window";
  // Polls the X window until it matches `expected` or ten seconds passed; the last picture taken.
  const auto showing = [&](const Picture& expected) {
    Picture shown;
    for (const auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      shown = grabWindow(display->name, window, expected.width(), expected.height());
      if (mismatches(shown, expected).empty()) break;
      std::this_thread::sleep_for(50ms);
    }
    return shown;
  };
  const Picture opened = showing(before);
  std::vector<std::string> found = mismatches(opened, before);
  ASSERT_TRUE(found.empty()) << "as the window opened:" << lines(found);
  // The host has no name, so one click opens the field.
  xdotool.performGestures(window, opened, 1);
  const Picture shown = showing(after);
  found = mismatches(shown, after);
  EXPECT_TRUE(found.empty()) << "after the gestures:" << lines(found);
  keep(shown);
}

}  // namespace
}  // namespace lumo::test
