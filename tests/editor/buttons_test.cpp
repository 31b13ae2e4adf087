// The arrows, the random button, the learn button and the about panel: what they show while pressed, what they
// report, and what the editor makes of it.
#include <vector>

#include "editor/about_panel.h"
#include "editor/arrow_button.h"
#include "editor/learn_button.h"
#include "editor/random_button.h"
#include "tests/editor/control_harness.h"
#include "tests/editor/editor_fixture.h"

namespace lumo::test {
namespace {

// Two layers of tests share these points. ButtonAloneTest puts a single control on a
// ControlHarness frame and judges it by the listener's counters and by the film, which gains a
// picture whenever the tracking loop pauses. RandomButtonTest and ButtonTest open the whole editor
// instead and check what a press does to the plug-in's parameters, its controller mapping and the
// window. There press() plays the pointer script to its end and then calls idle(), so checks after
// it see the settled state.
constexpr vst::CRect kButtonRect(204, 44, 265, 84);
// Inside and outside differ only in x: 230 lies between the button's edges 204 and 265, 300 lies
// past the right one.
constexpr vst::CPoint kInside(230, 60);
constexpr vst::CPoint kOutside(300, 60);

// The frames of `art` (in `count` stacked frames) the film shows in `rect`, repeats of one frame counted once.
std::vector<int> framesShown(const std::vector<Picture>& film, const vst::CRect& rect, int art, int count) {
  const Picture bitmap = Picture::ofBitmap(art);
  std::vector<int> frames;
  for (const Picture& picture : film) {
    // A picture that matches none of the frames gives -1 and stays in the result, so a wrongly
    // drawn button fails the comparison instead of being skipped. Frames 1, 1, 0, 0, 1 come back
    // as {1, 0, 1}.
    const int k = shownFrame(picture, rect, bitmap, count);
    if (frames.empty() || frames.back() != k) frames.push_back(k);
  }
  return frames;
}

class ButtonAloneTest : public ::testing::Test {
 protected:
  RandomButton* randomButton() {
    // The button gets a bare pointer to the bitmap, so the fixture keeps the bitmap alive in a
    // member; the button itself goes to the frame.
    art = std::make_unique<vst::CBitmap>(142);
    return harness.add(new RandomButton(kButtonRect, &harness.listener, 33338, 40, art.get()));
  }

