/*
 * Runs a CFrame on a headless window, feeds it presses and idle passes, and checks which view gets
 * a press, what is redrawn and which pixels result. The fixture's add() puts probe views into the
 * frame that write to one shared log and count their draws and presses. Views are painted during
 * idle(), so a test changes some state, calls idle() and then reads draw counts, pixels or the
 * area the window reports as presented. The last tests make their own frame, to check ownership of
 * views and the window chosen without a parent.
 */
#include <gtest/gtest.h>

#include "tests/toolkit/toolkit_test_support.h"

// X11 defines None and Bool as macros; the toolkit's headers must not bring them in.
[[maybe_unused]] constexpr int None = 0;
// With X11's macros in force, these two declarations would expand to constexpr int 0L = 0 and
// constexpr int int = 0, and the test would not compile.
[[maybe_unused]] constexpr int Bool = 0;

namespace {

using namespace vst;
using toolkit_test::HeadlessFrame;
using toolkit_test::ProbeView;

constexpr CColor kRed{200, 0, 0, 255};
constexpr CColor kBlue{0, 0, 200, 255};
constexpr CColor kGreen{0, 200, 0, 255};

class FrameTest : public ::testing::Test {
 protected:
  ProbeView* add(const CRect& rect, const CColor& color, const std::string& name) {
    auto* view = new ProbeView(rect, color, name, &log);
    // The frame takes ownership and deletes the view with itself, so the returned pointer is good
    // for as long as f lives.
    f.frame->addView(view);
    return view;
  }

