/*
 * Drives the toolkit's controls with simulated mouse presses on a headless frame and checks three
 * results: the values reported to the listener, the edit gestures sent to the host, and the pixels
 * drawn. The shared fixture joins an effect, an editor and a frame, and the tests add controls to
 * it. A control's change is drawn when the frame idles, so most pixel checks follow an idle()
 * call. The last two tests turn to the editor itself, its forwarding to the effect and its closing
 * of the frame.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/toolkit/toolkit_test_support.h"
#include "vst/audio_effect.h"

namespace {

using namespace vst;
using ::testing::FloatNear;
using ::testing::Pointwise;
using toolkit_test::HeadlessFrame;
using toolkit_test::RecordingListener;

// Reported values, within float rounding.
auto areValues(std::vector<float> expected) {
  return Pointwise(FloatNear(1e-6f), std::move(expected));
}

struct HostCall {
  Int32 opcode;
  Int32 index;
  float opt;
  bool operator==(const HostCall&) const = default;
};

// Shared through a function because the host callback is a plain function without an object of its
// own. The list outlives a test, so the fixture clears it in SetUp().
std::vector<HostCall>& hostCalls() {
  static std::vector<HostCall> calls;
  return calls;
}

IntPtr recordingHost(AEffect*, Int32 opcode, Int32 index, IntPtr, void*, float opt) {
  // Other opcodes are answered with 0 and not kept, so the tests can compare the whole list
  // without listing unrelated queries.
  if (opcode == audioMasterBeginEdit || opcode == audioMasterEndEdit || opcode == audioMasterAutomate) {
    hostCalls().push_back(HostCall{opcode, index, opt});
  }
  return 0;
}

class RecordingEffect : public AudioEffect {
 public:
  RecordingEffect() : AudioEffect(recordingHost, 1, 4) {}
  // The mask keeps the index inside the four values: 5 would land in slot 1.
  void setParameter(Int32 index, float value) override { values[static_cast<std::size_t>(index & 3)] = value; }
  float values[4] = {};
};

// A window editor whose frame is a headless one made by the test.
class TestEditor : public AEffGUIEditor {
 public:
  // The order is top, left, bottom, right: 150 high and 200 wide, the size of the fixture's frame.
  explicit TestEditor(AudioEffect* effect) : AEffGUIEditor(effect) { rect = ERect{0, 0, 150, 200}; }
  void adopt(CFrame* headless) { frame = headless; }
};

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { hostCalls().clear(); }
  // The frame belongs to `f`, which is destroyed before the editor, so the editor must not be left
  // holding a pointer to it.
  void TearDown() override { editor.adopt(nullptr); }

  template <typename Control>
  Control* add(Control* control) {
    // The frame takes ownership of the view, so controls are created with new and not deleted by
    // the tests. The idle() after it draws the control before the first pixel check.
    f.frame->addView(control);
    f.frame->idle();
    return control;
  }

  RecordingEffect effect;
  TestEditor editor{&effect};
  // Declared after the editor whose address it takes, and therefore destroyed before it.
  HeadlessFrame f{CRect(0, 0, 200, 150), &editor};
  RecordingListener listener;
};

constexpr int kTag = 7;

// A slider at (10, 20) - (40, 140) whose handle top travels from row 20 to row 120 (range 100); a 30 x 10 handle.
class VerticalSliderTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    toolkit_test::registerStackedBitmap(9201, 30, 10, {{220, 220, 220, 255}});
    handle = std::make_unique<CBitmap>(9201);
    // Values run against the rows: 1 with the handle's top at row 20, 0 at row 120, so value = 1 -
    // (top - 20) / 100.
    slider = add(new CVerticalSlider(CRect(10, 20, 40, 140), &listener, kTag, 20, 120, handle.get(), nullptr));
    slider->setValue(0.5f);  // handle top at 20 + 50 = 70
    f.frame->idle();
  }
  std::unique_ptr<CBitmap> handle;
  CVerticalSlider* slider = nullptr;
};

TEST_F(VerticalSliderTest, DragKeepsTheGrabbedPointUnderThePointerAndSendsOneGesture) {
  EXPECT_EQ(f.pixel(20, 70), (CColor{220, 220, 220, 255}));
  // Grabbed 5 rows below the handle's top: the press itself changes nothing.
  f.window->press(CPoint(20, 75), kLButton, {{{20, 65}, kLButton}, {{20, 45}, kLButton}, {{20, 45}, kLButton}});
  // Holding the 5 row distance, pointer row 65 puts the top at 60, which is 1 - 40 / 100 = 0.6,
  // and row 45 puts it at 40, which is 0.8. The repeated last position changes nothing and is not
  // reported again.
  EXPECT_THAT(listener.values(), areValues({0.6f, 0.8f}));
  // One begin and one end enclose the whole drag, however many values it reports. The values go to
  // the listener, so no automation call appears here.
  EXPECT_EQ(hostCalls(), (std::vector<HostCall>{{audioMasterBeginEdit, kTag, 0}, {audioMasterEndEdit, kTag, 0}}));
  f.frame->idle();
  EXPECT_EQ(f.pixel(20, 40), (CColor{220, 220, 220, 255}));
}

TEST_F(VerticalSliderTest, PressOffTheHandleBringsItsCentreToThePointerWithinTheTravel) {
  f.window->press(CPoint(20, 100), kLButton);  // handle top to 95: value 1 - 75 / 100
  // Centring the handle would put its top at 134; the travel stops it at 120, which is value 0.
  f.window->press(CPoint(20, 139), kLButton);  // below the travel: 0
  EXPECT_THAT(listener.values(), areValues({0.25f, 0.0f}));
}

TEST_F(VerticalSliderTest, ShiftDragMovesAtATenthOfThePointersSpeed) {
  // The pointer moves up 20 rows, which counts as 2 rows with shift held: 0.5 + 2 / 100 = 0.52.
  f.window->press(CPoint(20, 75), kLButton | kShift, {{{20, 55}, kLButton | kShift}});
  ASSERT_EQ(listener.values().size(), 1u);
  EXPECT_NEAR(listener.values()[0], 0.52f, 1e-6f);
}

TEST_F(VerticalSliderTest, ControlClickSetsTheDefaultAndOtherButtonsDoNothing) {
  f.window->press(CPoint(20, 75), kRButton, {{{20, 30}, kRButton}});
  f.window->press(CPoint(20, 75), kMButton);
  EXPECT_TRUE(listener.reports.empty());
  // Moves the value away from 0.5 so that going back to the default is a change. setValue() itself
  // reports nothing, as the single value expected below shows.
  slider->setValue(0.2f);
  f.frame->idle();
  f.window->press(CPoint(20, 75), kLButton | kControl);
  EXPECT_THAT(listener.values(), areValues({0.5f}));
  // Setting the default is not a drag, so the host gets no gesture for it.
  EXPECT_TRUE(hostCalls().empty());
}

// Two frames of 10 rows: frame 0 dark, frame 1 light.
class KickButtonTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    toolkit_test::registerStackedBitmap(9202, 20, 10, {kDark, kLight});
    bitmap = std::make_unique<CBitmap>(9202);
    // The 10 is the height of one frame in the stacked bitmap, not of the whole bitmap.
    button = add(new CKickButton(CRect(50, 50, 70, 60), &listener, kTag, 10, bitmap.get()));
  }
  static constexpr CColor kDark{30, 30, 30, 255};
  static constexpr CColor kLight{230, 230, 230, 255};
  std::unique_ptr<CBitmap> bitmap;
  CKickButton* button = nullptr;
};

TEST_F(KickButtonTest, IsOnWhileThePointerIsInsideAndAlwaysEndsAtZero) {
  EXPECT_EQ(f.pixel(55, 55), kDark);
  // Out and back in while held: on, off, on again, then the release.
  f.window->press(CPoint(55, 55), kLButton, {{{90, 90}, kLButton}, {{70, 60}, kLButton}});
  // The press gives 1, (90, 90) is outside and gives 0, (70, 60) gives 1 again, and the release
  // gives 0. That third point is the button's right and bottom corner, so the pointer still counts
  // as inside on those edges.
  EXPECT_THAT(listener.values(), areValues({1.0f, 0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(hostCalls(), (std::vector<HostCall>{{audioMasterBeginEdit, kTag, 0}, {audioMasterEndEdit, kTag, 0}}));
}

TEST_F(KickButtonTest, ShowsItsSecondFrameWhilePressed) {
  button->setValue(1.0f);
  f.frame->idle();
  EXPECT_EQ(f.pixel(55, 55), kLight);
  button->setValue(3.0f);  // kept within 0 .. 1 before drawing
  f.frame->idle();
  // Read after idle(), since the limiting from 3 to 1 is expected by the time the control has been
  // drawn.
  EXPECT_EQ(button->getValue(), 1.0f);
}

TEST_F(KickButtonTest, PressWithAModifierActsOnceWithoutTrackingAndOtherButtonsNotAtAll) {
  f.window->press(CPoint(55, 55), kLButton | kShift, {{{90, 90}, kLButton | kShift}});
  // Both values come from the press alone. Were the pointer tracked, leaving and releasing would
  // show up in the host's gesture calls, which must stay empty.
  EXPECT_THAT(listener.values(), areValues({1.0f, 0.0f}));
  f.window->press(CPoint(55, 55), kRButton);
  button->setMouseEnabled(false);
  f.window->press(CPoint(55, 55), kLButton);
  EXPECT_EQ(listener.values().size(), 2u);
  EXPECT_TRUE(hostCalls().empty());
}

TEST_F(ControlsTest, OnOffButtonSwitchesAtEachLeftPress) {
  toolkit_test::registerStackedBitmap(9203, 20, 10, {{30, 30, 30, 255}, {230, 230, 230, 255}});
  CBitmap bitmap(9203);
  add(new COnOffButton(CRect(0, 0, 20, 10), &listener, kTag, &bitmap));
  f.window->press(CPoint(5, 5), kLButton);
  f.frame->idle();
  EXPECT_EQ(f.pixel(5, 5), (CColor{230, 230, 230, 255}));
  // A right press between the two left ones: if it switched the button too, a third value would be
  // reported.
  f.window->press(CPoint(5, 5), kRButton);
  f.window->press(CPoint(5, 5), kLButton);
  EXPECT_THAT(listener.values(), areValues({1.0f, 0.0f}));
}

TEST_F(ControlsTest, SplashScreenOpensAsTheModalViewAndAPressOnItClosesIt) {
  constexpr CColor kPanel{10, 120, 10, 255};
  toolkit_test::registerStackedBitmap(9204, 40, 40, {kPanel});
  CBitmap bitmap(9204);
  // Lies beneath the area where the panel opens, so its colour and its press count show whether
  // the splash screen covers it and holds back the mouse.
  auto* other = add(new toolkit_test::ProbeView(CRect(0, 60, 200, 150), CColor{90, 90, 90, 255}));
  auto* splash = add(new CSplashScreen(CRect(0, 0, 10, 10), &listener, kTag, &bitmap, CRect(100, 80, 140, 120)));

  f.window->press(CPoint(5, 5), kLButton);
  EXPECT_EQ(f.frame->getModalView(), splash);
  // While open, the view takes the panel's rectangle in place of its own; closing has to bring
  // back the small one, or the next press would miss it.
  EXPECT_EQ(splash->getViewSize(), CRect(100, 80, 140, 120));
  EXPECT_EQ(f.pixel(120, 100), kPanel);

  f.window->press(CPoint(50, 100), kLButton);  // on the other view, outside the panel: ignored
  EXPECT_EQ(other->presses, 0);

  f.window->press(CPoint(120, 100), kLButton);
  EXPECT_EQ(f.frame->getModalView(), nullptr);
  EXPECT_EQ(splash->getViewSize(), CRect(0, 0, 10, 10));
  // The view beneath is visible again, so closing also repaints the area the panel had covered.
  EXPECT_EQ(f.pixel(120, 100), (CColor{90, 90, 90, 255}));
  EXPECT_THAT(listener.values(), areValues({1.0f, 0.0f}));
}

TEST_F(ControlsTest, EditorPassesAutomationAndGesturesToTheEffect) {
  editor.setParameterAutomated(2, 0.75f);
  editor.beginEdit(3);
  editor.endEdit(3);
  // The value reaches the effect as well as the host. 0.75 has an exact float form, so plain
  // equality is enough.
  EXPECT_EQ(effect.values[2], 0.75f);
  EXPECT_EQ(hostCalls(),
            (std::vector<HostCall>{
                {audioMasterAutomate, 2, 0.75f}, {audioMasterBeginEdit, 3, 0}, {audioMasterEndEdit, 3, 0}}));
  ERect* rect = nullptr;
  ASSERT_TRUE(editor.getRect(&rect));
  EXPECT_EQ(rect->right, 200);
  EXPECT_EQ(rect->bottom, 150);
}

TEST(GuiEditor, CloseDeletesTheFrameAndItsViews) {
  RecordingEffect effect;
  TestEditor editor(&effect);
  bool deleted = false;
  // A frame made with new instead of the fixture's, because close() deletes it and a frame owned
  // by the fixture would then be deleted twice.
  auto* frame = new CFrame(CRect(0, 0, 20, 20), nullptr, &editor);
  frame->addView(new toolkit_test::ProbeView(CRect(0, 0, 5, 5), CColor{}, "", nullptr, &deleted));
  editor.adopt(frame);
  editor.close();
  EXPECT_TRUE(deleted);
  // The editor must also drop its pointer, or it would go on handing out a deleted frame.
  EXPECT_EQ(editor.getFrame(), nullptr);
}

}  // namespace
