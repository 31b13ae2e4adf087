// The program browser: the category and program lists, the arrows and the scroll bar, and the keys that move the
// focus and the selection.
#include "editor/arrow_button.h"
#include "tests/editor/editor_fixture.h"

namespace lumo::test {
namespace {

// The host is one whose display the plug-in refreshes at every program change, so loads can be counted.
class ProgramBrowserTest : public EditorTest {
 protected:
  ProgramBrowserTest() : EditorTest("Ableton", "") {}

  ListBox* categories() { return editor()->categoryListBox(); }
  ListBox* programs() { return editor()->programListBox(); }
  // Counts the display updates requested from the host since it was created. Tests compare it
  // before and after an action, so earlier loads do not matter.
  int loads() const { return testHost().count(vst::audioMasterUpdateDisplay); }
  // Centre of program list row `row` as the list is scrolled now.
  vst::CPoint programRow(int row) {
    const vst::CRect& r = programs()->getViewSize();
    // Subtracts the scroll position, so a row has to be visible for the point to fall inside the
    // list. Unscrolled with rows of 13, row 5 gives y = 110 + 65 + 5 = 180.
    return vst::CPoint(r.left + 20, r.top + (row - programs()->getFirstVisible()) * programs()->getRowHeight() + 5);
  }
  void clickRow(int row) {
    const vst::CPoint at = programRow(row);
    click(at.x, at.y);
  }
  // Fewer rows than programs fit, so the list scrolls: 14 visible rows of 21.
  void shortenProgramList() {
    // The 296 pixels of the list hold 14 rows of 20, which leaves 21 - 14 = 7 scroll steps. The
    // sevenths expected of the scroll bar in the tests below come from this. The rebuild then
    // brings the list and the bar in line with the new height.
    programs()->setRowHeight(20);
    editor()->rebuildProgramList();
    editor()->idle();
  }
};

TEST_F(ProgramBrowserTest, AClickOnAProgramLoadsIt) {
  clickRow(5);
  EXPECT_EQ(plugin.getProgram(), 5);
  EXPECT_EQ(programs()->getSelection(), 5);
  EXPECT_STREQ(editor()->descriptionField()->getText(), plugin.program(5).description);
  EXPECT_EQ(editor()->focusedControl(), programs());
  EXPECT_EQ(programs()->getSelectionColor(), kFocusedSelectionColour);
  EXPECT_EQ(categories()->getSelectionColor(), kSelectionColour);
}

TEST_F(ProgramBrowserTest, AClickBelowTheLastRowLoadsTheSelectedProgramAgain) {
  clickRow(7);
  const int before = loads();
  // (400 - 110) / 13 is visible row 22, past the last row, 20. The list keeps its selection but
  // still reports the press, and that report loads the program again.
  click(150, 400);  // below row 20, inside the list
  EXPECT_EQ(programs()->getSelection(), 7);
  EXPECT_EQ(plugin.getProgram(), 7);
  EXPECT_EQ(loads(), before + 1);
}

TEST_F(ProgramBrowserTest, AClickOnTheCategoryRebuildsTheProgramList) {
  // A wrong text and a cleared selection are planted first, so the checks can only pass if the
  // click really fills the list again.
  programs()->setRow(3, "stale");
  programs()->select(-1);
  clickCentre(categories());
  EXPECT_EQ(categories()->getSelection(), 0);
  EXPECT_STREQ(programs()->getRow(3), plugin.program(3).programName);
  EXPECT_EQ(programs()->getSelection(), plugin.getProgram());
  EXPECT_EQ(categories()->getSelectionColor(), kFocusedSelectionColour);
  EXPECT_EQ(programs()->getSelectionColor(), kSelectionColour);
}

TEST_F(ProgramBrowserTest, PressingAnyOtherControlTakesTheHighlightOffBothLists) {
  clickCentre(categories());
  press(304, 100, vst::kLButton);  // a slider
  EXPECT_EQ(editor()->focusedControl(), editor()->slider(0));
  EXPECT_EQ(categories()->getSelectionColor(), kSelectionColour);
  EXPECT_EQ(programs()->getSelectionColor(), kSelectionColour);
}

TEST_F(ProgramBrowserTest, KeysMoveTheFocusAndTheSelection) {
  // One key press and the state expected after it. The steps run on one window, so each starts
  // from the focus and program the previous one left; inserting or moving a step changes what the
  // later ones mean.
  struct Step {
    const char* what;
    unsigned char key;
    bool used;
    vst::CControl* (*focus)(MachineEditor*);
    int program;  // current program afterwards
    int loads;    // programs loaded by the key
  };
  // The return type is spelled out because a lambda converts to the function pointer in Step only
  // when the types match exactly.
  auto none = [](MachineEditor*) -> vst::CControl* { return nullptr; };
  auto category = [](MachineEditor* e) -> vst::CControl* { return e->categoryListBox(); };
  auto list = [](MachineEditor* e) -> vst::CControl* { return e->programListBox(); };
  // Program 19 is the last but one, so the first down key still has a row to go to and the second
  // meets the end of the list.
  plugin.selectProgram(19);
  const Step steps[] = {
      {"left with nothing focused", vst::VKEY_LEFT, false, none, 19, 0},
      {"up with nothing focused", vst::VKEY_UP, false, none, 19, 0},
      {"tab with nothing focused", vst::VKEY_TAB, true, category, 19, 0},
      {"left on the categories", vst::VKEY_LEFT, false, category, 19, 0},
      {"up on the only category", vst::VKEY_UP, true, category, 19, 0},
      {"down on the only category", vst::VKEY_DOWN, true, category, 19, 0},
      {"right with a program selected", vst::VKEY_RIGHT, true, list, 19, 0},
      {"right on the programs", vst::VKEY_RIGHT, false, list, 19, 0},
      {"down", vst::VKEY_DOWN, true, list, 20, 1},
      {"down on the last row", vst::VKEY_DOWN, true, list, 20, 0},
      {"up", vst::VKEY_UP, true, list, 19, 1},
      {"left", vst::VKEY_LEFT, true, category, 19, 0},
      {"tab", vst::VKEY_TAB, true, list, 19, 0},
      {"tab back", vst::VKEY_TAB, true, category, 19, 0},
      {"another key", vst::VKEY_PAGEDOWN, false, category, 19, 0},
      {"return", vst::VKEY_RETURN, false, category, 19, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Taken anew for each step, so the load caused by choosing the starting program is not
    // counted.
    const int before = loads();
    // A key can be used up without any effect: down on the last row is handled, yet loads nothing.
    // A key the browser has no use for is reported as unused.
    EXPECT_EQ(key(step.key), step.used);
    EXPECT_EQ(editor()->focusedControl(), step.focus(editor()));
    EXPECT_EQ(plugin.getProgram(), step.program);
    EXPECT_EQ(programs()->getSelection(), step.program);
    EXPECT_EQ(loads() - before, step.loads);
  }
}

TEST_F(ProgramBrowserTest, UpOnTheFirstProgramLoadsNothing) {
  clickRow(0);
  const int before = loads();
  // The key is consumed although the selection cannot move, and the unmoved selection is not
  // loaded a second time.
  EXPECT_TRUE(key(vst::VKEY_UP));
  EXPECT_EQ(programs()->getSelection(), 0);
  EXPECT_EQ(loads(), before);
}

TEST_F(ProgramBrowserTest, RightFromTheCategoriesWithoutASelectedProgramLoadsTheFirst) {
  plugin.selectProgram(9);
  // The first tab puts the focus on the categories, where the right key starts from in this test.
  key(vst::VKEY_TAB);
  programs()->select(-1);
  const int before = loads();
  EXPECT_TRUE(key(vst::VKEY_RIGHT));
  EXPECT_EQ(programs()->getSelection(), 0);
  EXPECT_EQ(plugin.getProgram(), 0);
  // Moving right loads a program only in this case; with a program already selected, the same key
  // just moves the focus.
  EXPECT_EQ(loads(), before + 1);
}

TEST_F(ProgramBrowserTest, DownFromNoCategoryReselectsTheCollection) {
  key(vst::VKEY_TAB);
  categories()->select(-1);
  // Empties the program list, so the row count below shows that selecting the category filled it.
  programs()->setRowCount(0);
  EXPECT_TRUE(key(vst::VKEY_DOWN));
  EXPECT_EQ(categories()->getSelection(), 0);
  EXPECT_EQ(programs()->getRowCount(), kPrograms);
  EXPECT_EQ(programs()->getSelection(), plugin.getProgram());
  // Up from no selection takes the last row, here the same only row.
  categories()->select(-1);
  EXPECT_TRUE(key(vst::VKEY_UP));
  EXPECT_EQ(categories()->getSelection(), 0);
}

TEST_F(ProgramBrowserTest, KeysReachAFieldBeingEditedAndNothingWhenClosed) {
  clickCentre(editor()->valueField(0));
  ASSERT_TRUE(editor()->valueField(0)->isEditing());
  vst::VstKeyCode left = virtualKey(vst::VKEY_LEFT);
  // While a field is being edited, the left key goes to the field and is reported as used,
  // although with no list focused it would otherwise be refused.
  EXPECT_TRUE(editor()->onKeyDown(left));
  EXPECT_TRUE(editor()->onKeyUp(left));
  EXPECT_EQ(categories()->getSelectionColor(), kSelectionColour);
  key(vst::VKEY_RETURN);
  // Return has ended the editing, so the same key release no longer has a taker.
  EXPECT_FALSE(editor()->onKeyUp(left));
  editor()->close();
  vst::VstKeyCode tab = virtualKey(vst::VKEY_TAB);
  EXPECT_FALSE(editor()->onKeyDown(tab));
  EXPECT_FALSE(editor()->keyAction(4));
  openWindow();
}

TEST_F(ProgramBrowserTest, TheScrollBarIsActiveOnlyWhenTheProgramsDoNotFit) {
  EXPECT_FALSE(editor()->scrollBarSlider()->isActive());
  shortenProgramList();
  EXPECT_TRUE(editor()->scrollBarSlider()->isActive());
  EXPECT_EQ(programs()->getVisibleRows(), 14);
}

TEST_F(ProgramBrowserTest, ArrowsScrollOneRowPerPressAndTheScrollBarFollows) {
  shortenProgramList();
  const vst::CRect down = editor()->scrollDownButton()->getViewSize();
  const vst::CRect up = editor()->scrollUpButton()->getViewSize();
  const vst::CPoint inDown(down.left + 7, down.top + 7);
  const vst::CPoint outside(down.left - 30, down.top + 7);
  // Moves that stay inside the button while it is held do not scroll again, so the press counts
  // once.
  press(inDown.x, inDown.y, vst::kLButton, {{inDown, vst::kLButton}, {inDown, vst::kLButton}, {inDown, vst::kLButton}});
  EXPECT_EQ(programs()->getFirstVisible(), 1);
  // The bar's value is the first visible row divided by the 7 scroll steps.
  EXPECT_FLOAT_EQ(editor()->scrollBarSlider()->getValue(), 1.0f / 7.0f);
  // Out while held and back in: one more row.
  press(inDown.x, inDown.y, vst::kLButton, {{outside, vst::kLButton}, {inDown, vst::kLButton}});
  // The press moves from row 1 to 2, and coming back into the button moves on to 3.
  EXPECT_EQ(programs()->getFirstVisible(), 3);
  EXPECT_EQ(plugin.getProgram(), 0);
  // More clicks than the 4 steps left, to show that the list stops at its last position.
  for (int i = 0; i < 10; ++i) click(inDown.x, inDown.y);
  EXPECT_EQ(programs()->getFirstVisible(), 7);
  EXPECT_FLOAT_EQ(editor()->scrollBarSlider()->getValue(), 1.0f);
  click(up.left + 7, up.top + 7);
  EXPECT_EQ(programs()->getFirstVisible(), 6);
  for (int i = 0; i < 10; ++i) click(up.left + 7, up.top + 7);
  EXPECT_EQ(programs()->getFirstVisible(), 0);
  EXPECT_FLOAT_EQ(editor()->scrollBarSlider()->getValue(), 0.0f);
}

TEST_F(ProgramBrowserTest, DraggingTheThumbScrollsTheList) {
  shortenProgramList();
  // The thumb at the top (121 .. 137); pressed inside its grab zone and dragged to the bottom.
  press(256, 133, vst::kLButton, {{{256, 200}, vst::kLButton}, {{256, 395}, vst::kLButton}});
  EXPECT_EQ(programs()->getFirstVisible(), 7);
  EXPECT_FLOAT_EQ(editor()->scrollBarSlider()->getValue(), 1.0f);
  // Scrolling changes what is visible, not which program is loaded.
  EXPECT_EQ(plugin.getProgram(), 0);
  // The thumb now at 379 .. 395: grabbed 12 rows below its top and moved up by half the travel.
  press(256, 391, vst::kLButton, {{{256, 391 - 129}, vst::kLButton}});
  // The thumb is 16 high in a bar of 274, so it travels 258 pixels, and 129 is exactly half of
  // that.
  EXPECT_FLOAT_EQ(editor()->scrollBarSlider()->getValue(), 0.5f);
  // 0.5 * 7 = 3.5 is cut down to row 3.
  EXPECT_EQ(programs()->getFirstVisible(), 3);
}

TEST_F(ProgramBrowserTest, APressOffTheThumbJumpsAPage) {
  shortenProgramList();
  click(256, 300);  // far below the thumb
  // A page is larger than the 7 hidden rows, so one press reaches the end of the bar.
  EXPECT_FLOAT_EQ(editor()->scrollBarSlider()->getValue(), 1.0f);
  EXPECT_EQ(programs()->getFirstVisible(), 7);
  click(256, 200);  // above it
  EXPECT_FLOAT_EQ(editor()->scrollBarSlider()->getValue(), 0.0f);
  EXPECT_EQ(programs()->getFirstVisible(), 0);
}

TEST_F(ProgramBrowserTest, SelectingAHiddenProgramScrollsTheListAndTheScrollBar) {
  shortenProgramList();
  plugin.selectProgram(20);
  EXPECT_EQ(programs()->getSelection(), 20);
  // Row 20 becomes the last of 14 visible rows: 20 - 14 + 1 = 7.
  EXPECT_EQ(programs()->getFirstVisible(), 7);
  EXPECT_FLOAT_EQ(editor()->scrollBarSlider()->getValue(), 1.0f);
  plugin.selectProgram(3);
  // Row 3 lies above the visible part, so it becomes the top row and the bar follows to 3 / 7.
  EXPECT_EQ(programs()->getFirstVisible(), 3);
  EXPECT_FLOAT_EQ(editor()->scrollBarSlider()->getValue(), 3.0f / 7.0f);
}

TEST_F(ProgramBrowserTest, TheSelectedProgramIsTheSelectedRowOfTheSelectedCollection) {
  // Selecting a row directly loads nothing, so the editor's answer here can differ from the
  // plug-in's current program.
  programs()->select(12);
  EXPECT_EQ(editor()->selectedProgram(), 12);
  programs()->select(-1);
  EXPECT_EQ(editor()->selectedProgram(), plugin.getProgram());
  programs()->select(4);
  // A selected program row does not count without a selected category; the editor then answers
  // with the plug-in's current program, just as it does without a selected row.
  categories()->select(-1);
  EXPECT_EQ(editor()->selectedProgram(), plugin.getProgram());
}

}  // namespace
}  // namespace lumo::test
