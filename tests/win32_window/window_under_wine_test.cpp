// The Windows build's window under Wine: lumo-win32-window-host opens it on a virtual X server in a Wine prefix of its
// own and writes what the window shows; that picture is compared with the Linux window as it opens (the golden
// picture of program 0, which the snapshot test holds to the Linux window). Text comes from another font renderer,
// so the picture must equal the Linux one exactly outside the window's text fields, and inside each field its text
// must stand where the Linux text stands. The build under test comes from LUMO_WINDOWS_PLUGIN and LUMO_WINDOWS_HOST.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/editor/picture.h"
#include "tests/editor/spawned_process.h"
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
  const auto most = std::max_element(counts.begin(), counts.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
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

bool inside(const vst::CPoint& p, const std::vector<TextField>& fields) {
  return std::any_of(fields.begin(), fields.end(), [&](const TextField& field) { return field.rect.contains(p); });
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

TEST(WindowUnderWine, ShowsTheLinuxWindowWithOnlyItsTextRenderedByAnotherRenderer) {
  const char* plugin = std::getenv("LUMO_WINDOWS_PLUGIN");
  const char* host = std::getenv("LUMO_WINDOWS_HOST");
  ASSERT_TRUE(plugin && host) << "LUMO_WINDOWS_PLUGIN and LUMO_WINDOWS_HOST name the build under test";
  const Picture onLinux = Picture::load(std::string(LUMO_GOLDEN_DIR) + "/program_00.png");
  ASSERT_FALSE(onLinux.empty());

  VirtualDisplay display(1024, 768);
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  WinePrefix prefix;
  ASSERT_TRUE(prefix.ok());
  const std::string shot = prefix.folder + "/window.ppm";
  // Making the prefix takes most of the time.
  SpawnedProcess wine({"wine", host, plugin, shot}, prefix.environment(display.name));
  ASSERT_EQ(wine.wait(180s), 0) << "lumo-win32-window-host failed or ran on for three minutes";
  const Picture windows = Picture::loadPpm(shot);
  ASSERT_EQ(windows.width(), onLinux.width());
  ASSERT_EQ(windows.height(), onLinux.height());
  // Kept for a look when the test fails, under the name of the build's folder.
  const std::string kept = ::testing::TempDir() + "window-under-wine-" +
                           std::filesystem::path(plugin).parent_path().parent_path().filename().string() + ".png";

  const std::vector<TextField> fields = textFields();
  int differing = 0;
  vst::CRect where;
  for (int y = 0; y < onLinux.height(); ++y) {
    for (int x = 0; x < onLinux.width(); ++x) {
      if (windows.at(x, y) == onLinux.at(x, y) || inside(vst::CPoint(x, y), fields)) continue;
      ++differing;
      where = where.united(vst::CRect(x, y, x + 1, y + 1));
    }
  }
  EXPECT_EQ(differing, 0) << "pixels outside the text fields differ within " << describe(where) << "; see " << kept;

  for (const TextField& field : fields) {
    vst::CRect inner = field.rect;
    inner.left += kFieldInset;
    inner.top += kFieldInset;
    inner.right -= kFieldInset;
    inner.bottom -= kFieldInset;
    const vst::CColor background = backgroundOf(onLinux, inner);
    const Ink expected = inkOf(onLinux, inner, field.ink, background);
    const Ink shown = inkOf(windows, inner, field.ink, background);
    SCOPED_TRACE("text field " + describe(field.rect) + ": Linux text " + describe(expected.extent) + ", " +
                 std::to_string(expected.pixels) + " pixels; Windows text " + describe(shown.extent) + ", " +
                 std::to_string(shown.pixels) + " pixels; see " + kept);
    if (expected.pixels == 0) {
      EXPECT_EQ(shown.pixels, 0);
      continue;
    }
    EXPECT_GE(shown.pixels, kInkShare * expected.pixels);
    EXPECT_GE(expected.pixels, kInkShare * shown.pixels);
    EXPECT_LE(std::abs(shown.extent.left - expected.extent.left), kLayoutSlack);
    EXPECT_LE(std::abs(shown.extent.right - expected.extent.right), kLayoutSlack);
    EXPECT_LE(std::abs(shown.extent.top - expected.extent.top), kLayoutSlack);
    EXPECT_LE(std::abs(shown.extent.bottom - expected.extent.bottom), kLayoutSlack);
  }
  if (HasFailure()) windows.save(kept);
}

}  // namespace
}  // namespace lumo::test
