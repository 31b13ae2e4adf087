// The sliders of the window: where the handle is drawn, grabbing it without a jump, jumping to the pointer, the
// fine drag with Shift, the default with Control, MIDI learn with the right button, inactive sliders, and the scroll
// bar's page jump.
#include <vector>

#include "editor/learn_button.h"
#include "tests/editor/control_harness.h"
#include "tests/editor/editor_fixture.h"

namespace lumo::test {
namespace {

constexpr int kColumnX = 304;  // the middle of column 0's slider
constexpr int kSliderTop = 82;

class SliderTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    plugin.selectProgram(kAllActiveProgram);
    setSlider(0, 0.5f);
    testHost().calls.clear();
  }
  void setSlider(int column, float value) {
    editor()->slider(column)->setValue(value);
    editor()->idle();
  }
  // The window rows where the handle art `id` shows over column `column`.
  std::vector<int> handleRows(int column, int id = 131) {
    return picture().rowsShowing(Picture::ofBitmap(id), 278 + 59 * column, kSliderTop, kSliderTop + 175);
  }
  int automated() const { return testHost().count(vst::audioMasterAutomate); }
};

TEST_F(SliderTest, TheHandleTopFollowsTheValueAndStopsAtTheTravelsTop) {
  struct Case {
    float value;
    int top;  // window row
  };
  const Case cases[] = {{1.0f, 90}, {0.99f, 90}, {0.96f, 90}, {0.9f, 96}, {0.5f, 154}, {0.25f, 190}, {0.0f, 226}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setSlider(0, c.value);
    EXPECT_EQ(handleRows(0), std::vector<int>{c.top});
  }
}

TEST_F(SliderTest, PressingTheHandleAndReleasingLeavesTheValue) {
  for (int row : {154 - 11, 154, 164, 154 + 15}) {
    SCOPED_TRACE(row);
    press(kColumnX, row, vst::kLButton);
    EXPECT_FLOAT_EQ(editor()->slider(0)->getValue(), 0.5f);
  }
  EXPECT_EQ(automated(), 0);
  // Each press is one gesture for the host.
  EXPECT_EQ(testHost().count(vst::audioMasterBeginEdit), 4);
  EXPECT_EQ(testHost().count(vst::audioMasterEndEdit), 4);
}

TEST_F(SliderTest, AGrabbedHandleMovesWithThePointerWithoutJumping) {
  press(kColumnX, 164, vst::kLButton, {{{kColumnX, 170}, vst::kLButton}, {{kColumnX, 200}, vst::kLButton}});
  EXPECT_NEAR(editor()->slider(0)->getValue(), 0.25f, 1e-6f);
  EXPECT_NEAR(plugin.getParameter(0), 0.25f, 1e-6f);
  EXPECT_EQ(handleRows(0), std::vector<int>{190});
  EXPECT_EQ(automated(), 2);
  char shown[32];
  formatSliderNumber(record().sliderValue[0], shown, sizeof shown);
  EXPECT_STREQ(editor()->valueField(0)->getText(), shown);
}

TEST_F(SliderTest, APressOnTheTrackPutsTheHandleNineRowsAboveThePointer) {
  // Every row off the grab zone around the handle at 154 (143 .. 169) whose handle stays within the travel.
  for (int row = 99; row <= 235; ++row) {
    if (row >= 143 && row <= 169) continue;
    SCOPED_TRACE(row);
    setSlider(0, 0.5f);
    press(kColumnX, row, vst::kLButton);
    EXPECT_EQ(handleRows(0), std::vector<int>{row - 9});
  }
}

TEST_F(SliderTest, ShiftSlowsTheDragToATenthFromWhereItWentDown) {
  const double r = 144.0;
  press(kColumnX, 164, vst::kLButton,
        {{{kColumnX, 184}, vst::kLButton},
         {{kColumnX, 184}, vst::kLButton | vst::kShift},
         {{kColumnX, 234}, vst::kLButton | vst::kShift}});
  EXPECT_NEAR(editor()->slider(0)->getValue(), 0.5 - 20 / r - 0.1 * 50 / r, 1e-6);

  setSlider(0, 0.5f);
  press(kColumnX, 164, vst::kLButton | vst::kShift, {{{kColumnX, 264}, vst::kLButton | vst::kShift}});
  EXPECT_NEAR(editor()->slider(0)->getValue(), 0.5 - 0.1 * 100 / r, 1e-6);
}

TEST_F(SliderTest, AnotherButtonOrModifierDuringTheDragEndsIt) {
  press(kColumnX, 164, vst::kLButton,
        {{{kColumnX, 200}, vst::kLButton | vst::kAlt}, {{kColumnX, 230}, vst::kLButton | vst::kAlt}});
  // The sample with Alt still moves the slider, then the drag ends.
  EXPECT_NEAR(editor()->slider(0)->getValue(), 0.25f, 1e-6f);
}