  ControlHarness harness;
  std::unique_ptr<vst::CBitmap> art;
};

TEST_F(ButtonAloneTest, TheRandomButtonShowsItsPressAndReportsEachEntry) {
  RandomButton* button = randomButton();
  harness.press(kInside.x, kInside.y, vst::kLButton,
                {{kInside, vst::kLButton}, {kOutside, vst::kLButton}, {kInside, vst::kLButton}});
  // The script enters the button twice, at the press and on the return from outside, and each
  // entry accounts for one 1, 0 pair.
  EXPECT_EQ(harness.listener.reports, (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(framesShown(harness.window->film, kButtonRect, 142, 3), (std::vector<int>{1, 0, 1}));
  EXPECT_FALSE(button->isRightButtonMode());
  EXPECT_EQ(harness.listener.pressed.size(), 1u);
  // The film holds only what was drawn while the button was down. The frame has to be updated once
  // more before the released look, frame 0, can be read from the back buffer.
  harness.frame->update();
  EXPECT_EQ(shownFrame(harness.picture(), kButtonRect, Picture::ofBitmap(142), 3), 0);
}

TEST_F(ButtonAloneTest, WithTheRightButtonItShowsTheSwapFrame) {
  RandomButton* button = randomButton();
  harness.press(kInside.x, kInside.y, vst::kRButton, {{kInside, vst::kRButton}, {kInside, vst::kRButton}});
  EXPECT_TRUE(button->isRightButtonMode());
  EXPECT_EQ(harness.listener.reports, (std::vector<float>{1.0f, 0.0f}));
  // Frame 2 is reserved for the right button; with the left one the film shows frames 1 and 0.
  // Staying inside for both samples adds no second pair of reports.
  EXPECT_EQ(framesShown(harness.window->film, kButtonRect, 142, 3), (std::vector<int>{2}));
  EXPECT_EQ(harness.listener.pressed.size(), 1u);
}

TEST_F(ButtonAloneTest, OtherButtonStatesDoNothing) {
  randomButton();
  // The cast makes both elements int, because a braced list in a range-based for must have one
  // element type. Shift together with the right button counts as a different state from the right
  // button alone.
  for (int buttons : {vst::kRButton | vst::kShift, static_cast<int>(vst::kMButton)}) {
    harness.press(kInside.x, kInside.y, buttons);
  }
  EXPECT_TRUE(harness.listener.reports.empty());
  // The listener still hears of both presses through controlPressed, although no value is
  // reported.
  EXPECT_EQ(harness.listener.pressed.size(), 2u);
}

TEST_F(ButtonAloneTest, AnArrowReportsOncePerPressHoweverLongItIsHeld) {
  vst::CBitmap arrow(144);
  harness.add(new ArrowButton(vst::CRect(249, 395, 263, 410), &harness.listener, 33336, 15, &arrow));
  const vst::CPoint in(255, 400);
  harness.press(in.x, in.y, vst::kLButton, {{in, vst::kLButton}, {in, vst::kLButton}, {in, vst::kLButton}});
  // Three samples inside still give one pair, so holding an arrow does not repeat its step.
  EXPECT_EQ(harness.listener.reports, (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(framesShown(harness.window->film, vst::CRect(249, 395, 263, 410), 144, 2), (std::vector<int>{1}));
}

TEST_F(ButtonAloneTest, TheLearnButtonShowsThePressOnlyWhileArmedAndNeverReports) {
  vst::CBitmap learnArt(141);
  const vst::CRect rect(141, 44, 187, 84);
  auto* button = harness.add(new LearnButton(rect, &harness.listener, 33334, &learnArt));
  const vst::CPoint in(160, 60);
  const vst::CPoint out(220, 60);

  harness.press(in.x, in.y, vst::kLButton, {{in, vst::kLButton}, {in, vst::kLButton}});
  // Unarmed, the button stays on frame 0 for the whole press.
  EXPECT_EQ(framesShown(harness.window->film, rect, 141, 3), (std::vector<int>{0}));

  // Armed: each change shows from the second sample after it.
  button->setValue(1.0f);
  // The armed look is drawn before the film is cleared, so the film below starts with this press
  // and carries nothing over from the unarmed one.
  harness.frame->update();
  harness.window->film.clear();
  harness.press(
      in.x, in.y, vst::kLButton,
      {{in, vst::kLButton}, {out, vst::kLButton}, {out, vst::kLButton}, {in, vst::kLButton}, {in, vst::kLButton}});
  // Frame 1 is armed and frame 2 armed and pressed. The film opens on 1 because the press is not
  // yet visible in the first picture, then follows the pointer in, out and in again.
  EXPECT_EQ(framesShown(harness.window->film, rect, 141, 3), (std::vector<int>{1, 2, 1, 2}));
  // The counter is never reset, so this total also covers the unarmed press at the top of the
  // test.
  EXPECT_EQ(harness.listener.erased, 2);

  harness.press(in.x, in.y, vst::kLButton, {{out, vst::kLButton}});
  // Released outside, the press adds no erase; the right button below adds none either.
  EXPECT_EQ(harness.listener.erased, 2);
  EXPECT_FALSE(button->isPressedInside());
  harness.press(in.x, in.y, vst::kRButton);
  EXPECT_EQ(harness.listener.erased, 2);
  EXPECT_TRUE(harness.listener.reports.empty());
  // Unarmed, armed, released outside and right button: controlPressed came once for each of the
  // four presses.
  EXPECT_EQ(harness.listener.pressed.size(), 4u);
}

using ButtonTest = EditorTest;

class RandomButtonTest : public EditorTest {
 protected:
  void SetUp() override {
    // The base SetUp opens the window and must run first; the program is then changed with the
    // editor already showing.
    EditorTest::SetUp();
    // All six sliders have targets in this program, so the comparisons cover six active columns.
    plugin.selectProgram(kAllActiveProgram);
  }
  std::vector<float> parameters() {
    std::vector<float> values;
    for (int i = 0; i < kSliders; ++i) values.push_back(plugin.getParameter(i));
    return values;
  }
};

TEST_F(RandomButtonTest, LeftClickRandomisesAndRightClicksSwapBackAndForth) {
  const std::vector<float> before = parameters();
  click(kInside.x, kInside.y);
  const std::vector<float> randomised = parameters();
  EXPECT_NE(randomised, before);
  // The sliders show the random host values; the plug-in answers them back through the slider curves.
  for (int i = 0; i < kSliders; ++i) EXPECT_NEAR(editor()->slider(i)->getValue(), randomised[i], 1e-5f);
  press(kInside.x, kInside.y, vst::kRButton);
  // The floats are compared exactly: a swap has to bring back the very same values, not close
  // ones.
  EXPECT_EQ(parameters(), before);
  press(kInside.x, kInside.y, vst::kRButton);
  EXPECT_EQ(parameters(), randomised);
}

TEST_F(RandomButtonTest, LeavingAndReenteringWhilePressedRunsTheActionAgain) {
  const std::vector<float> before = parameters();
  click(kInside.x, kInside.y);
  const std::vector<float> randomised = parameters();
  // Two swaps in one press: back to the random values.
  press(kInside.x, kInside.y, vst::kRButton, {{kOutside, vst::kRButton}, {kInside, vst::kRButton}});
  EXPECT_EQ(parameters(), randomised);
  // One more swap reaches the starting values, so the double swap has lost neither set.
  press(kInside.x, kInside.y, vst::kRButton);
  EXPECT_EQ(parameters(), before);
}

TEST_F(ButtonTest, TheLearnButtonErasesTheArmedSlidersControllerOnlyWhileArmed) {
  const vst::CPoint learn(160, 60);
  // Slider 1 learns controller 7.
  press(304 + 59, 100, vst::kRButton);
  plugin.handleController(0, 7, 10);
  editor()->idle();
  // Everything below depends on this mapping, so the test stops here if learning failed.
  ASSERT_EQ(plugin.mappedController(1), 7);
  // Not armed: the press erases nothing.
  click(learn.x, learn.y);
  EXPECT_EQ(plugin.mappedController(1), 7);
  EXPECT_EQ(editor()->learnButton()->getValue(), 0.0f);
  // Armed, released outside: still armed.
  press(304 + 59, 100, vst::kRButton);
  editor()->idle();
  EXPECT_EQ(editor()->learnButton()->getValue(), 1.0f);
  // The script moves to x = 240, beyond the learn button's right edge at 187, so the release
  // happens outside and must leave both the arming and the mapping alone.
  press(learn.x, learn.y, vst::kLButton, {{{learn.x + 80, learn.y}, vst::kLButton}});
  EXPECT_TRUE(plugin.learnArmed());
  EXPECT_EQ(plugin.mappedController(1), 7);
  // Armed, released inside: the mapping goes and learning stops; the next idle shows it.
  click(learn.x, learn.y);
  EXPECT_FALSE(plugin.learnArmed());
  EXPECT_EQ(plugin.mappedController(1), kNoController);
  editor()->idle();
  EXPECT_EQ(editor()->learnButton()->getValue(), 0.0f);
  EXPECT_EQ(editor()->slider(1)->getHandle(), editor()->bitmap(131));
  EXPECT_EQ(shownFrame(picture(), editor()->learnButton()->getViewSize(), Picture::ofBitmap(141), 3), 0);
}

TEST_F(ButtonTest, TheAboutPanelIsModalUntilPressedAgain) {
  // This picture is the reference for the last checks. The parameter is saved with it because the
  // test moves slider 0 on the way.
  const Picture closed = picture();
  const float original = plugin.getParameter(0);
  // The closed panel covers 13, 5 to 138, 81, so this point hits it; opening gives it the larger
  // rectangle checked below.
  click(60, 40);
  AboutPanel* about = editor()->aboutPanel();
  EXPECT_EQ(about->getValue(), 1.0f);
  EXPECT_EQ(about->getViewSize(), vst::CRect(215, 111, 485, 309));
  EXPECT_EQ(editor()->getFrame()->getModalView(), about);
  EXPECT_TRUE(picture().shows(Picture::ofBitmap(146), 215, 111, false));
  EXPECT_EQ(editor()->focusedControl(), about);

  // Outside the panel nothing reacts: not the slider of column 5, not its learn, not the lists.
  const float value = editor()->slider(5)->getValue();
  // x = 600 is right of the open panel's edge at 485 and x = 60 is left of its edge at 215, so all
  // three presses miss it.
  press(600, 150, vst::kLButton, {{{600, 250}, vst::kLButton}});
  press(600, 150, vst::kRButton);
  click(60, 200);
  EXPECT_EQ(editor()->slider(5)->getValue(), value);
  EXPECT_FALSE(plugin.learnArmed());
  EXPECT_EQ(editor()->focusedControl(), about);
  // Host moves still reach the sliders under the panel without drawing over it.
  plugin.setParameter(0, 0.1f);
  editor()->idle();
  EXPECT_TRUE(picture().shows(Picture::ofBitmap(146), 215, 111, false));

  // This point lies inside the open panel; pressing there closes it and ends the modal state.
  click(300, 200);
  EXPECT_EQ(about->getValue(), 0.0f);
  EXPECT_EQ(about->getViewSize(), vst::CRect(13, 5, 138, 81));
  EXPECT_EQ(editor()->getFrame()->getModalView(), nullptr);
  // Slider 0 must be back in its old place before the pictures are compared, or its own move would
  // count as a difference.
  plugin.setParameter(0, original);
  editor()->idle();
  EXPECT_EQ(picture().differences(closed, 0), 0);
  EXPECT_FALSE(picture().shows(Picture::ofBitmap(146), 215, 111, false));
}

}  // namespace
}  // namespace lumo::test
