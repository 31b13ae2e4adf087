// The text fields: names and the description spread over two lines, inactive fields, and the click that starts an
// edit (a double click with a host that names itself).
#include <string>
#include <vector>

#include "tests/editor/control_harness.h"
#include "tests/editor/editor_fixture.h"
#include "toolkit/draw_context.h"

namespace lumo::test {
namespace {

struct Line {
  std::string text;
  int top;  // the line's box, in rows of the field
  int bottom;
};

// text is a bare pointer, so the string behind it must outlive the case.
struct WrapCase {
  const char* what;
  vst::CRect rect;
  int font;
  const char* text;
  std::vector<Line> lines;
};

// The field drawn alone in white on a black frame, and the same area with the lines drawn where they are expected.
void expectLines(const WrapCase& c) {
  SCOPED_TRACE(c.what);
  ControlHarness harness;
  auto* field = new WrapField(c.rect, &harness.listener, 0, 2, nullptr, c.text);
  field->setFont(c.font);
  field->setFontColor(vst::kWhiteCColor);
  harness.add(field);
  const Picture drawn = Picture::of(harness.frame->getBackBuffer());

  vst::COffscreenContext expected(nullptr, 640, 420);
  expected.setFont(c.font);
  expected.setFontColor(vst::kWhiteCColor);
  expected.setClipRect(c.rect);
  for (const Line& line : c.lines) {
    // Boxes are relative to the field and inset one column on each side: rows 4 to 23 of kNameRect
    // become frame rows 319 to 338, in columns 273 to 329.
    const vst::CRect box(c.rect.left + 1, c.rect.top + line.top, c.rect.right - 1, c.rect.top + line.bottom);
    expected.drawString(line.text.c_str(), box, false, vst::kCenterText);
  }
  // Only the field's rectangle is compared, with a tolerance of 0, so a line broken at another
  // character or drawn a row off fails.
  EXPECT_EQ(drawn.differences(Picture::of(expected.pixels()), c.rect, 0), 0);
}

constexpr vst::CRect kNameRect(272, 315, 330, 355);
constexpr vst::CRect kDescriptionRect(276, 376, 621, 409);

// The breaks can be worked out by hand. "abcde fg ijklm" has 14 characters, so the even split is
// at 7; the space at 8 is one away and the space at 5 two away, which gives "abcde fg" and
// "ijklm". The space at the break is drawn on neither line: the description has 140 characters,
// breaks at the space at 71, and its second line starts at 72.
TEST(WrapFieldDrawing, TextsBreakAtTheSpaceNearestTheEvenSplit) {
  const std::string longDescription =
      "The envelope of the signal modulates the center frequency of a bandpass filter, which filters the original "
      "signal plus three delayed copies.";
  const WrapCase cases[] = {
      {"spaces at 5 and 10: the backward one is met first",
       kNameRect,
       vst::kNormalFontSmaller,
       "Delay Time ms",
       {{"Delay", 4, 23}, {"Time ms", 19, 38}}},
      {"spaces at 5 and 8: the forward one is nearer",
       kNameRect,
       vst::kNormalFontSmaller,
       "abcde fg ijklm",
       {{"abcde fg", 4, 23}, {"ijklm", 19, 38}}},
      {"spaces at 7 and 9, as near: the forward one wins",
       kNameRect,
       vst::kNormalFontSmaller,
       "abcdefg h jklmno",
       {{"abcdefg h", 4, 23}, {"jklmno", 19, 38}}},
      {"no space: broken after the tenth character",
       kNameRect,
       vst::kNormalFontSmaller,
       "ABCDEFGHIJKLMNOPQRST",
       {{"ABCDEFGHIJ", 4, 23}, {"KLMNOPQRST", 19, 38}}},
      {"eight characters stay on one line", kNameRect, vst::kNormalFontSmaller, "WWWWWWWW", {{"WWWWWWWW", 4, 42}}},
      {"a narrow text stays on one line", kNameRect, vst::kNormalFontSmaller, "iiiiiiiiii", {{"iiiiiiiiii", 4, 42}}},
      {"the description's boxes",
       kDescriptionRect,
       vst::kNormalFontVerySmall,
       longDescription.c_str(),
       {{longDescription.substr(0, 71), 4, 19}, {longDescription.substr(72), 15, 31}}},
  };
  for (const WrapCase& c : cases) expectLines(c);
}

// A hundred M's without a space are far wider than the 58-column field. The text is read back
// after update(), so a draw that shortened the stored string would show.
TEST(WrapFieldDrawing, ALongTextKeepsEveryCharacterAndIsOnlyClipped) {
  ControlHarness harness;
  const std::string text(100, 'M');
  auto* field = harness.add(new WrapField(kNameRect, &harness.listener, 0, 2, nullptr, text.c_str()));
  harness.frame->update();
  EXPECT_EQ(std::string(field->getText()), text);
}

// A host that names itself: text fields start editing on a double click only.
class NamedHostFieldTest : public EditorTest {
 protected:
  NamedHostFieldTest() : EditorTest("", "Editor Test Host") {}
};

TEST_F(NamedHostFieldTest, EditingStartsWithADoubleClick) {
  EXPECT_EQ(editor()->textFieldStyle(), vst::kDoubleClickStyle);
  ValueField* field = editor()->valueField(0);
  EXPECT_EQ(field->getStyle(), vst::kDoubleClickStyle);
  EXPECT_EQ(editor()->descriptionField()->getStyle(), vst::kDoubleClickStyle);
  // One click must leave the field closed; the second, at the same place, completes the double
  // click.
  clickCentre(field);
  EXPECT_FALSE(field->isEditing());
  clickCentre(field);
  EXPECT_TRUE(field->isEditing());
  // The style comes back from the editor at the end of every edit.
  field->setStyle(0);
  // The record is read straight afterwards, so type() has to commit the value as well as enter it.
  type("2.5");
  EXPECT_EQ(field->getStyle(), vst::kDoubleClickStyle);
  EXPECT_FLOAT_EQ(record().sliderValue[0], 2.5f);
}

using PlainHostFieldTest = EditorTest;

TEST_F(PlainHostFieldTest, EditingStartsWithOneClick) {
  EXPECT_EQ(editor()->textFieldStyle(), 0);
  clickCentre(editor()->nameField(1));
  EXPECT_TRUE(editor()->nameField(1)->isEditing());
  EXPECT_TRUE(window->hasTextInput());
  EXPECT_EQ(editor()->focusedControl(), editor()->nameField(1));
}

TEST_F(PlainHostFieldTest, AnInactiveFieldCannotBeEdited) {
  // Slider 4 has to be inactive here; otherwise the clicks below would test ordinary fields.
  ASSERT_FALSE(plugin.isSliderActive(4));
  // The elements of a braced list must share one type, hence the cast.
  for (ValueField* field : {static_cast<ValueField*>(editor()->nameField(4)), editor()->valueField(4),
                            editor()->minimumField(4), editor()->maximumField(4)}) {
    // Clicked twice so that neither a single nor a double click opens the field, though it still
    // takes the focus.
    clickCentre(field);
    clickCentre(field);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(editor()->focusedControl(), field);
  }
  EXPECT_FALSE(window->hasTextInput());
}

// The listener's style is set before the field exists, since the field must have it without any
// edit taking place. Once inactive, the field must show bitmap 134 untouched, with no text over
// it; setDirty() and update() come before the second picture so that it holds the redrawn field.
TEST(ValueFieldAlone, TakesTheStyleOfItsEditorAndIsDrawnByTheToolkitWhileActive) {
  ControlHarness harness;
  harness.listener.style = vst::kDoubleClickStyle;
  vst::CBitmap art(133);
  vst::CBitmap inactive(134);
  auto* field = harness.add(new ValueField(vst::CRect(0, 0, 58, 26), &harness.listener, 0, &art, "1.000"));
  field->setInactiveBitmap(&inactive);
  EXPECT_EQ(field->getStyle(), vst::kDoubleClickStyle);
  const Picture active = Picture::of(harness.frame->getBackBuffer());
  EXPECT_FALSE(active.shows(Picture::ofBitmap(133), 0, 0, false));  // the text is drawn over it
  field->setActive(false);
  field->setDirty();
  harness.frame->update();
  EXPECT_TRUE(Picture::of(harness.frame->getBackBuffer()).shows(Picture::ofBitmap(134), 0, 0, false));
}

}  // namespace
}  // namespace lumo::test
