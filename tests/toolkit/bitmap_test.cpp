/*
 * Checks how bitmaps load from registered resources and which pixels they put on a headless frame.
 * The tests register a small image under an id of their own, build a CBitmap from that id, paint
 * the frame red and draw. Red pixels left afterwards show where nothing was drawn, so both the
 * copied colours and the edges of the copy can be tested.
 */
#include <gtest/gtest.h>

#include "tests/toolkit/toolkit_test_support.h"

namespace {

using namespace vst;
using toolkit_test::HeadlessFrame;

constexpr CColor kRed{255, 0, 0, 255};
constexpr CColor kWhite{255, 255, 255, 255};
// One step away from white in a single channel, to show that the transparent colour is matched
// exactly and not within a tolerance.
constexpr CColor kAlmostWhiteBlue{255, 255, 254, 255};
constexpr CColor kAlmostWhiteRed{254, 255, 255, 255};

TEST(Bitmap, TakesItsSizeFromTheRegisteredImage) {
  toolkit_test::registerBitmap(9001, 30, 20, [](cairo_t*) {});
  CBitmap bitmap(9001);
  EXPECT_TRUE(bitmap.isLoaded());
  EXPECT_EQ(bitmap.getWidth(), 30);
  EXPECT_EQ(bitmap.getHeight(), 20);
}

TEST(Bitmap, MissingOrUnreadableResourceIsEmptyAndDrawsNothing) {
  static const unsigned char garbage[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  registerResource(9002, garbage, sizeof(garbage));
  HeadlessFrame f;
  // 9002 is registered with unreadable bytes and 9999 is not registered here; both have to end up
  // as the same empty bitmap.
  for (int id : {9002, 9999}) {
    SCOPED_TRACE(id);
    CBitmap bitmap(id);
    EXPECT_FALSE(bitmap.isLoaded());
    EXPECT_EQ(bitmap.getWidth(), 0);
    EXPECT_EQ(bitmap.getHeight(), 0);
    f.clear(kRed);
    bitmap.draw(f.frame->getDrawContext(), CRect(0, 0, 50, 50));
    bitmap.drawTransparent(f.frame->getDrawContext(), CRect(0, 0, 50, 50));
    EXPECT_EQ(f.pixel(5, 5), kRed);
  }
}

// Columns: pure white, white with blue one less, white with red one less.
void registerWhites(int id) {
  toolkit_test::registerBitmap(id, 3, 1, [](cairo_t* cr) {
    toolkit_test::fill(cr, CRect(0, 0, 1, 1), kWhite);
    toolkit_test::fill(cr, CRect(1, 0, 2, 1), kAlmostWhiteBlue);
    toolkit_test::fill(cr, CRect(2, 0, 3, 1), kAlmostWhiteRed);
  });
}

TEST(Bitmap, OnlyPureWhiteIsLeftOutWhenDrawnTransparently) {
  registerWhites(9003);
  CBitmap bitmap(9003);
  HeadlessFrame f;
  f.clear(kRed);
  bitmap.drawTransparent(f.frame->getDrawContext(), CRect(10, 10, 13, 11));
  EXPECT_EQ(f.pixel(10, 10), kRed);
  EXPECT_EQ(f.pixel(11, 10), kAlmostWhiteBlue);
  EXPECT_EQ(f.pixel(12, 10), kAlmostWhiteRed);

  f.clear(kRed);
  // Drawing the same bitmap opaquely shows that its first column really holds white, so the red
  // seen above came from leaving it out.
  bitmap.draw(f.frame->getDrawContext(), CRect(10, 10, 13, 11));
  EXPECT_EQ(f.pixel(10, 10), kWhite);
}

TEST(Bitmap, OffsetSelectsTheFrameOfAStackedBitmapAndDrawingStaysInsideTheDestination) {
  const std::vector<CColor> frames = {{10, 20, 30, 255}, {40, 50, 60, 255}, {70, 80, 90, 255}};
  toolkit_test::registerStackedBitmap(9004, 8, 5, frames);
  CBitmap bitmap(9004);
  // Three frames of 5 rows. Frame k starts at row 5 * k, so the offset for k = 2 is (0, 10).
  ASSERT_EQ(bitmap.getHeight(), 15);
  HeadlessFrame f;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    f.clear(kRed);
    bitmap.draw(f.frame->getDrawContext(), CRect(20, 30, 28, 35), CPoint(0, 5 * k));
    EXPECT_EQ(f.pixel(20, 30), frames[static_cast<std::size_t>(k)]);
    EXPECT_EQ(f.pixel(27, 34), frames[static_cast<std::size_t>(k)]);
    // The first pixels below and to the right of the destination. For k below 2, more rows of the
    // bitmap follow the chosen frame and must not spill out here.
    EXPECT_EQ(f.pixel(20, 35), kRed);
    EXPECT_EQ(f.pixel(28, 30), kRed);
  }
}

TEST(Bitmap, DestinationLargerThanTheBitmapGetsOnlyTheBitmapsPixels) {
  toolkit_test::registerStackedBitmap(9005, 4, 4, {{1, 2, 3, 255}});
  CBitmap bitmap(9005);
  HeadlessFrame f;
  f.clear(kRed);
  // Seen from (2, 2), only a 2 x 2 corner of the bitmap is left to draw.
  bitmap.draw(f.frame->getDrawContext(), CRect(10, 10, 30, 30), CPoint(2, 2));
  // The 2 x 2 remainder covers columns and rows 10 and 11. The pixels checked next lie inside the
  // destination but beyond the bitmap, so they stay red.
  EXPECT_EQ(f.pixel(11, 11), (CColor{1, 2, 3, 255}));
  EXPECT_EQ(f.pixel(12, 11), kRed);
  EXPECT_EQ(f.pixel(11, 12), kRed);
}

}  // namespace
