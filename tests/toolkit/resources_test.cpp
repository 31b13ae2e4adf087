#include <gtest/gtest.h>

#include "resources/lumo_resources.h"
#include "tests/toolkit/toolkit_test_support.h"

namespace {

using namespace vst;

struct WindowBitmap {
  int id;
  int width;
  int height;
  int frames;
  // Drawn with the transparent colour honoured, and shaped by it.
  bool seeThrough;
};

const WindowBitmap kWindowBitmaps[] = {
    {128, 640, 420, 1, false}, {129, 52, 175, 1, true},  {130, 52, 175, 1, true},   {131, 52, 21, 1, true},
    {132, 52, 21, 1, true},    {133, 58, 26, 1, false},  {134, 58, 26, 1, false},   {135, 58, 26, 1, false},
    {136, 58, 26, 1, false},   {137, 58, 24, 1, false},  {138, 58, 24, 1, false},   {139, 58, 40, 1, false},
    {140, 58, 40, 1, false},   {141, 46, 120, 3, false}, {142, 61, 120, 3, false},  {143, 14, 30, 2, false},
    {144, 14, 30, 2, false},   {145, 16, 16, 1, true},   {146, 270, 198, 1, false},
};

class WindowBitmaps : public ::testing::TestWithParam<WindowBitmap> {
 protected:
  static void SetUpTestSuite() { lumo::registerBitmapResources(); }
};

TEST_P(WindowBitmaps, HaveTheirSizeAndFrames) {
  const WindowBitmap& expected = GetParam();
  CBitmap bitmap(expected.id);
  ASSERT_TRUE(bitmap.isLoaded());
  EXPECT_EQ(bitmap.getWidth(), expected.width);
  EXPECT_EQ(bitmap.getHeight(), expected.height);
  EXPECT_EQ(bitmap.getHeight() % expected.frames, 0);
}

// Pure white is left out when a bitmap is drawn transparently: only the handles, tracks and thumb may have it,
// and they must, to show the panel around their shape. The window background, drawn transparently under the
// sliders, must have none, or the sliders would show holes.
TEST_P(WindowBitmaps, UsePureWhiteOnlyWhereTheyAreSeeThrough) {
  const WindowBitmap& expected = GetParam();
  CBitmap bitmap(expected.id);
  toolkit_test::HeadlessFrame red(CRect(0, 0, expected.width, expected.height));
  toolkit_test::HeadlessFrame green(CRect(0, 0, expected.width, expected.height));
  red.clear(CColor{255, 0, 0, 255});
  green.clear(CColor{0, 255, 0, 255});
  const CRect whole(0, 0, expected.width, expected.height);
  bitmap.drawTransparent(red.frame->getDrawContext(), whole);
  bitmap.drawTransparent(green.frame->getDrawContext(), whole);
  int seeThrough = 0;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) seeThrough += red.pixel(x, y) == green.pixel(x, y) ? 0 : 1;
  }
  if (expected.seeThrough) {
    EXPECT_GT(seeThrough, 0);
    EXPECT_LT(seeThrough, expected.width * expected.height);
  } else {
    EXPECT_EQ(seeThrough, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Lumo, WindowBitmaps, ::testing::ValuesIn(kWindowBitmaps),
                         [](const ::testing::TestParamInfo<WindowBitmap>& info) {
                           return "Bitmap" + std::to_string(info.param.id);
                         });

}  // namespace
