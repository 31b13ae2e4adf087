// The list control on its own: selection and its steps, scrolling and what it reports, presses, and drawing.
#include "editor/list_box.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tests/editor/control_harness.h"
#include "tests/editor/picture.h"

namespace lumo::test {
namespace {

// The list below is 22 * 13 + 5 = 291 pixels high; the 5 spare pixels are less than a row, so they
// must not count as a 23rd.
constexpr int kRowHeight = 13;
// 22 rows of 13 pixels fit.
constexpr vst::CRect kListRect(100, 50, 200, 50 + 22 * kRowHeight + 5);

class ListBoxTest : public ::testing::Test {
 protected:
  // Builds a list whose rows read "row 0", "row 1" and so on, and adds it to the harness. Each
  // list gets the same rectangle, so a second one in the same test covers the first and receives
  // the presses.
  ListBox* makeList(int rows) {
    auto* list = new ListBox(kListRect, &harness.listener, 3334, rows, nullptr);
    list->setRowHeight(kRowHeight);
    for (int i = 0; i < rows; ++i) list->setRow(i, ("row " + std::to_string(i)).c_str());
    return harness.add(list);
  }
  using Scroll = std::tuple<std::int32_t, std::int32_t, vst::CControl*>;

  ControlHarness harness;
};

TEST_F(ListBoxTest, SelectingScrollsTheRowIntoViewAndReportsTheScroll) {
  ListBox* list = makeList(30);
  ASSERT_EQ(list->getVisibleRows(), 22);
  list->select(5);
  EXPECT_EQ(list->getSelection(), 5);
  EXPECT_EQ(list->getFirstVisible(), 0);
  EXPECT_TRUE(harness.listener.scrolls.empty());
  list->select(25);
  // Row 25 becomes the last visible one: 25 - 22 + 1 = 4.
  EXPECT_EQ(list->getFirstVisible(), 4);
  ASSERT_EQ(harness.listener.scrolls.size(), 1u);
  // The report holds the new first row, the furthest possible first row (30 - 22 = 8) and the
  // control that caused the scroll, null when it came from a selection.
  EXPECT_EQ(harness.listener.scrolls[0], Scroll(4, 8, nullptr));
  list->select(2);
  EXPECT_EQ(list->getFirstVisible(), 2);
  // An index outside the rows, negative or one past the end, clears the selection to -1 and leaves
  // the scroll position alone.
  list->select(-7);
  EXPECT_EQ(list->getSelection(), -1);
  EXPECT_EQ(list->getFirstVisible(), 2);
  list->select(30);
  EXPECT_EQ(list->getSelection(), -1);
  EXPECT_EQ(harness.listener.scrolls.size(), 2u);
  // Selecting only reports to the editor's scroll hook, never as a value change.
  EXPECT_TRUE(harness.listener.reports.empty());
}

TEST_F(ListBoxTest, StepsStopAtTheEndsAndStartFromTheEndsWithoutASelection) {
  ListBox* list = makeList(3);
  // With nothing selected, a step forward takes the first row and a step back the last. The result
  // tells whether the selection moved, so it is false at either end.
  EXPECT_TRUE(list->selectNext());
  EXPECT_EQ(list->getSelection(), 0);
  EXPECT_FALSE(list->selectPrevious());
  EXPECT_EQ(list->getSelection(), 0);
  list->select(2);
  EXPECT_FALSE(list->selectNext());
  EXPECT_EQ(list->getSelection(), 2);
  list->select(-1);
  EXPECT_TRUE(list->selectPrevious());
  EXPECT_EQ(list->getSelection(), 2);
  ListBox* empty = makeList(0);
  EXPECT_FALSE(empty->selectNext());
  EXPECT_FALSE(empty->selectPrevious());
  EXPECT_EQ(empty->getSelection(), -1);
}

TEST_F(ListBoxTest, ScrollingStaysWithinTheRowsThatCanScrollAway) {
  ListBox* list = makeList(30);
  vst::CControl* origin = list;
  // Beyond the end the position is limited to 30 - 22 = 8, and the origin is passed on in the
  // report.
  list->scrollTo(100, origin);
  EXPECT_EQ(list->getFirstVisible(), 8);
  ASSERT_EQ(harness.listener.scrolls.size(), 1u);
  EXPECT_EQ(harness.listener.scrolls[0], Scroll(8, 8, origin));
  list->scrollTo(8, nullptr);
  // A negative position is ignored rather than limited to 0, so the list stays at 8. Neither this
  // call nor the one to the current position is reported.
  list->scrollTo(-1, nullptr);
  EXPECT_EQ(list->getFirstVisible(), 8);
  EXPECT_EQ(harness.listener.scrolls.size(), 1u);
  // Resizing goes back to the first row without a report. Ten rows fit into 22, so the scroll that
  // follows has nowhere to go.
  list->setRowCount(10);
  EXPECT_EQ(list->getFirstVisible(), 0);
  list->scrollTo(100, nullptr);
  EXPECT_EQ(list->getFirstVisible(), 0);
  EXPECT_EQ(harness.listener.scrolls.size(), 1u);
}

TEST_F(ListBoxTest, APressSelectsTheRowUnderItAndAlwaysReports) {
  ListBox* list = makeList(30);
  list->scrollTo(3, nullptr);
  // 20 / 13 is visible row 1, and with row 3 at the top that is row 4.
  harness.press(150, kListRect.top + 20, vst::kLButton);
  EXPECT_EQ(list->getSelection(), 4);
  EXPECT_EQ(harness.listener.reports.size(), 1u);
  EXPECT_EQ(harness.listener.pressed.size(), 1u);
  // Right button too; below the last row the selection stays.
  ListBox* shortList = makeList(5);
  harness.press(150, kListRect.top + 2 * kRowHeight + 1, vst::kRButton);
  EXPECT_EQ(shortList->getSelection(), 2);
  // Visible row 10 does not exist in a list of 5. The selection is kept, but the press is still
  // reported as a value change.
  harness.press(150, kListRect.top + 10 * kRowHeight, vst::kLButton);
  EXPECT_EQ(shortList->getSelection(), 2);
  EXPECT_EQ(harness.listener.reports.size(), 3u);
  shortList->setMouseEnabled(false);
  harness.press(150, kListRect.top + 1, vst::kLButton);
  EXPECT_EQ(shortList->getSelection(), 2);
  EXPECT_EQ(harness.listener.reports.size(), 3u);
  // The press on the disabled list still reaches the listener as a press, though it neither
  // selects nor reports a value.
  EXPECT_EQ(harness.listener.pressed.size(), 4u);
}

TEST_F(ListBoxTest, ResizingEmptiesTheRows) {
  ListBox* list = makeList(30);
  list->select(25);
  // Changing the count discards the old texts, the selection and the scroll position together, so
  // rows have to be filled again afterwards.
  list->setRowCount(4);
  EXPECT_EQ(list->getRowCount(), 4);
  EXPECT_EQ(list->getSelection(), -1);
  EXPECT_EQ(list->getFirstVisible(), 0);
  EXPECT_STREQ(list->getRow(3), "");
  EXPECT_EQ(list->getRow(4), nullptr);
  // Writing outside the rows is ignored, and a negative count is treated as 0.
  list->setRow(4, "outside");
  list->setRow(-1, "outside");
  list->setRowCount(-3);
  EXPECT_EQ(list->getRowCount(), 0);
}

TEST_F(ListBoxTest, SettersMarkTheListDirtyOnlyForAVisibleChange) {
  ListBox* list = makeList(3);
  const vst::CColor blue{10, 20, 200, 255};
  struct Case {
    const char* what;
    // A plain function pointer, which the lambdas convert to only because they capture nothing;
    // the colour is therefore passed as an argument.
    void (*change)(ListBox*, const vst::CColor&);
    bool dirty;
  };
  // The order matters: each "same" case repeats the value set by the case before it.
  const Case cases[] = {
      {"new selection colour", [](ListBox* l, const vst::CColor& c) { l->setSelectionColor(c); }, true},
      {"same selection colour", [](ListBox* l, const vst::CColor& c) { l->setSelectionColor(c); }, false},
      {"new font", [](ListBox* l, const vst::CColor&) { l->setFont(vst::kNormalFontSmall); }, true},
      {"same font", [](ListBox* l, const vst::CColor&) { l->setFont(vst::kNormalFontSmall); }, false},
      {"inset", [](ListBox* l, const vst::CColor&) { l->setTextInset(4, 1); }, true},
      {"row height", [](ListBox* l, const vst::CColor&) { l->setRowHeight(20); }, false},
      {"background offset", [](ListBox* l, const vst::CColor&) { l->setBackOffset(vst::CPoint(3, 3)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drawing clears the dirty mark, so what is read after the change comes from that change
    // alone.
    harness.frame->update();
    c.change(list, blue);
    EXPECT_EQ(list->isDirty(), c.dirty);
  }
}

TEST_F(ListBoxTest, TheSelectedRowIsFilledWithTheSelectionColour) {
  ListBox* list = makeList(30);
  const vst::CColor selection{173, 207, 245, 255};
  list->setSelectionColor(selection);
  list->setBackColor(vst::CColor{238, 238, 238, 255});
  // Scrolls the list to first row 24 - 22 + 1 = 3, which puts the selected row at the very bottom.
  list->select(24);
  harness.frame->update();
  const Picture shown = Picture::of(harness.frame->getBackBuffer());
  // Row 24 is the 22nd visible one; the right-hand end of the rows carries no text.
  const int selectedTop = kListRect.top + 21 * kRowHeight;
  // Two pixels from the right edge avoids the outline. The samples near the top and bottom of the
  // row show that the fill spans its height, and the one just above it shows that it does not
  // spill over.
  EXPECT_EQ(shown.colour(kListRect.right - 2, selectedTop + 1), selection);
  EXPECT_EQ(shown.colour(kListRect.right - 2, selectedTop + kRowHeight - 1), selection);
  EXPECT_EQ(shown.colour(kListRect.right - 2, selectedTop - 1), (vst::CColor{238, 238, 238, 255}));
  // Without a background bitmap the list is outlined in the frame colour.
  EXPECT_EQ(shown.colour(kListRect.left, kListRect.top + 40), vst::kBlackCColor);
}

}  // namespace
}  // namespace lumo::test
