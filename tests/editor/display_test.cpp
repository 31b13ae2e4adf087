// How the window follows the plug-in: the number format of the value fields, slider moves from the plug-in, a new
// current program, a loaded chunk and a renamed program.
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "tests/editor/editor_fixture.h"

namespace lumo::test {
namespace {

// These tests change the plug-in, or call the editor's own update methods, and check that the
// window follows. Texts and slider values change within the call, while drawing waits for the next
// idle(). Writing straight into record() tells the editor nothing, so such tests call refreshField
// afterwards. The program and chunk tests share expectShowsCurrentProgram, which compares the
// columns, the description and the list selections with the current program.
std::string formatted(float x) {
  char text[64];
  formatSliderNumber(x, text, sizeof text);
  return text;
}

TEST(SliderNumberFormat, DecimalsShrinkAsTheMagnitudeGrows) {
  struct Case {
    float x;
    const char* shown;
  };
  // The magnitude picks the decimals: three below 10, two from 10 to below 100, one from 100 up.
  // So 9.99 gives 9.990 but 10 gives 10.00, the sign plays no part in the choice, and negative
  // zero keeps its minus.
  const Case cases[] = {
      {0.5f, "0.500"},     {-0.25f, "-0.250"},  {9.99f, "9.990"},    {10.0f, "10.00"},
      {12.25f, "12.25"},   {99.99f, "99.99"},   {-99.99f, "-99.99"}, {100.0f, "100.0"},
      {-250.0f, "-250.0"}, {1e6f, "1000000.0"}, {0.0f, "0.000"},     {-0.0f, "-0.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatted(c.x), c.shown) << c.x;
  // Only the letters are searched for, since a C library may print a sign in front of them.
  EXPECT_EQ(formatted(std::numeric_limits<float>::quiet_NaN()).find("nan") != std::string::npos, true);
}

using DisplayTest = EditorTest;

TEST_F(DisplayTest, FieldsShowTheStoredSliderNumbers) {
  // A column without targets shows a blank instead of its numbers, so the program must have slider
  // 1 active.
  plugin.selectProgram(kAllActiveProgram);
  record().sliderValue[1] = 99.99f;
  record().sliderMin[1] = -0.25f;
  record().sliderMax[1] = 100.0f;
  for (int kind : {kValueKind, kMinimumKind, kMaximumKind}) editor()->refreshField(kind, 1);
  EXPECT_STREQ(editor()->valueField(1)->getText(), "99.99");
  EXPECT_STREQ(editor()->minimumField(1)->getText(), "-0.250");
  EXPECT_STREQ(editor()->maximumField(1)->getText(), "100.0");
  EXPECT_STREQ(editor()->nameField(1)->getText(), record().sliderName[1]);
  EXPECT_STREQ(editor()->descriptionField()->getText(), record().description);
}

TEST_F(DisplayTest, AFullSliderNameFieldWithoutTerminatorIsShownWithoutOverrun) {
  // The fill covers the terminator's place too, so the reader has to stop at kSliderNameSize by
  // itself. All of those characters must still appear.
  std::memset(record().sliderName[0], 'N', kSliderNameSize);
  editor()->refreshField(kNameKind, 0);
  EXPECT_EQ(std::string(editor()->nameField(0)->getText()), std::string(kSliderNameSize, 'N'));
}

TEST_F(DisplayTest, APluginSliderMoveMovesTheSliderAndRewritesTheValue) {
  plugin.selectProgram(kAllActiveProgram);
  // Drawing left over from the program change is finished and its presented area taken, so the
  // area checked at the end belongs to this move.
  editor()->idle();
  window->takePresented();
  plugin.setParameter(3, 0.25f);
  EXPECT_FLOAT_EQ(editor()->slider(3)->getValue(), 0.25f);
  EXPECT_TRUE(editor()->slider(3)->isDirty());
  char expected[32];
  // The field shows the stored slider number, not the host value 0.25, so the expected text is
  // built from the record.
  formatSliderNumber(record().sliderValue[3], expected, sizeof expected);
  EXPECT_STREQ(editor()->valueField(3)->getText(), expected);
  // Drawn at the next idle, and the whole window shown again.
  editor()->idle();
  EXPECT_FALSE(editor()->slider(3)->isDirty());
  EXPECT_EQ(window->takePresented(), vst::CRect(0, 0, 640, 420));
}

TEST_F(DisplayTest, AMoveOfASliderWithoutTargetsLeavesItsColumnButStillUpdates) {
  // The test relies on the starting program leaving slider 5 without targets and stops if that
  // changes.
  ASSERT_FALSE(plugin.isSliderActive(5));
  editor()->idle();
  window->takePresented();
  const float before = editor()->slider(5)->getValue();
  const std::string text = editor()->valueField(5)->getText();
  // The editor is called directly, so only its own handling of an inactive column is tested.
  editor()->setParameter(5, 0.75f);
  EXPECT_EQ(editor()->slider(5)->getValue(), before);
  EXPECT_FALSE(editor()->slider(5)->isDirty());
  EXPECT_EQ(editor()->valueField(5)->getText(), text);
  editor()->idle();
  EXPECT_EQ(window->takePresented(), vst::CRect(0, 0, 640, 420));
}

TEST_F(DisplayTest, OutOfRangeIndicesAndAClosedWindowAreIgnored) {
  // Valid columns run from 0 to 5, so -1 and 6 are the nearest indices on either side.
  editor()->setParameter(-1, 0.5f);
  editor()->setParameter(6, 0.5f);
  editor()->close();
  plugin.setParameter(0, 0.1f);
  plugin.selectProgram(3);
  editor()->programNameChanged(3, "Renamed");
  editor()->refreshField(kValueKind, 0);
  // Closing leaves no slider to return, so code that runs while the window is closed must expect
  // null here.
  EXPECT_EQ(editor()->slider(0), nullptr);
  openWindow();
  // The name sent while closed reached only the editor, so the reopened list shows the plug-in's
  // own name. The program selected meanwhile is picked up the same way.
  EXPECT_STREQ(editor()->programListBox()->getRow(3), plugin.program(3).programName);
  EXPECT_EQ(editor()->programListBox()->getSelection(), 3);
}

// Every field, the slider values and activity, and both list selections show `program` of `plugin`.
void expectShowsCurrentProgram(MachineEditor* editor, MachinePlugin& plugin) {
  const ProgramRecord& r = plugin.currentProgram();
  for (int i = 0; i < kSliders; ++i) {
    SCOPED_TRACE(i);
    const bool active = plugin.isSliderActive(i);
    EXPECT_EQ(editor->slider(i)->isActive(), active);
    EXPECT_EQ(editor->valueField(i)->isActive(), active);
    EXPECT_EQ(editor->minimumField(i)->isActive(), active);
    EXPECT_EQ(editor->maximumField(i)->isActive(), active);
    EXPECT_EQ(editor->nameField(i)->isActive(), active);
    // An inactive column holds a single space in place of the stored text, so the number checks
    // below would not apply to it.
    if (!active) {
      EXPECT_STREQ(editor->minimumField(i)->getText(), " ");
      EXPECT_STREQ(editor->nameField(i)->getText(), " ");
      continue;
    }
    char number[32];
    // The slider works in host values, while the number fields further down show the record's own
    // units.
    EXPECT_FLOAT_EQ(editor->slider(i)->getValue(), plugin.getParameter(i));
    formatSliderNumber(r.sliderValue[i], number, sizeof number);
    EXPECT_STREQ(editor->valueField(i)->getText(), number);
    formatSliderNumber(r.sliderMin[i], number, sizeof number);
    EXPECT_STREQ(editor->minimumField(i)->getText(), number);
    formatSliderNumber(r.sliderMax[i], number, sizeof number);
    EXPECT_STREQ(editor->maximumField(i)->getText(), number);
    EXPECT_STREQ(editor->nameField(i)->getText(), r.sliderName[i]);
  }
  EXPECT_STREQ(editor->descriptionField()->getText(), r.description);
  EXPECT_EQ(editor->categoryListBox()->getSelection(), 0);
  // With category 0 selected, a program's row equals its number.
  EXPECT_EQ(editor->programListBox()->getSelection(), plugin.getProgram());
}

TEST_F(DisplayTest, AProgramChangeRefreshesEveryColumnAndTheSelection) {
  // The active sliders go from two to six to four, so columns have to be switched on as well as
  // off.
  for (int program : {kTwoSliderProgram, kAllActiveProgram, kFourSliderProgram, 20}) {
    SCOPED_TRACE(program);
    plugin.selectProgram(program);
    expectShowsCurrentProgram(editor(), plugin);
  }
}

TEST_F(DisplayTest, ALoadedBankChunkRefreshesTheWindow) {
  // A second plug-in without host or editor serves as the source of the chunk. It owns the chunk's
  // memory and must outlive the setChunk call.
  MachinePlugin other(nullptr, nullptr);
  other.selectProgram(17);
  other.program(17).sliderValue[0] = 500.0f;
  void* data = nullptr;
  const vst::Int32 size = other.getChunk(&data, false);
  ASSERT_GT(size, 0);
  ASSERT_EQ(plugin.setChunk(data, size, false), 1);
  // A bank chunk also carries the current program number, so the selection moves to 17.
  EXPECT_EQ(plugin.getProgram(), 17);
  expectShowsCurrentProgram(editor(), plugin);
  EXPECT_STREQ(editor()->valueField(0)->getText(), "500.0");
}

TEST_F(DisplayTest, AProgramChunkRefreshesTheFieldsOfTheCurrentProgram) {
  MachinePlugin other(nullptr, nullptr);
  other.selectProgram(kTwoSliderProgram);
  void* data = nullptr;
  // With true the chunk holds just the current program, here one with two active sliders; slider 2
  // must therefore be inactive after loading.
  const vst::Int32 size = other.getChunk(&data, true);
  ASSERT_GT(size, 0);
  ASSERT_EQ(plugin.setChunk(data, size, true), 1);
  expectShowsCurrentProgram(editor(), plugin);
  EXPECT_FALSE(editor()->slider(2)->isActive());
}

TEST_F(DisplayTest, ARenamedProgramIsRenamedInTheList) {
  plugin.selectProgram(4);
  // A writable array is used because setProgramName takes a non-const pointer.
  char name[] = "Tape Loop";
  plugin.setProgramName(name);
  EXPECT_STREQ(editor()->programListBox()->getRow(4), "Tape Loop");
  // Names longer than a row holds are cut, not copied past it.
  const std::string longName(400, 'x');
  editor()->programNameChanged(4, longName.c_str());
  // One character less than the row size is kept, which leaves room for the terminator.
  EXPECT_EQ(std::string(editor()->programListBox()->getRow(4)), std::string(ListBox::kRowTextSize - 1, 'x'));
  // kPrograms is one past the last program and -1 one before the first; both must be ignored.
  editor()->programNameChanged(kPrograms, "outside");
  editor()->programNameChanged(-1, "outside");
  EXPECT_STREQ(editor()->programListBox()->getRow(0), plugin.program(0).programName);
}

}  // namespace
}  // namespace lumo::test
