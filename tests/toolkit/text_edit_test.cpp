/*
 * Edits a CTextEdit in a headless frame and checks when an edit starts, how keys change the text,
 * and what the listener is told at the end. A press opens an edit box over the field; keys then go
 * through the frame to that box until Return, Enter, Escape, a loss of focus or a press elsewhere
 * closes it. Colours tell the two states apart, since the field draws grey and the box uses the
 * back colour. addField() has to run first in a test, as the other steps use the field it creates.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/toolkit/toolkit_test_support.h"

namespace {

using namespace vst;
using toolkit_test::EventLog;
using toolkit_test::HeadlessFrame;
using toolkit_test::RecordingListener;

constexpr int kFieldTag = 5;
constexpr CColor kBack{50, 68, 95, 255};
constexpr CColor kFieldGrey{60, 60, 60, 255};

// A text key carries its code in the first member and leaves the virtual key 0; virtualKey() does
// the reverse.
VstKeyCode character(int c, unsigned char modifier = 0) {
  return VstKeyCode{c, 0, modifier};
}
VstKeyCode virtualKey(unsigned char virt, unsigned char modifier = 0) {
  return VstKeyCode{0, virt, modifier};
}

class TextEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The size matches the field's rectangle, 110 - 10 by 30 - 10, so the grey covers it
    // completely.
    toolkit_test::registerStackedBitmap(9301, 100, 20, {kFieldGrey});
    fieldBitmap = std::make_unique<CBitmap>(9301);
  }

  // A field whose own drawing (grey) differs from the edit box (the back colour).
  CTextEdit* addField(int style) {
    field = new CTextEdit(CRect(10, 10, 110, 30), &listener, kFieldTag, "start", fieldBitmap.get(), style);
    field->setBackColor(kBack);
    f.frame->addView(field);
    // Draws the field once, so that the window shows its grey before a test presses on it.
    f.frame->idle();
    return field;
  }
  void type(const std::string& text) {
    // The cast keeps a byte above 127 from turning into a negative character code where char is
    // signed.
    for (char c : text) f.frame->onKeyDown(character(static_cast<unsigned char>(c)));
  }
  void press(const VstKeyCode& key) { f.frame->onKeyDown(key); }

  // Declared before f, so it is destroyed after the frame and the field, which holds a plain
  // pointer to this bitmap.
  std::unique_ptr<CBitmap> fieldBitmap;
  EventLog log;
  HeadlessFrame f;
  RecordingListener listener{&log};
  CTextEdit* field = nullptr;
};

TEST_F(TextEditTest, SingleClickStyleOpensTheBoxWithTheWholeTextSelected) {
  addField(0);
  f.window->press(CPoint(20, 20), kLButton);
  ASSERT_TRUE(field->isEditing());
  EXPECT_TRUE(f.window->hasTextInput());
  EXPECT_EQ(f.pixel(11, 11), kBack);
  // The first letter replaces the selected text. Without the selection, "start" would still be
  // part of the result.
  type("abc");
  press(virtualKey(VKEY_RETURN));
  EXPECT_FALSE(field->isEditing());
  EXPECT_FALSE(f.window->hasTextInput());
  EXPECT_STREQ(field->getText(), "abc");
  ASSERT_EQ(listener.reports.size(), 1u);
  EXPECT_EQ(listener.reports[0].tag, kFieldTag);
  EXPECT_EQ(listener.reports[0].text, "abc");
}

TEST_F(TextEditTest, OnlyALeftPressStartsAnEdit) {
  addField(0);
  f.window->press(CPoint(20, 20), kRButton);
  EXPECT_FALSE(field->isEditing());
  // Tried with the left button, which would otherwise open the box, so the refusal comes from the
  // disabled mouse alone.
  field->setMouseEnabled(false);
  f.window->press(CPoint(20, 20), kLButton);
  EXPECT_FALSE(field->isEditing());
}

// The second press of a pair: how long after the first, how many pixels to its right, and whether
// it should open the box.
struct SecondPress {
  unsigned long afterMs;
  int dx;
  bool edits;
};

class DoubleClickStyle : public TextEditTest, public ::testing::WithParamInterface<SecondPress> {};

TEST_P(DoubleClickStyle, OnlyTheSecondPressOfADoubleClickEdits) {
  addField(kDoubleClickStyle);
  // 400 is above the 250 millisecond minimum, so it is used as given and the cases can probe its
  // exact limit.
  f.window->setDoubleClickTime(400);
  f.window->press(CPoint(40, 20), kLButton);
  EXPECT_FALSE(field->isEditing());
  f.window->advanceClock(GetParam().afterMs);
  f.window->press(CPoint(40 + GetParam().dx, 20), kLButton);
  EXPECT_EQ(field->isEditing(), GetParam().edits);
}

// Both limits are inclusive: 400 ms and 4 pixels still make a double click, while 401 ms or 5
// pixels make the second press a new first one.
INSTANTIATE_TEST_SUITE_P(Presses, DoubleClickStyle,
                         ::testing::Values(SecondPress{100, 0, true}, SecondPress{400, 4, true},
                                           SecondPress{401, 0, false}, SecondPress{100, 5, false}));

TEST_F(TextEditTest, DoubleClickTimeIsNeverShorterThan250Milliseconds) {
  addField(kDoubleClickStyle);
  f.window->setDoubleClickTime(100);
  EXPECT_EQ(f.frame->getDoubleClickTime(), 250);
  f.window->press(CPoint(40, 20), kLButton);
  // Exactly the raised limit: with the 100 ms that was set, this second press would come too late.
  f.window->advanceClock(250);
  f.window->press(CPoint(40, 20), kLButton);
  EXPECT_TRUE(field->isEditing());
}

TEST_F(TextEditTest, ThirdPressStartsANewDoubleClick) {
  addField(kDoubleClickStyle);
  f.window->press(CPoint(40, 20), kLButton);
  f.window->press(CPoint(40, 20), kLButton);
  ASSERT_TRUE(field->isEditing());
  press(virtualKey(VKEY_RETURN));
  // The clock has not been advanced and the place is the same, so only the fact that the earlier
  // pair is used up keeps this press from opening the box.
  f.window->press(CPoint(40, 20), kLButton);
  EXPECT_FALSE(field->isEditing());
}

TEST_F(TextEditTest, KeepsAtMost255Characters) {
  addField(0);
  f.window->press(CPoint(20, 20), kLButton);
  // The first x replaces "start", and of the 300 typed the last 45 are dropped.
  type(std::string(300, 'x'));
  press(virtualKey(VKEY_RETURN));
  EXPECT_EQ(std::string(field->getText()), std::string(255, 'x'));
  // setText() cuts at the same length as typing does.
  field->setText(std::string(400, 'y').c_str());
  EXPECT_EQ(std::string(field->getText()).size(), 255u);
}

TEST_F(TextEditTest, AnEditThatEndsWithTheStartingTextIsNotReported) {
  addField(0);
  f.window->press(CPoint(20, 20), kLButton);
  press(virtualKey(VKEY_RETURN));
  f.window->press(CPoint(20, 20), kLButton);
  type("changed");
  // Escape throws away what was typed and restores "start", so this edit too ends with no change
  // to report.
  press(virtualKey(VKEY_ESCAPE));
  EXPECT_FALSE(field->isEditing());
  EXPECT_STREQ(field->getText(), "start");
  EXPECT_TRUE(listener.reports.empty());
}

TEST_F(TextEditTest, LossOfFocusEndsTheEditAndReportsIt) {
  addField(0);
  f.window->press(CPoint(20, 20), kLButton);
  type("gone");
  // Ends the edit as Return would: the typed text is kept and reported once.
  f.frame->onFocusLost();
  EXPECT_FALSE(field->isEditing());
  ASSERT_EQ(listener.reports.size(), 1u);
  EXPECT_EQ(listener.reports[0].text, "gone");
}

TEST_F(TextEditTest, APressElsewhereEndsTheEditBeforeItIsHandled) {
  addField(0);
  f.frame->addView(new toolkit_test::ProbeView(CRect(120, 10, 180, 30), CColor{}, "probe", &log));
  f.window->press(CPoint(20, 20), kLButton);
  type("new");
  f.window->press(CPoint(150, 20), kLButton);
  EXPECT_FALSE(field->isEditing());
  // The listener and the probe write to the same log, so its order proves that the field reported
  // before the other view got the press.
  EXPECT_EQ(log, (EventLog{"report 5 new", "press probe"}));
  // The box is gone: the field shows its own drawing again.
  EXPECT_EQ(f.pixel(11, 11), kFieldGrey);
}

TEST_F(TextEditTest, APressInsideTheBoxKeepsEditing) {
  addField(0);
  f.window->press(CPoint(20, 20), kLButton);
  f.window->press(CPoint(12, 20), kLButton);  // caret to the start, selection gone
  ASSERT_TRUE(field->isEditing());
  // Had the press left the text selected, this character would have replaced it and the result
  // would be ">" alone.
  type(">");
  press(virtualKey(VKEY_RETURN));
  EXPECT_STREQ(field->getText(), ">start");
}

// Keys are applied to a box just opened on "start" with the whole text selected; result is the
// field's text after Enter.
struct Editing {
  const char* name;
  std::vector<VstKeyCode> keys;
  const char* result;
};

class EditingKeys : public TextEditTest, public ::testing::WithParamInterface<Editing> {};

TEST_P(EditingKeys, ChangeTheTextAsInAOneLineEditor) {
  addField(0);
  f.window->press(CPoint(20, 20), kLButton);
  for (const VstKeyCode& key : GetParam().keys) press(key);
  press(virtualKey(VKEY_ENTER));
  EXPECT_STREQ(field->getText(), GetParam().result);
}

// In ShiftExtends, End puts the caret after "start", two shifted Lefts select "rt", and "!"
// replaces it, giving "sta!". In BackspaceAtTheEnd, Right first collapses the selection to its
// end, so that Backspace removes one letter instead of the whole text.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditingKeys,
    ::testing::Values(
        Editing{"BackspaceAtTheEnd", {virtualKey(VKEY_RIGHT), virtualKey(VKEY_BACK)}, "star"},
        Editing{"DeleteAtTheStart", {virtualKey(VKEY_HOME), virtualKey(VKEY_DELETE)}, "tart"},
        Editing{"LeftCollapsesTheSelection", {virtualKey(VKEY_LEFT), character('X')}, "Xstart"},
        Editing{"ShiftExtends",
                {virtualKey(VKEY_END), virtualKey(VKEY_LEFT, MODIFIER_SHIFT), virtualKey(VKEY_LEFT, MODIFIER_SHIFT),
                 character('!')},
                "sta!"},
        Editing{"SelectAll", {virtualKey(VKEY_HOME), character('a', MODIFIER_CONTROL), character('z')}, "z"},
        Editing{"Space", {virtualKey(VKEY_END), virtualKey(VKEY_SPACE), character('1')}, "start 1"},
        Editing{"ControlCharactersAreNotText", {virtualKey(VKEY_END), character(7), character(127)}, "start"},
        Editing{"LatinOne", {character(0xE9)}, "\xE9"}),
    [](const ::testing::TestParamInfo<Editing>& info) { return info.param.name; });

// An editor whose frame is a headless one made by the test.
class KeyEditor : public AEffGUIEditor {
 public:
  KeyEditor() : AEffGUIEditor(nullptr) {}
  void adopt(CFrame* headless) { frame = headless; }
};

TEST_F(TextEditTest, KeysFromTheHostReachTheBoxOnlyWhileEditing) {
  addField(0);
  KeyEditor editor;
  editor.adopt(f.frame.get());
  VstKeyCode letter = character('q');
  // With no box open the key is declined, which leaves it to the host.
  EXPECT_FALSE(editor.onKeyDown(letter));
  f.window->press(CPoint(20, 20), kLButton);
  EXPECT_TRUE(editor.onKeyDown(letter));
  EXPECT_TRUE(editor.onKeyUp(letter));
  VstKeyCode enter = virtualKey(VKEY_RETURN);
  EXPECT_TRUE(editor.onKeyDown(enter));
  // Return was used on the way down and closed the box, so its release finds no edit and is
  // declined.
  EXPECT_FALSE(editor.onKeyUp(enter));
  EXPECT_STREQ(field->getText(), "q");
  // The fixture owns the frame, so the editor gives up its pointer before it is destroyed.
  editor.adopt(nullptr);
}

TEST_F(TextEditTest, FieldDrawsItsBackgroundThenItsTextAligned) {
  addField(0);
  field->setFontColor(CColor{250, 250, 100, 255});
  field->setText("|");
  for (int align : {kLeftText, kRightText}) {
    field->setHoriAlign(align);
    // No setDirty() here: the changed text or alignment must itself cause the redraw.
    f.frame->idle();
    int inkColumn = -1;
    for (int x = 10; x < 110; ++x) {
      // Keeps the rightmost inked column of the row. The grey has red 60 and the font red 250, so
      // 120 separates them even where the stroke's edge is blended.
      if (f.pixel(x, 20).red > 120) inkColumn = x;
    }
    EXPECT_EQ(f.pixel(12, 12), kFieldGrey);
    if (align == kLeftText) {
      EXPECT_LT(inkColumn, 14);
    } else {
      EXPECT_GT(inkColumn, 105);
    }
  }
}

}  // namespace
