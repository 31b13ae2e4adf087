/*
 * Checks the drawing primitives of the context by looking at the pixels they leave on white paper.
 * The tests draw with a known colour and measure the bounding box of whatever is no longer white,
 * which gives exact edges for shapes and approximate ones for text. Text checks allow a few
 * pixels, since glyph outlines do not fill their advance width exactly. The last test composes a
 * picture offscreen and checks both the copy and the damage it records.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/toolkit/toolkit_test_support.h"

namespace {

using namespace vst;
using toolkit_test::HeadlessFrame;

constexpr CColor kPaper{255, 255, 255, 255};
constexpr CColor kInk{0, 0, 0, 255};
constexpr CColor kBlue{0, 0, 200, 255};

class DrawContextTest : public ::testing::Test {
 protected:
  // Also called in the middle of tests to get blank paper again, so one drawing's ink does not
  // count towards the next measurement.
  void SetUp() override { f.clear(kPaper); }

  CDrawContext* context() { return f.frame->getDrawContext(); }

  // The box of pixels that differ from the paper, within `area`.
  CRect ink(const CRect& area) {
    CRect box;
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) {
        // A pixel is added as a 1 x 1 box with right and bottom excluded: (5, 6) adds (5, 6, 7, 8)
        // cut to one pixel, that is (5, 6, 6, 7). Ink in a single pixel thus measures 1 wide, and
        // a blank area gives the empty box.
        if (!(f.pixel(x, y) == kPaper)) box = box.united(CRect(x, y, x + 1, y + 1));
      }
    }
    return box;
  }

  HeadlessFrame f{CRect(0, 0, 300, 120)};
};

TEST_F(DrawContextTest, FillsAndFramesCoverTheirRectangleWithRightAndBottomExcluded) {
  context()->setFillColor(kBlue);
  context()->fillRect(CRect(2, 3, 6, 7));
  EXPECT_EQ(ink(CRect(0, 0, 20, 20)), CRect(2, 3, 6, 7));

  SetUp();
  context()->setFrameColor(kInk);
  context()->drawRect(CRect(10, 10, 15, 14));
  EXPECT_EQ(ink(CRect(0, 0, 30, 30)), CRect(10, 10, 15, 14));
  EXPECT_EQ(f.pixel(11, 11), kPaper);
  // The last column and row that belong to (10, 10, 15, 14), while (11, 11) just inside the
  // outline must stay unpainted.
  EXPECT_EQ(f.pixel(14, 13), kInk);
}

TEST_F(DrawContextTest, LinesLeaveOutTheirEndPointInEitherDirection) {
  struct Line {
    CPoint from;
    CPoint to;
    CRect drawn;
  };
  // The start is drawn and the end is not, so a reversed line covers different pixels: from (8, 5)
  // to (2, 5) columns 8 down to 3 are inked, which is the box from 3 to 9.
  const Line lines[] = {
      {{2, 5}, {8, 5}, {2, 5, 8, 6}},
      {{8, 5}, {2, 5}, {3, 5, 9, 6}},
      {{4, 1}, {4, 9}, {4, 1, 5, 9}},
      {{4, 9}, {4, 1}, {4, 2, 5, 10}},
  };
  context()->setFrameColor(kInk);
  for (const Line& line : lines) {
    SetUp();
    context()->moveTo(line.from);
    context()->lineTo(line.to);
    EXPECT_EQ(ink(CRect(0, 0, 20, 20)), line.drawn);
    // The pen rests on the undrawn end point, so a following lineTo() starts with that pixel and a
    // chain of lines has no gap.
    EXPECT_EQ(context()->getPenPosition(), line.to);
  }
}

TEST_F(DrawContextTest, NothingIsDrawnOutsideTheClipRectangle) {
  context()->setClipRect(CRect(10, 10, 20, 20));
  context()->setFillColor(kBlue);
  context()->fillRect(CRect(0, 0, 100, 100));
  context()->setFontColor(kInk);
  context()->drawString("Clipped text", CRect(0, 0, 100, 30), false, kLeftText);
  // The fill alone covers the whole clip rectangle, so the box has exactly this size unless the
  // fill or the text got past an edge.
  EXPECT_EQ(ink(CRect(0, 0, 120, 120)), CRect(10, 10, 20, 20));
  context()->resetClipRect();
  EXPECT_EQ(context()->getClipRect(), CRect(0, 0, 300, 120));
}

TEST_F(DrawContextTest, StandardFontsAreArialTwelveToNinePixels) {
  const std::string text = "Feedback Amount";
  // Wider than the text can be in these fonts, so the first comparison passes and the later ones
  // test that the width keeps shrinking.
  int previousWidth = 1 << 20;
  for (int font = kNormalFont; font <= kNormalFontVerySmall; ++font) {
    SCOPED_TRACE(font);
    // Relies on the font constants being consecutive: the offsets 0 to 3 give 12, 11, 10 and 9
    // pixels.
    EXPECT_EQ(fontPixelSize(font), 12 - (font - kNormalFont));
    context()->setFont(font);
    const int width = context()->getStringWidth(text.c_str());
    EXPECT_LT(width, previousWidth);
    previousWidth = width;
  }
  // Arial's capitals are about 0.72 of the font's pixel size high.
  context()->setFont(kNormalFont);
  context()->setFontColor(kInk);
  context()->drawString("HHH", CRect(0, 0, 100, 40), false, kLeftText);
  const CRect capitals = ink(CRect(0, 0, 100, 40));
  // 0.72 * 12 is about 8.6 rows; the range leaves room for rounding and for softened edges.
  EXPECT_GE(capitals.height(), 8);
  EXPECT_LE(capitals.height(), 10);
}

TEST_F(DrawContextTest, StringWidthIsTheWidthOfTheDrawnLine) {
  for (const char* text : {"Zorvex Lumo", "iiii", "WWWW", "0.250"}) {
    SCOPED_TRACE(text);
    SetUp();
    context()->setFont(kNormalFontSmall);
    context()->setFontColor(kInk);
    context()->drawString(text, CRect(10, 10, 290, 30), false, kLeftText);
    const CRect drawn = ink(CRect(0, 0, 300, 40));
    EXPECT_NEAR(drawn.width(), context()->getStringWidth(text), 2);
    EXPECT_NEAR(drawn.left, 10, 1);
  }
  EXPECT_LT(context()->getStringWidth("iiii"), context()->getStringWidth("WWWW"));
  EXPECT_EQ(context()->getStringWidth(""), 0);
  // A null text counts as an empty one and must not be read.
  EXPECT_EQ(context()->getStringWidth(nullptr), 0);
}

TEST_F(DrawContextTest, AlignmentPlacesTheLineAndItIsCentredVertically) {
  const CRect box(20, 10, 220, 50);
  for (int align : {kLeftText, kCenterText, kRightText}) {
    SCOPED_TRACE(align);
    SetUp();
    context()->setFont(kNormalFont);
    context()->setFontColor(kInk);
    context()->drawString("HIH", box, false, align);
    const CRect drawn = ink(box);
    // Distances from the ink to the sides of the box. Left and right alignment bring their own gap
    // near 0, and centring makes the two nearly equal.
    const int leftGap = drawn.left - box.left;
    const int rightGap = box.right - drawn.right;
    if (align == kLeftText) {
      EXPECT_LE(leftGap, 2);
    } else if (align == kRightText) {
      EXPECT_LE(rightGap, 2);
    } else {
      EXPECT_LE(std::abs(leftGap - rightGap), 2);
    }
    // Capitals stand on the baseline; centred between ascent and descent they sit a little above the middle.
    EXPECT_NEAR((drawn.top + drawn.bottom) / 2.0, (box.top + box.bottom) / 2.0, 2.5);
  }
}

TEST_F(DrawContextTest, OpaqueTextFillsItsRectangleFirst) {
  context()->setFillColor(kBlue);
  context()->setFontColor(kInk);
  context()->drawString("x", CRect(5, 5, 60, 25), true, kCenterText);
  EXPECT_EQ(f.pixel(5, 5), kBlue);
  // The rectangle's last pixel, far from the centred letter, so its colour comes from the fill;
  // (60, 25) is the first one outside.
  EXPECT_EQ(f.pixel(59, 24), kBlue);
  EXPECT_EQ(f.pixel(60, 25), kPaper);
}

TEST_F(DrawContextTest, TextsAreLatinOne) {
  // Two single-byte letters of Latin-1. As UTF-8 these bytes would be an invalid sequence, so a
  // text passed on without conversion would not give two accented letters.
  const char accented[] = {static_cast<char>(0xE9), static_cast<char>(0xFC), 0};
  context()->setFont(kNormalFont);
  context()->setFontColor(kInk);
  EXPECT_GT(context()->getStringWidth(accented), 8);
  context()->drawString(accented, CRect(0, 0, 100, 30), false, kLeftText);
  EXPECT_GT(ink(CRect(0, 0, 100, 30)).width(), 8);
}

TEST_F(DrawContextTest, OffscreenIsComposedAndCopiedInOneStep) {
  COffscreenContext offscreen(f.frame.get(), 10, 10);
  offscreen.setFillColor(kBlue);
  offscreen.fillRect(CRect(4, 4, 10, 10));
  // Discards the damage left by earlier drawing on the frame, so the check at the end sees what
  // the copy alone has added.
  f.frame->getDrawContext()->takeDamage();
  // The offscreen starts black; its part from (2, 2) goes to (30, 30) - (38, 38).
  offscreen.copyFrom(context(), CRect(30, 30, 38, 38), CPoint(2, 2));
  // Offscreen pixel n lands at n + 28. The blue starts at 4 and so shows from 32 on, while 30 and
  // 31 are the black pixels 2 and 3.
  EXPECT_EQ(f.pixel(30, 30), kInk);
  EXPECT_EQ(f.pixel(31, 31), kInk);
  EXPECT_EQ(f.pixel(32, 32), kBlue);
  EXPECT_EQ(f.pixel(37, 37), kBlue);
  EXPECT_EQ(f.pixel(38, 38), kPaper);
  // The copy is recorded as one rectangle equal to its destination; the drawing into the offscreen
  // adds nothing to the frame's damage.
  EXPECT_EQ(context()->takeDamage(), CRect(30, 30, 38, 38));
}

}  // namespace
