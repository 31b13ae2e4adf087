// The window as open builds it: every control's place, tag and artwork, the drawing order, and the columns of
// sliders without targets.
#include <functional>
#include <string>
#include <vector>

#include "editor/about_panel.h"
#include "editor/arrow_button.h"
#include "editor/learn_button.h"
#include "editor/random_button.h"
#include "tests/editor/editor_fixture.h"

namespace lumo::test {
namespace {

// One row of the expected layout. The control is held as a getter rather than a pointer, so the
// table can be built without an editor and each row is resolved later against the window under
// test.
struct Placement {
  std::string name;
  std::function<vst::CControl*(MachineEditor*)> control;
  vst::CRect rect;
  int tag;
  int bitmap;  // the control's own background bitmap, 0 = none
};

std::vector<Placement> layoutTable() {
  std::vector<Placement> table;
  for (int i = 0; i < kSliders; ++i) {
    // Columns repeat every 59 pixels. The fields are 58 wide, which leaves one pixel between
    // neighbours: column 0 ends at 330 and column 1 starts at 331. For column 2 dx is 118, so its
    // slider spans 396 to 448.
    const int dx = 59 * i;
    const std::string column = " " + std::to_string(i);
    // The slider and the four fields of a column share the column index as their tag, so a tag
    // alone tells the column but not which of the five controls it is.
    table.push_back({"slider" + column, [i](MachineEditor* e) { return e->slider(i); },
                     vst::CRect(278 + dx, 82, 330 + dx, 257), i, 129});
    table.push_back({"value field" + column, [i](MachineEditor* e) { return e->valueField(i); },
                     vst::CRect(272 + dx, 56, 330 + dx, 82), i, 133});
    table.push_back({"minimum field" + column, [i](MachineEditor* e) { return e->minimumField(i); },
                     vst::CRect(272 + dx, 273, 330 + dx, 299), i, 135});
    table.push_back({"maximum field" + column, [i](MachineEditor* e) { return e->maximumField(i); },
                     vst::CRect(272 + dx, 14, 330 + dx, 38), i, 137});
    table.push_back({"name field" + column, [i](MachineEditor* e) { return e->nameField(i); },
                     vst::CRect(272 + dx, 315, 330 + dx, 355), i, 139});
  }
  table.push_back({"category list", [](MachineEditor* e) { return e->categoryListBox(); },
                   vst::CRect(19, 110, 116, 409), 3333, 128});
  table.push_back({"program list", [](MachineEditor* e) { return e->programListBox(); }, vst::CRect(132, 110, 244, 406),
                   3334, 128});
  // The arrows and the scroll bar form one strip from x 249 to 263. Their edges meet at y 121 and
  // 395, so moving or resizing one means changing its neighbour too.
  table.push_back(
      {"scroll up", [](MachineEditor* e) { return e->scrollUpButton(); }, vst::CRect(249, 106, 263, 121), 33335, 143});
  table.push_back({"scroll down", [](MachineEditor* e) { return e->scrollDownButton(); },
                   vst::CRect(249, 395, 263, 410), 33336, 144});
  // The 0 makes the test expect no background bitmap at all.
  table.push_back(
      {"scroll bar", [](MachineEditor* e) { return e->scrollBarSlider(); }, vst::CRect(249, 121, 263, 395), 33337, 0});
  table.push_back({"description", [](MachineEditor* e) { return e->descriptionField(); },
                   vst::CRect(276, 376, 621, 409), 33333, 128});
  table.push_back(
      {"random button", [](MachineEditor* e) { return e->randomButton(); }, vst::CRect(204, 44, 265, 84), 33338, 142});
  table.push_back(
      {"about panel", [](MachineEditor* e) { return e->aboutPanel(); }, vst::CRect(13, 5, 138, 81), 33342, 146});
  table.push_back(
      {"learn button", [](MachineEditor* e) { return e->learnButton(); }, vst::CRect(141, 44, 187, 84), 33334, 141});
  return table;
}

using LayoutTest = EditorTest;

TEST_F(LayoutTest, EveryControlHasItsRectangleTagAndBitmap) {
  for (const Placement& row : layoutTable()) {
    // Names the row in a failure message; without it, a mismatch inside the loop would not tell
    // which control is wrong.
    SCOPED_TRACE(row.name);
    vst::CControl* control = row.control(editor());
    // An assertion rather than an expectation, because the following lines dereference the
    // control. A missing control therefore ends the test here and later rows are not checked.
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->getViewSize(), row.rect);
    EXPECT_EQ(control->getTag(), row.tag);
    EXPECT_EQ(control->getListener(), editor());
    vst::CBitmap* background = control->getBackground();
    if (row.bitmap == 0) {
      EXPECT_EQ(background, nullptr);
    } else {
      ASSERT_NE(background, nullptr);
      EXPECT_EQ(background->getResourceId(), row.bitmap);
      // Compares pointers, not just resource ids: the control has to use the bitmap object the
      // editor holds, not a second one loaded from the same resource.
      EXPECT_EQ(background, editor()->bitmap(row.bitmap));
    }
  }
}

TEST_F(LayoutTest, ControlsAreDrawnInTheOrderOpenAddsThem) {
  std::vector<vst::CView*> expected;
  for (int i = 0; i < kSliders; ++i) {
    // Views are grouped by column, so the controls of column i take the indices 5 * i to 5 * i +
    // 4. The slider of column 2, for instance, is view 10. The single controls follow after the
    // last column.
    expected.insert(expected.end(), {editor()->slider(i), editor()->valueField(i), editor()->minimumField(i),
                                     editor()->maximumField(i), editor()->nameField(i)});
  }
  expected.insert(expected.end(),
                  {editor()->categoryListBox(), editor()->programListBox(), editor()->scrollUpButton(),
                   editor()->scrollDownButton(), editor()->scrollBarSlider(), editor()->descriptionField(),
                   editor()->randomButton(), editor()->aboutPanel(), editor()->learnButton()});
  vst::CFrame* frame = editor()->getFrame();
  // Has to stop the test on a mismatch, since the loop below runs over the frame's views and would
  // index past the end of the expected list if the frame had more.
  ASSERT_EQ(frame->getNbViews(), static_cast<int>(expected.size()));
  for (int i = 0; i < frame->getNbViews(); ++i) EXPECT_EQ(frame->getView(i), expected[i]) << "view " << i;
  EXPECT_EQ(frame->getViewSize(), vst::CRect(0, 0, 640, 420));
  EXPECT_EQ(frame->getBackground(), editor()->bitmap(128));
  vst::ERect* rect = nullptr;
  // The rectangle comes back through the pointer, which stays null unless the call sets it, so
  // success is asserted before the size is read.
  ASSERT_TRUE(editor()->getRect(&rect));
  EXPECT_EQ(rect->right - rect->left, 640);
  EXPECT_EQ(rect->bottom - rect->top, 420);
}

// Parameter sliders and the scroll bar are the same class with opposite settings. The sliders are
// transparent, do not jump by pages and have the bottom style; the bar is opaque, jumps by pages
// and has the top style, which suits a list whose first row is at the top.
TEST_F(LayoutTest, SlidersAndScrollBarAreSetUpAsTheirRolesNeed) {
  for (int i = 0; i < kSliders; ++i) {
    SCOPED_TRACE(i);
    SliderControl* slider = editor()->slider(i);
    EXPECT_EQ(slider->getHandle(), editor()->bitmap(131));
    EXPECT_EQ(slider->getInactiveTrack(), editor()->bitmap(130));
    EXPECT_EQ(slider->getWindowBackground(), editor()->bitmap(128));
    EXPECT_TRUE(slider->getTransparency());
    EXPECT_FALSE(slider->getPageJump());
    EXPECT_EQ(slider->getStyle(), vst::kBottom);
    // The starting position comes from the plug-in's current parameter, while the default value is
    // the same 0.5 for each slider.
    EXPECT_FLOAT_EQ(slider->getValue(), plugin.getParameter(i));
    EXPECT_FLOAT_EQ(slider->getDefaultValue(), 0.5f);
  }
  SliderControl* bar = editor()->scrollBarSlider();
  EXPECT_EQ(bar->getHandle(), editor()->bitmap(145));
  EXPECT_EQ(bar->getWindowBackground(), editor()->bitmap(128));
  EXPECT_FALSE(bar->getTransparency());
  EXPECT_TRUE(bar->getPageJump());
  EXPECT_EQ(bar->getStyle(), vst::kTop);
  // One image of a button's artwork has to be as high as the button itself: 121 - 106 = 15 for the
  // scroll arrows and 84 - 44 = 40 for the random button.
  EXPECT_EQ(editor()->scrollUpButton()->getHeightOfOneImage(), 15);
  EXPECT_EQ(editor()->scrollDownButton()->getHeightOfOneImage(), 15);
  EXPECT_EQ(editor()->randomButton()->getHeightOfOneImage(), 40);
  // The panel's display rectangle, 270 by 198, is separate from the small view rectangle checked
  // in the layout table.
  EXPECT_EQ(editor()->aboutPanel()->getDisplayRect(), vst::CRect(215, 111, 485, 309));
}

TEST_F(LayoutTest, TextFieldsTakeTheirFontsColoursAndInactiveBitmaps) {
  // Expected look of one text field; an inactiveBitmap of 0 means the field must have none.
  struct FieldLook {
    std::string name;
    ValueField* field;
    int font;
    vst::CColor text;
    vst::CColor back;
    int inactiveBitmap;
  };
  const vst::CColor cream{255, 255, 195, 255};
  const vst::CColor dark{50, 68, 95, 255};
  std::vector<FieldLook> looks;
  for (int i = 0; i < kSliders; ++i) {
    const std::string column = " " + std::to_string(i);
    looks.push_back({"value" + column, editor()->valueField(i), vst::kNormalFontSmall, cream, dark, 134});
    looks.push_back(
        {"minimum" + column, editor()->minimumField(i), vst::kNormalFontSmall, vst::kWhiteCColor, dark, 136});
    looks.push_back(
        {"maximum" + column, editor()->maximumField(i), vst::kNormalFontSmall, vst::kWhiteCColor, dark, 138});
    looks.push_back(
        {"name" + column, editor()->nameField(i), vst::kNormalFontSmaller, vst::kBlackCColor, vst::kWhiteCColor, 140});
  }
  // The description belongs to no slider column, so it has no inactive artwork.
  looks.push_back({"description", editor()->descriptionField(), vst::kNormalFontVerySmall, vst::kBlackCColor,
                   vst::kWhiteCColor, 0});
  for (const FieldLook& look : looks) {
    SCOPED_TRACE(look.name);
    EXPECT_EQ(look.field->getFont(), look.font);
    EXPECT_EQ(look.field->getFontColor(), look.text);
    EXPECT_EQ(look.field->getBackColor(), look.back);
    EXPECT_EQ(look.field->getHoriAlign(), vst::kCenterText);
    EXPECT_EQ(look.field->getStyle(), 0);
    if (look.inactiveBitmap != 0) {
      EXPECT_EQ(look.field->getInactiveBitmap(), editor()->bitmap(look.inactiveBitmap));
    } else {
      EXPECT_EQ(look.field->getInactiveBitmap(), nullptr);
    }
  }
  // The offset equals the field's own top-left corner. The field draws from bitmap 128, which is
  // also the frame's background, so this offset selects the part of the artwork lying behind the
  // field.
  EXPECT_EQ(editor()->descriptionField()->getBackOffset(), vst::CPoint(276, 376));
  EXPECT_EQ(editor()->nameField(0)->getLines(), 2);
  EXPECT_EQ(editor()->descriptionField()->getLines(), 2);
}

TEST_F(LayoutTest, ListsShowTheCollectionAndItsPrograms) {
  ListBox* categories = editor()->categoryListBox();
  ListBox* programs = editor()->programListBox();
  EXPECT_EQ(categories->getBackOffset(), vst::CPoint(19, 110));
  EXPECT_EQ(programs->getBackOffset(), vst::CPoint(132, 110));
  EXPECT_EQ(categories->getRowHeight(), 13);
  // The category list is 409 - 110 = 299 pixels high, exactly 23 rows of 13. The program list has
  // 296, which gives 22 whole rows and 10 pixels left over.
  EXPECT_EQ(categories->getVisibleRows(), 23);
  EXPECT_EQ(programs->getVisibleRows(), 22);
  ASSERT_EQ(categories->getRowCount(), 1);
  EXPECT_STREQ(categories->getRow(0), "Lumo Collection");
  EXPECT_EQ(categories->getSelection(), 0);
  ASSERT_EQ(programs->getRowCount(), kPrograms);
  for (int i = 0; i < kPrograms; ++i) EXPECT_STREQ(programs->getRow(i), plugin.program(i).programName);
  EXPECT_EQ(programs->getSelection(), 0);
  EXPECT_EQ(categories->getSelectionColor(), kSelectionColour);
  EXPECT_EQ(programs->getSelectionColor(), kSelectionColour);
  // A fresh window has no focused control, which is why both lists carry the plain selection
  // colour above.
  EXPECT_EQ(editor()->focusedControl(), nullptr);
  // 21 programs fit into 22 rows: nothing to scroll.
  EXPECT_FALSE(editor()->scrollBarSlider()->isActive());
}

// A program whose sliders 2 to 5 have no targets: those columns show their inactive artwork, without handle or text.
TEST_F(LayoutTest, ColumnsOfSlidersWithoutTargetsShowOnlyTheirInactiveArtwork) {
  plugin.selectProgram(kTwoSliderProgram);
  // Lets the window catch up with the program change before its picture is taken.
  editor()->idle();
  const Picture shown = picture();
  const Picture handle = Picture::ofBitmap(131);
  for (int i = 0; i < kSliders; ++i) {
    SCOPED_TRACE(i);
    const bool active = plugin.isSliderActive(i);
    EXPECT_EQ(active, i < 2);
    const int left = 278 + 59 * i;
    // The handle never covers the track's top rows.
    const Picture track = Picture::ofBitmap(active ? 129 : 130);
    // An active track is compared in its top 8 rows, an inactive one over its full 52 by 175
    // pixels. The keyed comparison skips the white pixels of the artwork, where the window
    // background may show through.
    EXPECT_TRUE(shown.shows(track, active ? vst::CRect(0, 0, 52, 8) : vst::CRect(0, 0, 52, 175), left, 82, true));
    // Tries each row of the slider for the complete handle: an active slider must show it at
    // exactly one height, an inactive one nowhere.
    EXPECT_EQ(shown.rowsShowing(handle, left, 82, 257).size(), active ? 1u : 0u);
    struct Art {
      ValueField* field;
      int inactive;
    };
    for (const Art& art : {Art{editor()->valueField(i), 134}, Art{editor()->minimumField(i), 136},
                           Art{editor()->maximumField(i), 138}, Art{editor()->nameField(i), 140}}) {
      const vst::CRect& r = art.field->getViewSize();
      EXPECT_EQ(art.field->isActive(), active);
      // Inactive: the bitmap alone, no text over it.
      EXPECT_EQ(shown.shows(Picture::ofBitmap(art.inactive), r.left, r.top, false), !active);
    }
  }
}

}  // namespace
}  // namespace lumo::test
