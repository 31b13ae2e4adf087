// Text typed into the fields: numbers read the way "%f" reads them, clamped into the slider's range or refused by
// the plug-in; names and the description cut to what the record holds. The field then shows what was stored.
#include <iterator>
#include <string>

#include "tests/editor/editor_fixture.h"

namespace lumo::test {
namespace {

class CommitFieldTest : public EditorTest {
 protected:
  CommitFieldTest() : EditorTest("Ableton", "") {}

  // Program 6: slider 0 with a square curve (0.03 .. 1), slider 3 linear 0 .. 100 at 90.
  static constexpr std::int32_t kProgram = 6;
  static constexpr std::int32_t kLinear = 3;
  static constexpr std::int32_t kSquare = 0;

  void SetUp() override {
    EditorTest::SetUp();
    plugin.selectProgram(kProgram);
    testHost().calls.clear();
  }

  std::string shown(ValueField* field) { return field->getText(); }
  // Puts the text into the field and commits it, as the end of an edit does.
  void commit(std::int32_t kind, std::int32_t column, const std::string& text) {
    ValueField* field = kind == kValueKind     ? editor()->valueField(column)
                        : kind == kMinimumKind ? editor()->minimumField(column)
                        : kind == kMaximumKind ? editor()->maximumField(column)
                        : kind == kNameKind    ? editor()->nameField(column)
                                               : editor()->descriptionField();
    field->setText(text.c_str());
    editor()->commitField(kind, column);
  }
};

TEST_F(CommitFieldTest, ValueEntriesAreReadClampedAndShownAsStored) {
  struct Case {
    const char* typed;
    float stored;
    const char* shown;
  };
  const Case cases[] = {
      {"42", 42.0f, "42.00"}, {"2.5 dB", 2.5f, "2.500"}, {"  7.25", 7.25f, "7.250"}, {"1e6", 100.0f, "100.0"},
      {"-50", 0.0f, "0.000"}, {"inf", 100.0f, "100.0"},  {"12abc", 12.0f, "12.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    commit(kValueKind, kLinear, c.typed);
    EXPECT_FLOAT_EQ(record().sliderValue[kLinear], c.stored);
    EXPECT_STREQ(editor()->valueField(kLinear)->getText(), c.shown);
    EXPECT_FLOAT_EQ(editor()->slider(kLinear)->getValue(), plugin.getParameter(kLinear));
  }
  // Each accepted entry was automated to the host.
  EXPECT_EQ(testHost().count(vst::audioMasterAutomate), static_cast<int>(std::size(cases)));
}

TEST_F(CommitFieldTest, EntriesWithoutANumberChangeNothingAndShowTheStoredValue) {
  for (const char* typed : {"abc", "", " ", "nan", "-nan", "dB 5"}) {
    SCOPED_TRACE(typed);
    commit(kValueKind, kLinear, typed);
    EXPECT_FLOAT_EQ(record().sliderValue[kLinear], 90.0f);
    EXPECT_STREQ(editor()->valueField(kLinear)->getText(), "90.00");
    commit(kMinimumKind, kLinear, typed);
    EXPECT_STREQ(editor()->minimumField(kLinear)->getText(), "0.000");
    commit(kMaximumKind, kLinear, typed);
    EXPECT_STREQ(editor()->maximumField(kLinear)->getText(), "100.0");
  }
  EXPECT_EQ(testHost().count(vst::audioMasterAutomate), 0);
}

TEST_F(CommitFieldTest, AValueOnACurvedSliderShowsWhatTheCurveGivesBack) {
  commit(kValueKind, kSquare, "0.5");
  char expected[32];
  formatSliderNumber(record().sliderValue[kSquare], expected, sizeof expected);
  EXPECT_STREQ(editor()->valueField(kSquare)->getText(), expected);
  EXPECT_NEAR(record().sliderValue[kSquare], 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(editor()->slider(kSquare)->getValue(), plugin.sliderToHost(kSquare, record().sliderValue[kSquare]));
}

TEST_F(CommitFieldTest, RangeEntriesGoThroughThePluginWhichMayRefuseThem) {
  commit(kMinimumKind, kLinear, "95");
  EXPECT_FLOAT_EQ(record().sliderMin[kLinear], 95.0f);
  EXPECT_STREQ(editor()->minimumField(kLinear)->getText(), "95.00");
  // The value followed the new minimum, and so did the window.
  EXPECT_STREQ(editor()->valueField(kLinear)->getText(), "95.00");

  commit(kMinimumKind, kLinear, "150");  // above the maximum
  EXPECT_FLOAT_EQ(record().sliderMin[kLinear], 95.0f);
  EXPECT_STREQ(editor()->minimumField(kLinear)->getText(), "95.00");

  commit(kMaximumKind, kLinear, "50");  // below the minimum
  EXPECT_FLOAT_EQ(record().sliderMax[kLinear], 100.0f);
  EXPECT_STREQ(editor()->maximumField(kLinear)->getText(), "100.0");

  commit(kMaximumKind, kLinear, "250.04");
  EXPECT_FLOAT_EQ(record().sliderMax[kLinear], 250.04f);
  EXPECT_STREQ(editor()->maximumField(kLinear)->getText(), "250.0");
}

TEST_F(CommitFieldTest, NamesAndDescriptionsAreCutToWhatTheRecordHolds) {
  struct Case {
    std::int32_t kind;
    std::size_t typed;
    std::size_t kept;
  };
  const Case cases[] = {{kNameKind, 40, 31},          {kNameKind, 32, 31},
                        {kNameKind, 31, 31},          {kNameKind, 5, 5},
                        {kDescriptionKind, 200, 157}, {kDescriptionKind, 158, 157},
                        {kDescriptionKind, 157, 157}, {kDescriptionKind, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.typed));
    std::string text;
    for (std::size_t i = 0; i < c.typed; ++i) text += static_cast<char>('a' + i % 26);
    commit(c.kind, 1, text);
    const std::string kept = text.substr(0, c.kept);
    const char* stored = c.kind == kNameKind ? record().sliderName[1] : record().description;
    EXPECT_EQ(std::string(stored), kept);
    const ValueField* field = c.kind == kNameKind ? editor()->nameField(1) : editor()->descriptionField();
    EXPECT_EQ(std::string(field->getText()), kept);
  }
  // A renamed slider makes the host that needs it refresh its display of the parameter names.
  EXPECT_EQ(testHost().count(vst::audioMasterUpdateDisplay), 4);
  char name[64] = {};
  plugin.getParameterName(1, name);
  EXPECT_STREQ(name, "abcde");
}

TEST_F(CommitFieldTest, TypingIntoAFieldCommitsAtEnter) {
  enter(editor()->valueField(kLinear), "12.5");
  EXPECT_FLOAT_EQ(record().sliderValue[kLinear], 12.5f);
  EXPECT_STREQ(editor()->valueField(kLinear)->getText(), "12.50");
  EXPECT_FALSE(editor()->valueField(kLinear)->isEditing());
  enter(editor()->nameField(2), "Echo Level dB");
  EXPECT_STREQ(record().sliderName[2], "Echo Level dB");
  enter(editor()->descriptionField(), "A new description");
  EXPECT_STREQ(record().description, "A new description");
}

TEST_F(CommitFieldTest, AnEditThatEndsWithTheTextItStartedWithIsNotApplied) {
  // The stored value moves without the field knowing: an applied edit would show it.
  record().sliderValue[kLinear] = 33.0f;
  enter(editor()->valueField(kLinear), "90.00");
  EXPECT_STREQ(editor()->valueField(kLinear)->getText(), "90.00");
  clickCentre(editor()->valueField(kLinear));
  key(vst::VKEY_RETURN);
  EXPECT_STREQ(editor()->valueField(kLinear)->getText(), "90.00");
  EXPECT_FLOAT_EQ(record().sliderValue[kLinear], 33.0f);
  EXPECT_EQ(testHost().count(vst::audioMasterAutomate), 0);
}

TEST_F(CommitFieldTest, APressElsewhereEndsTheEditAndAppliesIt) {
  clickCentre(editor()->valueField(kLinear));
  for (char c : std::string("64")) {
    vst::VstKeyCode code{static_cast<unsigned char>(c), 0, 0};
    editor()->onKeyDown(code);
  }
  click(630, 150);  // the background, right of the last column
  EXPECT_FALSE(editor()->valueField(kLinear)->isEditing());
  EXPECT_FLOAT_EQ(record().sliderValue[kLinear], 64.0f);
}

}  // namespace
}  // namespace lumo::test
