/*
 * Checks the path of a slider value from the host to the module fields it drives. A host value
 * from 0 to 1 is clamped, bent by a curve chosen from the slider's first target and stored in the
 * program record as a slider value marked pending. Applying the pending sliders multiplies that
 * value by each target's scale and converts it to the unit of the field. The curve is worked out
 * ahead of time, so it must be updated after targets, ranges or module types are edited by hand.
 * Range edits, name and label texts, randomizing and editor notices are tested on top of this
 * path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "host/field_code.h"
#include "formats/vst2/machine_plugin.h"
#include "tests/host/host_fixture.h"

namespace {

using lumo::CurveCubic;
using lumo::CurveLinear;
using lumo::CurveSquare;
using lumo::FieldCode;
using lumo::makeFieldCode;
using lumo::ProgramRecord;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Target codes whose curve comes out linear, cubic and square once the modules are set up by the fixture.
const FieldCode kLinearTarget = makeFieldCode(1, lumo::FieldGainLeft);
const FieldCode kCubicTarget = makeFieldCode(6, lumo::FieldTime);
// Lies in module 7, whose frequency unit the fixture sets to 3; the curve would differ with
// another unit.
const FieldCode kSquareTarget = makeFieldCode(7, lumo::FieldFrequency);

class SliderTest : public ::testing::Test {
 protected:
  // Binding the reference here relies on plugin being declared before record, because members are
  // initialised in order of declaration.
  SliderTest() : record(plugin.currentProgram()) {
    plugin.initProgram(record, 2);
    record.sampleRate = 44100;
    // A lowpass makes the time field of module 6 cubic, and unit 3 makes the frequency field of
    // module 7 square. Tests that use the two target constants must leave these settings alone.
    record.procType[6] = lumo::proc::Lowpass;
    record.freqUnit[7] = 3;
    plugin.updateSliderCurves();
  }

  // Writes straight into the record, past the clamping in setParameter and without marking the
  // slider pending, so a test can plant values outside the range. The caller must not pass more
  // targets than a slider has room for.
  void defineSlider(int s, float min, float max, float value, std::initializer_list<FieldCode> targets,
                    const char* name = "Level %") {
    record.sliderMin[s] = min;
    record.sliderMax[s] = max;
    record.sliderValue[s] = value;
    // Code 0 ends the target list, so clearing the array drops old targets and terminates the new
    // list. An empty list makes the slider inactive.
    std::memset(record.sliderTarget[s], 0, sizeof record.sliderTarget[s]);
    int t = 0;
    for (FieldCode code : targets) {
      record.sliderTarget[s][t] = code;
      record.targetScale[s][t] = 1.0f;
      ++t;
    }
    std::memset(record.sliderName[s], 0, lumo::kSliderNameSize);
    // A name that fills the field gets no terminating zero, so readers must stop at the field
    // size.
    std::strncpy(record.sliderName[s], name, lumo::kSliderNameSize);
    plugin.updateSliderCurves();
  }

  lumo::MachinePlugin plugin{nullptr, nullptr};
  // Refers to the slot that was current at construction. It would no longer be the plugin's
  // current program if a test selected another one.
  ProgramRecord& record;
};

// A code is 8 + 30 * module + field, so 111 gives module 3, field 13. Integer division rounds
// toward zero: for code 3, -5 / 30 is 0 with remainder -5, where rounding down would give module
// -1, field 25. A code below 8 can thus name module 0 and is told apart only by its negative
// field.
TEST(FieldCodeTest, DecomposesWithTruncatingDivision) {
  const struct {
    FieldCode code;
    std::int32_t module;
    std::int32_t field;
  } cases[] = {
      {16, 0, 8},   {8 + 30 * 3 + 13, 3, 13}, {8 + 30 * 7 + 26, 7, 26}, {8 + 30 * 8 + 25, 8, 25}, {3, 0, -5},
      {-22, -1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lumo::fieldModule(c.code), c.module) << c.code;
    EXPECT_EQ(lumo::fieldNumber(c.code), c.field) << c.code;
  }
  EXPECT_EQ(makeFieldCode(2, lumo::FieldQ), 8 + 60 + 14);
}

TEST_F(SliderTest, CurveFollowsFirstTarget) {
  // For a frequency in unit 1 the range decides: a maximum of 30 or more is cubic, anything less
  // is square. Unit 3 is square even at 1000, and unit 2 is linear. The time field is cubic for
  // the pitch tracker and the filters, because there it holds a frequency, and linear for a delay.
  const struct {
    const char* what;
    std::int32_t module;
    std::int32_t field;
    std::int16_t freqUnit;
    std::int16_t procType;
    float max;
    std::int32_t curve;
  } cases[] = {
      {"hertz up to 30", 2, 8, 1, 1, 30.0f, CurveCubic},
      {"hertz below 30", 2, 8, 1, 1, 29.9f, CurveSquare},
      {"cycles per minute", 2, 8, 3, 1, 1000.0f, CurveSquare},
      {"frequency left alone", 2, 8, 2, 1, 1000.0f, CurveLinear},
      {"pitch tracker", 4, 13, 0, lumo::proc::PitchTracker, 1000.0f, CurveCubic},
      {"lowpass", 4, 13, 0, lumo::proc::Lowpass, 1000.0f, CurveCubic},
      {"highpass", 4, 13, 0, lumo::proc::Highpass, 1000.0f, CurveCubic},
      {"bandpass", 4, 13, 0, lumo::proc::Bandpass, 1000.0f, CurveCubic},
      {"delay time", 4, 13, 0, lumo::proc::Delay, 1000.0f, CurveLinear},
      {"filter Q", 4, 14, 0, lumo::proc::Lowpass, 1000.0f, CurveLinear},
      {"module beyond 7", 8, 13, 0, 0, 1000.0f, CurveLinear},
  };
  for (const auto& c : cases) {
    // Module 8 lies past the arrays, so its case must not write to them.
    if (lumo::isModuleIndex(c.module)) {
      record.freqUnit[c.module] = c.freqUnit;
      record.procType[c.module] = c.procType;
    }
    // Comes after the unit and type are set, as this call is what recomputes the curve.
    defineSlider(3, 0.0f, c.max, 0.0f, {makeFieldCode(c.module, c.field)});
    EXPECT_EQ(plugin.curveType(3), c.curve) << c.what;
  }
}

TEST_F(SliderTest, CurveIgnoresLaterTargetsAndInactiveSliders) {
  // The linear target stands first and decides, even though a cubic one follows it.
  defineSlider(0, 0.0f, 1000.0f, 0.0f, {kLinearTarget, kCubicTarget});
  defineSlider(1, 0.0f, 1000.0f, 0.0f, {kCubicTarget});
  record.sliderTarget[1][0] = 0;  // inactive now, although a cubic target follows
  plugin.updateSliderCurves();
  EXPECT_EQ(plugin.curveType(0), CurveLinear);
  EXPECT_EQ(plugin.curveType(1), CurveLinear);
  // Index 6 is past the last slider and reads as linear too.
  EXPECT_EQ(plugin.curveType(6), CurveLinear);
}

// The curve bends the host value before it is scaled: value = min + (max - min) * h^n, with n of
// 1, 2 or 3. Cubic at 0.5 gives 0.125, so 0 to 1000 yields 125 and the falling range yields 1000 -
// 125 = 875. The square offset case is 20 + 100 * 0.01 = 21. Reading back takes the matching root
// of the position in the range.
TEST_F(SliderTest, HostAndSliderValuesRoundTrip) {
  const struct {
    const char* what;
    FieldCode target;
    float min;
    float max;
    float host;
    float value;
  } cases[] = {
      {"linear", kLinearTarget, 0.0f, 100.0f, 0.25f, 25.0f},
      {"linear falling", kLinearTarget, 100.0f, 0.0f, 0.25f, 75.0f},
      {"cubic", kCubicTarget, 0.0f, 1000.0f, 0.5f, 125.0f},
      {"cubic falling", kCubicTarget, 1000.0f, 0.0f, 0.5f, 875.0f},
      {"square", kSquareTarget, 0.0f, 100.0f, 0.5f, 25.0f},
      {"square falling", kSquareTarget, 100.0f, 0.0f, 0.5f, 75.0f},
      {"square offset", kSquareTarget, 20.0f, 120.0f, 0.1f, 21.0f},
  };
  for (const auto& c : cases) {
    defineSlider(2, c.min, c.max, 0.0f, {c.target});
    plugin.setParameter(2, c.host);
    EXPECT_NEAR(record.sliderValue[2], c.value, 1e-4) << c.what;
    EXPECT_NEAR(plugin.getParameter(2), c.host, 1e-6) << c.what;
  }
}

// NaN ends up at the minimum like a host value of 0, while the infinities go to the nearer end.
TEST_F(SliderTest, HostValuesAreClampedBeforeUse) {
  const struct {
    float host;
    float value;
  } cases[] = {{1.7f, 80.0f}, {-0.2f, -40.0f}, {kNaN, -40.0f}, {kInf, 80.0f}, {-kInf, -40.0f}};
  for (const auto& c : cases) {
    // Puts the value back to 5, so that a result left by the case before cannot pass for a new
    // one.
    defineSlider(0, -40.0f, 80.0f, 5.0f, {kLinearTarget});
    plugin.setParameter(0, c.host);
    EXPECT_EQ(record.sliderValue[0], c.value) << c.host;
  }
}

TEST_F(SliderTest, HostAlwaysGetsAFiniteValueOnTheUnitRange) {
  // These records could otherwise send NaN or values off the unit range to the host. An empty
  // range would divide by zero, and an unbounded one would divide infinity by infinity. Cubic at
  // -125 would have the root -0.5, and square at 400 would have the root 2; both are held to the
  // nearest end. Where no position can be computed the answer is 0.
  const struct {
    const char* what;
    FieldCode target;
    float min;
    float max;
    float value;
    float host;
  } cases[] = {
      {"empty range at its value", kLinearTarget, 5.0f, 5.0f, 5.0f, 0.0f},
      {"empty range off its value", kCubicTarget, 5.0f, 5.0f, 9.0f, 0.0f},
      {"cubic below the minimum", kCubicTarget, 0.0f, 1000.0f, -125.0f, 0.0f},
      {"linear above the maximum", kLinearTarget, 0.0f, 100.0f, 150.0f, 1.0f},
      {"linear below the minimum", kLinearTarget, 0.0f, 100.0f, -50.0f, 0.0f},
      {"square beyond the maximum", kSquareTarget, 0.0f, 100.0f, 400.0f, 1.0f},
      {"value not a number", kLinearTarget, 0.0f, 100.0f, kNaN, 0.0f},
      {"minimum not a number", kSquareTarget, kNaN, 100.0f, 50.0f, 0.0f},
      {"unbounded range", kLinearTarget, -kInf, kInf, 50.0f, 0.0f},
  };
  for (const auto& c : cases) {
    defineSlider(5, c.min, c.max, c.value, {c.target});
    const float host = plugin.getParameter(5);
    EXPECT_TRUE(std::isfinite(host)) << c.what;
    EXPECT_EQ(host, c.host) << c.what;
    // The direct conversion must give the same answer as reading the parameter.
    EXPECT_EQ(plugin.sliderToHost(5, c.value), c.host) << c.what;
  }
}

TEST_F(SliderTest, EmptyRangeHoldsItsValue) {
  defineSlider(1, 7.0f, 7.0f, 3.0f, {kCubicTarget});
  plugin.setParameter(1, 0.8f);
  // With max - min at 0, every host value lands on the minimum. The stored 3 is replaced by 7, and
  // the 0.8 is not remembered, so the host reads 0.
  EXPECT_EQ(record.sliderValue[1], 7.0f);
  EXPECT_EQ(plugin.getParameter(1), 0.0f);
}

TEST_F(SliderTest, IndexesOutsideTheSixSlidersAreInactive) {
  defineSlider(0, 0.0f, 100.0f, 50.0f, {kLinearTarget});
  for (int index : {-1, 6, 100}) {
    EXPECT_FALSE(plugin.isSliderActive(index));
    EXPECT_EQ(plugin.getParameter(index), 0.0f);
    // Without a slider there is no range or curve to apply, so both conversions hand their input
    // back unchanged.
    EXPECT_EQ(plugin.hostToSlider(index, 0.3f), 0.3f);
    EXPECT_EQ(plugin.sliderToHost(index, 42.0f), 42.0f);
    EXPECT_FALSE(plugin.setSliderMin(index, 1.0f));
    EXPECT_FALSE(plugin.setSliderMax(index, 1.0f));
    plugin.setParameter(index, 0.5f);
    // Starts with a text, so a call that wrote nothing would fail the comparison.
    char text[256] = "x";
    plugin.getParameterName(index, text);
    EXPECT_STREQ(text, "---");
  }
  // None of the calls above may have spilled into a real slider.
  EXPECT_EQ(record.sliderValue[0], 50.0f);
}

TEST_F(SliderTest, InactiveSliderShowsNoNameAndKeepsItsValue) {
  // Name, range and value are all present; the empty target list alone makes this slider inactive.
  defineSlider(4, 0.0f, 100.0f, 60.0f, {}, "Delay ms");
  EXPECT_FALSE(plugin.isSliderActive(4));
  plugin.setParameter(4, 0.1f);
  EXPECT_EQ(record.sliderValue[4], 60.0f);
  EXPECT_EQ(plugin.getParameter(4), 0.0f);
  char text[256] = "x";
  plugin.getParameterDisplay(4, text);
  // The three texts differ for an inactive slider: a space for the value, dashes for the name and
  // nothing for the label.
  EXPECT_STREQ(text, " ");
  plugin.getParameterName(4, text);
  EXPECT_STREQ(text, "---");
  plugin.getParameterLabel(4, text);
  EXPECT_STREQ(text, "");
}

TEST_F(SliderTest, NameAndLabelSplitAtTheLastSpace) {
  // The last space splits, so "Mod rate Hz" keeps its inner space. A space at the very start does
  // not split, as it would leave an empty name. A stored name without a split gets the label " ",
  // while "Dry " really has an empty unit and gets "".
  const struct {
    std::string stored;
    const char* name;
    const char* label;
  } cases[] = {
      {"Delay ms", "Delay", "ms"},
      {"Mix", "Mix", " "},
      {"Dry ", "Dry", ""},
      {" Hz", " Hz", " "},
      {"Mod rate Hz", "Mod rate", "Hz"},
      {"", "", " "},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012 Hz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012", "Hz"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", " "},
  };
  defineSlider(2, 0.0f, 1.0f, 0.0f, {kLinearTarget});
  for (const auto& c : cases) {
    // Guards the memcpy below, which would otherwise run past the name field.
    ASSERT_LE(c.stored.size(), lumo::kSliderNameSize);
    std::memset(record.sliderName[2], 0, lumo::kSliderNameSize);
    std::memcpy(record.sliderName[2], c.stored.data(), c.stored.size());
    char name[256];
    char label[256];
    // The filler shows both that the text is terminated by the call and how far the call writes.
    std::memset(name, 'x', sizeof name);
    std::memset(label, 'x', sizeof label);
    plugin.getParameterName(2, name);
    plugin.getParameterLabel(2, label);
    EXPECT_STREQ(name, c.name) << c.stored;
    EXPECT_STREQ(label, c.label) << c.stored;
    // Bytes 64 to 255 must still hold the filler, so a text with its terminator stays within 64
    // bytes.
    EXPECT_EQ(std::string(name + 64, 192), std::string(192, 'x')) << c.stored;
    EXPECT_EQ(std::string(label + 64, 192), std::string(192, 'x')) << c.stored;
  }
}

TEST_F(SliderTest, DisplayShowsTwoDecimals) {
  const struct {
    float value;
    // Rounding to two decimals keeps the sign, so -0.001 shows as "-0.00".
    const char* text;
  } cases[] = {{250.0f, "250.00"}, {-3.14159f, "-3.14"}, {0.006f, "0.01"}, {-0.001f, "-0.00"}};
  for (const auto& c : cases) {
    defineSlider(0, -1000.0f, 1000.0f, c.value, {kLinearTarget});
    char text[256];
    plugin.getParameterDisplay(0, text);
    EXPECT_STREQ(text, c.text) << c.value;
  }
  // In plain notation this value takes 43 characters: a sign, 39 digits, the point and two
  // decimals. It is the longest finite text and must still fit.
  defineSlider(0, -kInf, kInf, -std::numeric_limits<float>::max(), {kLinearTarget});
  char text[256];
  std::memset(text, 'x', sizeof text);
  plugin.getParameterDisplay(0, text);
  EXPECT_LT(std::strlen(text), 64u);
}

// Each case prepares one module (3) and one target, applies x and reads one field.
struct ConversionCase {
  const char* what;
  // May be empty when the field does not depend on the module's type or unit.
  std::function<void(ProgramRecord&)> setup;
  std::int32_t field;
  float x;
  // Returns double so that float and integer fields go through the same comparison.
  std::function<double(const ProgramRecord&)> read;
  double expected;
  // Zero demands an exact match.
  double tolerance;
};

void setProc(ProgramRecord& r, std::int16_t type) {
  r.procType[3] = type;
}

TEST_F(SliderTest, ValuesConvertIntoModuleFields) {
  using namespace lumo::proc;
  const auto delay = [](ProgramRecord& r) { setProc(r, Delay); };
  const auto tracker = [](ProgramRecord& r) { setProc(r, PitchTracker); };
  const auto envelope = [](ProgramRecord& r) { setProc(r, EnvelopeFollower); };
  const auto lowpass = [](ProgramRecord& r) { setProc(r, Lowpass); };
  // Plants 123 and 7 as markers. Units 1 and 3 must overwrite them, and unit 2 must leave both
  // alone.
  const auto unit = [](std::int16_t u) {
    return [u](ProgramRecord& r) {
      r.freqUnit[3] = u;
      r.oscFreq[3] = 123.0f;
      r.appliedFreqUnit[3] = 7;
    };
  };
  const auto timeSamples = [](const ProgramRecord& r) { return r.timeSamples[3]; };
  const auto trackInterval = [](const ProgramRecord& r) { return r.trackInterval[3]; };
  const auto maxLag = [](const ProgramRecord& r) { return r.maxLag[3]; };
  const auto minLag = [](const ProgramRecord& r) { return r.minLag[3]; };
  const auto oscFreq = [](const ProgramRecord& r) { return r.oscFreq[3]; };
  const auto appliedUnit = [](const ProgramRecord& r) { return r.appliedFreqUnit[3]; };
  const auto startPhase = [](const ProgramRecord& r) { return r.startPhase[3]; };
  const auto threshold = [](const ProgramRecord& r) { return r.threshold[3]; };
  const auto filterQ = [](const ProgramRecord& r) { return r.filterQ[3]; };
  // Raises the decay factor per sample to the number of samples in the half-life. For 10 ms that
  // is about 0.99843 to the power 441, which has to come out as 0.5.
  const auto halving = [](const ProgramRecord& r) {
    return std::pow(double{r.decayCoef[3]}, double{r.timeSamples[3]});
  };
  const auto decayCoef = [](const ProgramRecord& r) { return r.decayCoef[3]; };

  // Milliseconds become samples at 44.1 each, so 250 gives 11025. Negative times stop at 0 for
  // delay and hold but stay negative for an offset. Lags are 44100 divided by a frequency: the
  // maximum is rounded (5512.5 to 5513), the minimum truncated (44.1 to 44). Percentages are
  // divided by 100, cycles per minute by 60, and 90 degrees become pi / 2. Field 11 is read as a
  // track interval, a depth or a phase depending on the module. Inputs at or below 0 get
  // substitutes where a lag, decay or Q could not use them.
  const ConversionCase cases[] = {
      {"delay time", delay, 13, 250.0f, timeSamples, 11025.0, 0.01},
      {"negative delay time", delay, 13, -5.0f, timeSamples, 0.0, 0.0},
      {"negative hold time", [](ProgramRecord& r) { setProc(r, SampleHold); }, 13, -5.0f, timeSamples, 0.0, 0.0},
      {"negative time of an offset", [](ProgramRecord& r) { setProc(r, Offset); }, 13, -5.0f, timeSamples, -220.5,
       1e-3},
      {"track interval clamped at 500 ms", tracker, 11, 800.0f, trackInterval, 22050.0, 0.01},
      {"track interval", tracker, 11, 100.0f, trackInterval, 4410.0, 0.01},
      {"track interval at 0", tracker, 11, 0.0f, trackInterval, 1764.0, 0.01},
      {"track interval negative", tracker, 11, -3.0f, trackInterval, 1764.0, 0.01},
      {"LFO depth", [](ProgramRecord& r) { r.sourceType[3] = lumo::source::DelayLfo; }, 11, 25.0f, startPhase, 0.25,
       1e-7},
      {"start phase", [](ProgramRecord& r) { r.sourceType[3] = lumo::source::Sine; }, 11, 90.0f, startPhase,
       std::numbers::pi / 2.0, 1e-6},
      {"max lag", tracker, 13, 441.0f, maxLag, 100.0, 0.0},
      {"max lag rounds half up", tracker, 13, 8.0f, maxLag, 5513.0, 0.0},
      {"max lag at 0", tracker, 13, 0.0f, maxLag, 44100.0, 0.0},
      {"max lag negative", tracker, 13, -5.0f, maxLag, 44100.0, 0.0},
      {"min lag", tracker, 14, 441.0f, minLag, 100.0, 0.0},
      {"min lag truncated", tracker, 14, 1000.0f, minLag, 44.0, 0.0},
      {"min lag at 0", tracker, 14, 0.0f, minLag, 10.0, 0.0},
      {"min lag negative", tracker, 14, -1.0f, minLag, 110.0, 0.0},
      {"cycles per minute", unit(3), 8, 120.0f, oscFreq, 2.0, 1e-5},
      {"cycles per minute unit", unit(3), 8, 120.0f, appliedUnit, 3.0, 0.0},
      {"hertz", unit(1), 8, 330.0f, oscFreq, 330.0, 0.0},
      {"hertz unit", unit(1), 8, 330.0f, appliedUnit, 1.0, 0.0},
      {"other unit", unit(2), 8, 330.0f, oscFreq, 123.0, 0.0},
      {"other unit leaves applied unit", unit(2), 8, 330.0f, appliedUnit, 7.0, 0.0},
      {"envelope halves in its time", envelope, 13, 10.0f, halving, 0.5, 1e-4},
      {"envelope half-life", envelope, 13, 10.0f, timeSamples, 441.0, 1e-3},
      {"envelope decay at 0", envelope, 13, 0.0f, decayCoef, 0.95f, 0.0},
      {"envelope negative time", envelope, 13, -10.0f, decayCoef, 0.95f, 0.0},
      {"threshold", envelope, 14, 50.0f, threshold, 0.5, 1e-7},
      {"threshold negative", envelope, 14, -10.0f, threshold, 0.0, 0.0},
      {"filter Q", lowpass, 14, 2.5f, filterQ, 2.5, 0.0},
      {"filter Q at 0", lowpass, 14, 0.0f, filterQ, 1.0, 0.0},
      {"filter Q negative", lowpass, 14, -3.0f, filterQ, 1.0, 0.0},
      {"send amount 0", {}, 18, 50.0f, [](const ProgramRecord& r) { return r.modAmount[3][0]; }, 0.5, 1e-7},
      {"send amount 1", {}, 21, -20.0f, [](const ProgramRecord& r) { return r.modAmount[3][1]; }, -0.2, 1e-7},
      {"left gain", {}, 25, 150.0f, [](const ProgramRecord& r) { return r.outGain[3][0]; }, 1.5, 1e-7},
      {"right gain", {}, 26, 30.0f, [](const ProgramRecord& r) { return r.outGain[3][1]; }, 0.3, 1e-7},
      {"left gain leaves right", {}, 25, 150.0f, [](const ProgramRecord& r) { return r.outGain[3][1]; }, 1.0, 0.0},
      {"power exponent", [](ProgramRecord& r) { setProc(r, PowerShaper); }, 13, 3.0f,
       [](const ProgramRecord& r) { return r.exponent[3]; }, 3.0, 0.0},
  };
  for (const auto& c : cases) {
    // Starts each case from a fresh record, so neither markers nor module types carry over.
    plugin.initProgram(record, 2);
    record.sampleRate = 44100;
    // Calling an empty std::function would throw.
    if (c.setup) c.setup(record);
    // Goes straight to one target, so no slider range, curve or scale takes part.
    plugin.applySliderTarget(makeFieldCode(3, c.field), c.x);
    EXPECT_NEAR(c.read(record), c.expected, c.tolerance) << c.what;
  }
}

TEST_F(SliderTest, TimeFieldWritesEveryReading) {
  // One write to the time field fills the time, filter frequency, offset, shape amount and
  // quantizer step together, whatever the module type. A value of 200 gives 8820 samples, 200,
  // 2.0, 2.0 and 200. The quantizer at 0 gets a step of 0.05, while a negative value in a plain
  // module passes through unchanged.
  const struct {
    std::int16_t procType;
    float x;
    float filterFreq;
    float offset;
    float quantStep;
  } cases[] = {
      {lumo::proc::PitchQuantizer, 200.0f, 200.0f, 2.0f, 200.0f},
      {lumo::proc::PitchQuantizer, 0.0f, 0.0f, 0.0f, 0.05f},
      {lumo::proc::PitchTracker, -5.0f, 0.0f, 0.0f, 0.05f},  // a negative tracker value counts as 0 from step 2 on
      {lumo::proc::Thru, -50.0f, -50.0f, -0.5f, -50.0f},
  };
  for (const auto& c : cases) {
    plugin.initProgram(record, 2);
    record.sampleRate = 44100;
    record.procType[5] = c.procType;
    plugin.applySliderTarget(makeFieldCode(5, lumo::FieldTime), c.x);
    // Uses the raw value even for the tracker, whose time is therefore -220.5 samples although its
    // other fields are computed from 0.
    EXPECT_NEAR(record.timeSamples[5], 44.1 * c.x, 1e-3) << c.x;
    EXPECT_EQ(record.filterFreq[5], c.filterFreq) << c.x;
    EXPECT_NEAR(record.addend[5], c.offset, 1e-6) << c.x;
    EXPECT_NEAR(record.shapeAmount[5], c.offset, 1e-6) << c.x;
    EXPECT_EQ(record.quantStep[5], c.quantStep) << c.x;
  }
}

TEST_F(SliderTest, TimeFieldClearsCountdownAndEnvelopeOfItsModuleOnly) {
  lumo::EngineState& state = plugin.engineState();
  for (int m = 0; m < lumo::kModules; ++m) {
    for (int c = 0; c < lumo::kChannels; ++c) {
      // Nonzero everywhere, so any entry cleared by mistake is found.
      state.countdown[m][c] = 7.0f;
      state.envelope[m][c] = 0.25f;
    }
  }
  record.procType[2] = lumo::proc::Delay;
  record.procType[4] = lumo::proc::EnvelopeFollower;
  plugin.applySliderTarget(makeFieldCode(2, lumo::FieldTime), 10.0f);
  plugin.applySliderTarget(makeFieldCode(4, lumo::FieldTime), 10.0f);
  for (int m = 0; m < lumo::kModules; ++m) {
    for (int c = 0; c < lumo::kChannels; ++c) {
      // A new time restarts the countdown in both modules, but only the envelope follower also
      // loses its envelope.
      EXPECT_EQ(state.countdown[m][c], m == 2 || m == 4 ? 0.0f : 7.0f) << m << c;
      EXPECT_EQ(state.envelope[m][c], m == 4 ? 0.0f : 0.25f) << m << c;
    }
  }
}

TEST_F(SliderTest, DelayTimeIsFittedIntoItsLine) {
  record.active[2] = 1;
  record.procType[2] = lumo::proc::Delay;
  // Starts from the size used when there is no delay, so applying the time has to work out the
  // line again and not just trust the old size.
  record.lineFrames = 1;
  plugin.applySliderTarget(makeFieldCode(2, lumo::FieldTime), 2000.0f);
  EXPECT_EQ(record.lineFrames, 65536);
  // 2000 ms would be 88200 samples, more than the 65536 frames a single delay gets. The time is
  // cut to the line less one block.
  EXPECT_EQ(record.timeSamples[2], 65536.0f - plugin.getBlockSize());
}

TEST_F(SliderTest, CodesNamingNoFieldWriteNothing) {
  record.procType[3] = lumo::proc::Delay;
  // Comparing the whole record byte by byte catches a stray write to any field, including those of
  // other modules.
  std::uint8_t before[sizeof record];
  std::memcpy(before, &record, sizeof record);
  // Covers modules past the end (8 and 9), negative modules (-22 gives -1, -100 gives -3), field
  // numbers without a meaning (9 and 29) and code 3, whose module is 0 but whose field is -5.
  for (FieldCode code : {makeFieldCode(8, lumo::FieldGainLeft), makeFieldCode(9, lumo::FieldTime), FieldCode{-22},
                         FieldCode{-100}, makeFieldCode(3, 9), makeFieldCode(3, 29), FieldCode{3}}) {
    plugin.applySliderTarget(code, 55.0f);
    EXPECT_EQ(std::memcmp(before, &record, sizeof record), 0) << code;
  }
}

TEST_F(SliderTest, PendingValuesReachTargetsAtTheNextApply) {
  defineSlider(0, 0.0f, 100.0f, 0.0f, {makeFieldCode(2, lumo::FieldGainLeft), makeFieldCode(2, lumo::FieldGainRight)});
  // The slider value of 30 is multiplied by the scale before conversion, so the second gain is 30
  // * 2 / 100 = 0.6.
  record.targetScale[0][1] = 2.0f;
  record.sliderTarget[0][2] = 0;
  record.sliderTarget[0][3] = makeFieldCode(5, lumo::FieldGainLeft);  // after the end of the list
  plugin.setParameter(0, 0.3f);
  EXPECT_EQ(record.outGain[2][0], 1.0f) << "fields change only when pending values are applied";
  plugin.applyPendingSliders();
  EXPECT_NEAR(record.outGain[2][0], 0.3f, 1e-6);
  EXPECT_NEAR(record.outGain[2][1], 0.6f, 1e-6);
  EXPECT_EQ(record.outGain[5][0], 1.0f);

  // A planted value that a second, unwanted application would overwrite with 0.3.
  record.outGain[2][0] = 9.0f;
  plugin.applyPendingSliders();
  EXPECT_EQ(record.outGain[2][0], 9.0f) << "the pending flag stays cleared";
}

TEST_F(SliderTest, LaterSliderWinsASharedTarget) {
  const FieldCode shared = makeFieldCode(6, lumo::FieldSendAmount0);
  defineSlider(1, 0.0f, 100.0f, 0.0f, {shared});
  defineSlider(4, 0.0f, 100.0f, 0.0f, {shared});
  // Pending sliders are applied in index order, so slider 4 wins over slider 1 whichever the host
  // moved first.
  for (bool higherFirst : {false, true}) {
    if (higherFirst) {
      plugin.setParameter(4, 0.8f);
      plugin.setParameter(1, 0.2f);
    } else {
      plugin.setParameter(1, 0.2f);
      plugin.setParameter(4, 0.8f);
    }
    plugin.applyPendingSliders();
    EXPECT_NEAR(record.modAmount[6][0], 0.8f, 1e-6) << higherFirst;
  }
}

TEST_F(SliderTest, OnlyTheLastValueOfABlockIsApplied) {
  defineSlider(3, 0.0f, 100.0f, 0.0f, {makeFieldCode(1, lumo::FieldSendAmount1)});
  plugin.setParameter(3, 0.9f);
  plugin.setParameter(3, 0.4f);
  plugin.applyPendingSliders();
  // The second call replaced the stored 90 with 40, and nothing is queued per call.
  EXPECT_NEAR(record.modAmount[1][1], 0.4f, 1e-6);
}

TEST_F(SliderTest, RangeEditsRefuseTurnOverAndPullTheValueIn) {
  const FieldCode target = makeFieldCode(0, lumo::FieldGainLeft);
  // A limit may meet the other one but not cross it, and NaN is refused. An accepted change pulls
  // the value into the range and marks it pending, even when the value itself stays at 50. Setting
  // a limit to what it already is succeeds without marking anything.
  const struct {
    const char* what;
    bool square;
    bool editMax;
    float v;
    bool accepted;
    float min;
    float max;
    float value;
    bool pending;
  } cases[] = {
      {"min above max", false, false, 101.0f, false, 10.0f, 100.0f, 50.0f, false},
      {"min unchanged", false, false, 10.0f, true, 10.0f, 100.0f, 50.0f, false},
      {"min lowered", false, false, -100.0f, true, -100.0f, 100.0f, 50.0f, true},
      {"min raised past value", false, false, 60.0f, true, 60.0f, 100.0f, 60.0f, true},
      {"min raised past value, square", true, false, 60.0f, true, 60.0f, 100.0f, 60.0f, true},
      {"min up to max", false, false, 100.0f, true, 100.0f, 100.0f, 100.0f, true},
      {"min not a number", false, false, kNaN, false, 10.0f, 100.0f, 50.0f, false},
      {"max below min", false, true, 9.0f, false, 10.0f, 100.0f, 50.0f, false},
      {"max unchanged", false, true, 100.0f, true, 10.0f, 100.0f, 50.0f, false},
      {"max raised", false, true, 210.0f, true, 10.0f, 210.0f, 50.0f, true},
      {"max lowered past value", false, true, 40.0f, true, 10.0f, 40.0f, 40.0f, true},
      {"max not a number", false, true, kNaN, false, 10.0f, 100.0f, 50.0f, false},
  };
  for (const auto& c : cases) {
    if (c.square) {
      // The square target comes first to set the curve; the gain after it makes the applied value
      // readable.
      defineSlider(0, 10.0f, 100.0f, 50.0f, {kSquareTarget, target});
    } else {
      defineSlider(0, 10.0f, 100.0f, 50.0f, {target});
    }
    // A gain of 7 matches none of the expected results, so it survives only if nothing was
    // pending.
    record.outGain[0][0] = 7.0f;
    const bool accepted = c.editMax ? plugin.setSliderMax(0, c.v) : plugin.setSliderMin(0, c.v);
    EXPECT_EQ(accepted, c.accepted) << c.what;
    EXPECT_EQ(record.sliderMin[0], c.min) << c.what;
    EXPECT_EQ(record.sliderMax[0], c.max) << c.what;
    EXPECT_NEAR(record.sliderValue[0], c.value, 1e-4) << c.what;
    plugin.applyPendingSliders();
    if (c.pending) {
      EXPECT_NEAR(record.outGain[0][0], c.value * 0.01, 1e-6) << c.what;
    } else {
      EXPECT_EQ(record.outGain[0][0], 7.0f) << c.what;
    }
  }
}

TEST_F(SliderTest, RandomizeTouchesOnlySlidersThatDriveMoreThanGains) {
  // Values outside the range can only come back from the random draw as values inside it.
  defineSlider(0, 0.0f, 100.0f, 150.0f, {kLinearTarget, makeFieldCode(1, lumo::FieldTime)});
  defineSlider(1, 0.0f, 100.0f, 150.0f,
               {makeFieldCode(2, lumo::FieldGainLeft), makeFieldCode(2, lumo::FieldGainRight)});
  defineSlider(2, 0.0f, 100.0f, 150.0f, {});
  defineSlider(3, 0.0f, 100.0f, 150.0f, {kCubicTarget});

  plugin.randomizeSliders();
  for (int s : {0, 3}) {
    EXPECT_GE(record.sliderValue[s], 0.0f) << s;
    EXPECT_LE(record.sliderValue[s], 100.0f) << s;
  }
  EXPECT_EQ(record.sliderValue[1], 150.0f);
  EXPECT_EQ(record.sliderValue[2], 150.0f);

  const float randomised = record.sliderValue[0];
  // Exchanges the current value with the one saved by the random draw. The saved value is a host
  // value, so the 150 was clamped to 1 and returns as 100.
  plugin.swapRandomSliders();
  EXPECT_EQ(record.sliderValue[0], 100.0f) << "the saved host value of an over-range slider is 1";
  EXPECT_EQ(record.sliderValue[1], 150.0f);
  EXPECT_EQ(record.sliderValue[2], 150.0f);
  plugin.swapRandomSliders();
  // The way through host values and back costs a little precision, hence the tolerance.
  EXPECT_NEAR(record.sliderValue[0], randomised, 1e-4) << "a second swap brings the random value back";
}

TEST_F(SliderTest, RandomizeClearsTheFlagOfASliderNoLongerEligible) {
  defineSlider(0, 0.0f, 100.0f, 150.0f, {kLinearTarget, kCubicTarget});
  plugin.randomizeSliders();
  // Leaves a gain as the only target, so the slider drops out although the first draw had marked
  // it.
  defineSlider(0, 0.0f, 100.0f, 150.0f, {kLinearTarget});
  // Must drop that mark. Otherwise the swap would still move the slider, and the value would not
  // stay at 150.
  plugin.randomizeSliders();
  plugin.swapRandomSliders();
  EXPECT_EQ(record.sliderValue[0], 150.0f);
}

TEST(SliderEditorTest, EditorHearsEveryValidChangeClamped) {
  lumo::test::resetDoubles();
  const std::unique_ptr<lumo::MachinePlugin> plugin = lumo::test::makePlugin();
  ProgramRecord& record = plugin->currentProgram();
  plugin->initProgram(record, 2);
  record.sliderTarget[1][0] = kLinearTarget;
  // Forgets notices from the setup, because the list is compared whole, including its length and
  // order.
  lumo::test::editorCalls().parameters.clear();

  plugin->setParameter(1, 1.7f);   // active
  plugin->setParameter(2, -0.5f);  // inactive
  plugin->setParameter(3, kNaN);   // inactive
  plugin->setParameter(6, 0.5f);   // no such slider
  // Inactive sliders are reported as well, with the clamped value; NaN arrives as 0. Index 6 names
  // no slider and leaves no entry.
  const std::vector<std::pair<std::int32_t, float>> expected = {{1, 1.0f}, {2, 0.0f}, {3, 0.0f}};
  EXPECT_EQ(lumo::test::editorCalls().parameters, expected);
}

}  // namespace