TEST_F(SliderTest, ControlClickResetsToTheDefaultAndReportsOnlyAChange) {
  setSlider(0, 0.3f);
  press(kColumnX, 240, vst::kLButton | vst::kControl);
  EXPECT_FLOAT_EQ(editor()->slider(0)->getValue(), 0.5f);
  EXPECT_FLOAT_EQ(plugin.getParameter(0), 0.5f);
  EXPECT_EQ(automated(), 1);
  press(kColumnX, 100, vst::kLButton | vst::kControl);
  EXPECT_EQ(automated(), 1);
  // No gesture for the host without a drag.
  EXPECT_EQ(testHost().count(vst::audioMasterBeginEdit), 0);
}

TEST_F(SliderTest, OtherButtonsDoNothing) {
  for (int buttons : {static_cast<int>(vst::kMButton), vst::kLButton | vst::kAlt, vst::kRButton | vst::kShift,
                      vst::kLButton | vst::kShift | vst::kControl}) {
    press(kColumnX, 240, buttons);
  }
  EXPECT_FLOAT_EQ(editor()->slider(0)->getValue(), 0.5f);
  EXPECT_EQ(automated(), 0);
  EXPECT_FALSE(plugin.learnArmed());
}

TEST_F(SliderTest, RightClicksArmMoveAndDisarmLearnWithTheLearnHandle) {
  struct Step {
    int column;
    bool armed;
    int target;
  };
  const Step steps[] = {{2, true, 2}, {2, false, -1}, {2, true, 2}, {4, true, 4}, {0, true, 0}, {0, false, -1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.column);
    press(kColumnX + 59 * step.column, 100, vst::kRButton);
    EXPECT_EQ(plugin.learnArmed(), step.armed);
    EXPECT_EQ(plugin.learnSlider(), step.target);
    EXPECT_EQ(editor()->learnButton()->getValue(), step.armed ? 1.0f : 0.0f);
    for (int i = 0; i < kSliders; ++i) {
      const bool target = i == step.target;
      EXPECT_EQ(editor()->slider(i)->getHandle(), editor()->bitmap(target ? 132 : 131)) << i;
      EXPECT_EQ(handleRows(i, 132).size(), target ? 1u : 0u) << i;
    }
  }
}

TEST_F(SliderTest, AControllerCompletingTheLearningTurnsTheIndicationOff) {
  press(kColumnX + 59, 100, vst::kRButton);
  ASSERT_EQ(editor()->slider(1)->getHandle(), editor()->bitmap(132));
  plugin.handleController(0, 7, 64);
  EXPECT_EQ(plugin.mappedController(1), 7);
  editor()->idle();
  EXPECT_EQ(editor()->learnButton()->getValue(), 0.0f);
  EXPECT_EQ(editor()->slider(1)->getHandle(), editor()->bitmap(131));
  EXPECT_EQ(handleRows(1).size(), 1u);
}

TEST_F(SliderTest, AnInactiveSliderIgnoresPressesButTakesTheFocus) {
  plugin.selectProgram(kFourSliderProgram);
  editor()->idle();
  const int x = kColumnX + 59 * 4;
  const float before = editor()->slider(4)->getValue();
  for (int buttons : {static_cast<int>(vst::kLButton), static_cast<int>(vst::kRButton), vst::kLButton | vst::kControl})
    press(x, 200, buttons);
  EXPECT_EQ(editor()->slider(4)->getValue(), before);
  EXPECT_FALSE(plugin.learnArmed());
  EXPECT_EQ(automated(), 0);
  EXPECT_EQ(editor()->focusedControl(), editor()->slider(4));
}

// The scroll bar: the grab zone lies 9 to 29 rows below the thumb's top; elsewhere a press jumps to an end.
TEST_F(SliderTest, TheScrollBarJumpsAPageOutsideItsGrabZone) {
  editor()->programListBox()->setRowHeight(20);
  editor()->rebuildProgramList();
  SliderControl* bar = editor()->scrollBarSlider();
  struct Case {
    int belowThumbTop;
    float value;
  };
  const Case cases[] = {{-20, 0.0f}, {5, 0.0f}, {10, 0.5f}, {29, 0.5f}, {30, 1.0f}, {100, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.belowThumbTop);
    bar->setValue(0.5f);
    editor()->idle();
    press(256, 121 + 129 + c.belowThumbTop, vst::kLButton);
    EXPECT_FLOAT_EQ(bar->getValue(), c.value);
  }
}

TEST(SliderControlAlone, WithoutAHandleTheValueFollowsThePointerAndNoHandleIsDrawn) {
  ControlHarness harness;
  vst::CBitmap track(129);
  auto* slider = harness.add(new SliderControl(vst::CRect(10, 10, 62, 185), &harness.listener, 0, 18, 162, nullptr,
                                               &track, vst::CPoint(), vst::kBottom));
  harness.press(30, 100, vst::kLButton);
  // Without a handle the grab point is the row above the control's top (height 1 / 2 - 1).
  EXPECT_FLOAT_EQ(slider->getValue(), static_cast<float>(1.0 - (100 - 9) / 144.0));
  ASSERT_EQ(harness.listener.reports.size(), 1u);
  EXPECT_EQ(harness.listener.pressed, std::vector<vst::CControl*>{slider});
  EXPECT_TRUE(Picture::of(harness.frame->getBackBuffer()).shows(Picture::ofBitmap(129), 10, 10, true));
}

}  // namespace
}  // namespace lumo::test