  HeadlessFrame f;
  toolkit_test::EventLog log;
};

TEST_F(FrameTest, PressGoesToTheTopmostViewUnderThePointerEdgesIncluded) {
  ProbeView* below = add(CRect(0, 0, 50, 50), kRed, "below");
  ProbeView* above = add(CRect(25, 25, 75, 75), kBlue, "above");
  struct Press {
    CPoint where;
    const char* receiver;
  };
  // Right and bottom edges count as inside: (75, 75) still hits the second view and (50, 10) the
  // first. (30, 30) lies in both, and the view added last wins.
  const Press presses[] = {
      {{10, 10}, "press below"}, {{30, 30}, "press above"}, {{75, 75}, "press above"},
      {{50, 10}, "press below"}, {{76, 76}, nullptr},
  };
  for (const Press& press : presses) {
    SCOPED_TRACE(press.where.x);
    log.clear();
    f.window->press(press.where, kLButton);
    if (press.receiver) {
      EXPECT_EQ(log, toolkit_test::EventLog{press.receiver});
    } else {
      EXPECT_TRUE(log.empty());
    }
  }
  // Presses arrive in frame coordinates: this view starts at (25, 25), yet it records (75, 75),
  // not an offset.
  EXPECT_EQ(above->lastPress, CPoint(75, 75));
  EXPECT_EQ(below->lastPress, CPoint(50, 10));
}

TEST_F(FrameTest, ModalViewTakesPressesOnlyInsideItselfAndExcludesOthers) {
  ProbeView* panel = add(CRect(0, 0, 50, 50), kRed, "panel");
  ProbeView* other = add(CRect(25, 25, 75, 75), kBlue, "other");
  ASSERT_TRUE(f.frame->setModalView(panel));
  // A second modal view is refused while one is set; the first has to be cleared with nullptr
  // before another is accepted.
  EXPECT_FALSE(f.frame->setModalView(other));
  EXPECT_EQ(f.frame->getModalView(), panel);

  f.window->press(CPoint(30, 30), kLButton);  // inside both: the modal one, though the other is on top
  f.window->press(CPoint(70, 70), kLButton);  // inside the other only: nobody
  EXPECT_EQ(log, toolkit_test::EventLog{"press panel"});

  EXPECT_TRUE(f.frame->setModalView(nullptr));
  EXPECT_TRUE(f.frame->setModalView(other));
  EXPECT_TRUE(f.frame->setModalView(nullptr));
  f.window->press(CPoint(70, 70), kLButton);
  EXPECT_EQ(other->presses, 1);
}

TEST_F(FrameTest, IdleDrawsEverythingOnceThenOnlyWhatIsDirty) {
  ProbeView* a = add(CRect(0, 0, 40, 40), kRed, "a");
  ProbeView* b = add(CRect(50, 0, 90, 40), kBlue, "b");
  auto* control = new CControl(CRect(100, 0, 140, 40));
  f.frame->addView(control);

  f.frame->idle();
  EXPECT_EQ(a->draws, 1);
  EXPECT_EQ(b->draws, 1);
  // The first pass presents the whole default frame of 200 by 150, though the views reach no
  // further than (140, 40). Taking the area also resets it, which the next check relies on.
  EXPECT_EQ(f.window->takePresented(), CRect(0, 0, 200, 150));

  f.frame->idle();
  EXPECT_EQ(a->draws, 1);
  EXPECT_EQ(b->draws, 1);
  EXPECT_TRUE(f.window->takePresented().isEmpty());

  b->setDirty();
  f.frame->idle();
  EXPECT_EQ(a->draws, 1);
  EXPECT_EQ(b->draws, 2);
  EXPECT_EQ(f.window->takePresented(), CRect(50, 0, 90, 40));

  // A control is dirty while its value differs from the one it last drew.
  control->setValue(0.7f);
  EXPECT_TRUE(control->isDirty());
  f.frame->idle();
  EXPECT_FALSE(control->isDirty());
  EXPECT_EQ(b->draws, 2);
}

TEST_F(FrameTest, AViewRedrawnStaysUnderTheViewsAboveIt) {
  ProbeView* below = add(CRect(0, 0, 50, 50), kRed, "below");
  add(CRect(25, 25, 75, 75), kBlue, "above");
  f.frame->idle();
  below->color = kGreen;
  below->setDirty();
  f.frame->idle();
  EXPECT_EQ(f.pixel(10, 10), kGreen);
  // (30, 30) lies in both views. Painting just the dirty one would leave green here, so the view
  // above must be painted again after it.
  EXPECT_EQ(f.pixel(30, 30), kBlue);
}

TEST_F(FrameTest, TransparentViewIsRedrawnOverWhatLiesBeneathIt) {
  add(CRect(0, 0, 60, 60), kRed, "below");
  auto* empty = new CView(CRect(10, 10, 30, 30));
  empty->setTransparency(true);
  f.frame->addView(empty);
  f.frame->idle();
  // Paint over the view's place behind the frame's back; a redraw of the transparent view repairs it.
  f.frame->getDrawContext()->setFillColor(kBlue);
  f.frame->getDrawContext()->fillRect(CRect(10, 10, 30, 30));
  // Only the transparent view is marked dirty, and it paints nothing itself; red can return only
  // if the frame also draws what lies beneath.
  empty->setDirty();
  f.frame->idle();
  EXPECT_EQ(f.pixel(15, 15), kRed);
}

TEST_F(FrameTest, BackgroundBitmapFillsTheFrameAndRedrawShowsItAgain) {
  toolkit_test::registerStackedBitmap(9101, 200, 150, {kGreen});
  CBitmap background(9101);
  f.frame->setBackground(&background);
  f.frame->idle();
  EXPECT_EQ(f.pixel(199, 149), kGreen);
  f.frame->getDrawContext()->setFillColor(kRed);
  f.frame->getDrawContext()->fillRect(CRect(0, 0, 200, 150));
  // Paints at once: no idle() follows before the pixel is read.
  f.frame->redraw();
  EXPECT_EQ(f.pixel(100, 100), kGreen);
}

TEST_F(FrameTest, PostedUpdateShowsTheWholeWindowAtTheNextIdle) {
  add(CRect(0, 0, 40, 40), kRed, "a");
  f.frame->idle();
  // Discards the area of the first pass, so that the final check sees the posted update alone.
  f.window->takePresented();
  f.frame->postUpdate();
  f.frame->idle();
  EXPECT_EQ(f.window->takePresented(), CRect(0, 0, 200, 150));
}

TEST(Frame, OwnsItsViews) {
  bool deleted = false;
  {
    HeadlessFrame f;
    f.frame->addView(new ProbeView(CRect(0, 0, 10, 10), kRed, "", nullptr, &deleted));
    EXPECT_EQ(f.frame->getNbViews(), 1);
    EXPECT_EQ(f.frame->getView(0)->getFrame(), f.frame.get());
    EXPECT_EQ(f.frame->getView(1), nullptr);
  }
  EXPECT_TRUE(deleted);
}

TEST(Frame, WithoutAParentWindowDrawsInMemory) {
  CFrame frame(CRect(0, 0, 64, 32), nullptr, nullptr);
  EXPECT_TRUE(frame.isOpen());
  EXPECT_NE(dynamic_cast<HeadlessWindow*>(frame.getPlatformWindow()), nullptr);
}

}  // namespace
