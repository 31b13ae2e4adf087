// The six sliders: host values through each slider's curve, names and labels for the host, and the conversion of
// slider values into the module fields they drive.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/numeric.h"
#include "host/field_code.h"
#include "host/machine_core.h"
#include "host/shared_fields.h"

namespace lumo {

namespace {

constexpr float kPerMinute = 0.016666668f;
constexpr float kPerMille = 0.001f;
constexpr float kDefaultTrackSeconds = 0.04f;
constexpr float kPercent = 0.01f;
constexpr float kDegree = 0.017453292f;
constexpr float kEnvelopeDecayAtZero = 0.95f;
constexpr float kQuantStepAtZero = 0.05f;
// One over 32767, the largest number the generator returns, so a draw spans 0 to 1 with both ends
// included.
constexpr float kRandomScale = 0.000030518509f;
constexpr float kMaxTrackMilliseconds = 500.0f;

bool isSliderIndex(std::int32_t index) {
  return index >= 0 && index < kSliders;
}

float scaled(float x, float factor) {
  return static_cast<float>(static_cast<double>(x) * factor);
}

// Splits a slider name field (32 bytes, terminated or not) at its last space; name and label each take up to 33
// bytes. Without a space after the first character the whole text is the name and the label is one space.
void splitSliderName(const char* field, char* name, char* label) {
  char text[kSliderNameSize];
  std::memcpy(text, field, kSliderNameSize);
  const char* end = static_cast<const char*>(std::memchr(text, 0, kSliderNameSize));
  const int length = end != nullptr ? static_cast<int>(end - text) : static_cast<int>(kSliderNameSize);
  // Searches backwards: in "Cutoff Hz" the space is at 6, which gives the name "Cutoff" and the
  // label "Hz". A space at position 0 does not count, as the name would be empty. Empty text
  // starts at -1 and takes the same branch.
  int space = length - 1;
  while (space >= 1 && text[space] != ' ') --space;
  if (space < 1) {
    std::memcpy(name, text, length);
    name[length] = 0;
    std::strcpy(label, " ");
    return;
  }
  std::memcpy(name, text, space);
  name[space] = 0;
  std::memcpy(label, text + space + 1, length - space - 1);
  label[length - space - 1] = 0;
}

// The operations below read the current record once each, so that a program change on another thread meanwhile
// leaves every one of them working on a single program, the old one or the new.
bool activeIn(const ProgramRecord& record, std::int32_t index) {
  // The index test comes first because it guards the array access. Only the first target is looked
  // at, since a zero ends the list.
  return isSliderIndex(index) && loadRelaxed(record.sliderTarget[index][0]) != 0;
}

// Maps 0..1 onto the slider's range, with the curves giving finer control near the minimum. For 20
// to 20000 at 0.5, the cubic curve gives 20 + 19980 * 0.125 = 2517.5, where the linear one gives
// 10010.
float toSlider(const ProgramRecord& record, std::int32_t index, std::int32_t curve, float x) {
  const double min = loadRelaxed(record.sliderMin[index]);
  const double range = loadRelaxed(record.sliderMax[index]) - min;
  const double h = x;
  switch (curve) {
    case CurveCubic:
      return static_cast<float>(min + range * (h * h * h));
    case CurveSquare:
      return static_cast<float>(min + range * (h * h));
    default:
      return static_cast<float>(min + range * h);
  }
}

// The host must always get a number on 0..1. An empty range (min == max) and a curve that gives no number (a value
// below the minimum of a cubic slider, NaN anywhere) answer 0; results outside 0..1 are clamped. A square slider
// whose maximum lies below its minimum uses the size of its range, so it inverts toSlider like the other curves.
float toHost(const ProgramRecord& record, std::int32_t index, std::int32_t curve, float v) {
  const double min = loadRelaxed(record.sliderMin[index]);
  const double range = loadRelaxed(record.sliderMax[index]) - min;
  if (range == 0.0) return 0.0f;
  const double offset = static_cast<double>(v) - min;
  double x;
  switch (curve) {
    case CurveCubic:
      x = std::pow(offset / range, 1.0 / 3.0);
      break;
    case CurveSquare:
      // For a range from 10 down to 0 and v = 7.5, offset is -2.5 and range is -10, so x is the
      // root of 0.25, which is 0.5. toSlider leads back from there: 10 - 10 * 0.25 = 7.5.
      x = std::sqrt(std::fabs(offset) / std::fabs(range));
      break;
    default:
      x = offset / range;
      break;
  }
  // Written as a negation so that NaN, for which comparisons are false, also ends here.
  if (!(x > 0.0)) return 0.0f;
  return x < 1.0 ? static_cast<float>(x) : 1.0f;
}

}  // namespace

bool MachineCore::isSliderActive(std::int32_t index) const {
  return activeIn(*currentRecord(), index);
}

std::int32_t MachineCore::curveType(std::int32_t index) const {
  return isSliderIndex(index) ? sliderCurve[index].load(std::memory_order_relaxed) : CurveLinear;
}

float MachineCore::hostToSlider(std::int32_t index, float x) const {
  if (!isSliderIndex(index)) return x;
  return toSlider(*currentRecord(), index, curveType(index), x);
}

float MachineCore::sliderToHost(std::int32_t index, float v) const {
  if (!isSliderIndex(index)) return v;
  return toHost(*currentRecord(), index, curveType(index), v);
}

// Stores the slider value and marks it pending; the module fields follow when applyPendingSliders
// runs. An inactive slider stores nothing, but the editor is still told the clamped value.
void MachineCore::setParameter(std::int32_t index, float value) {
  if (!isSliderIndex(index)) return;
  // Out-of-range values are clamped. The negated test in the second branch also turns NaN into 0.
  if (value > 1.0f) {
    value = 1.0f;
  } else if (!(value >= 0.0f)) {
    value = 0.0f;
  }
  ProgramRecord& record = *currentRecord();
  if (activeIn(record, index)) {
    storeRelaxed(record.sliderValue[index], toSlider(record, index, curveType(index), value));
    // The bit is set after the value is stored, with release order, so the acquiring exchange in
    // applyPendingSliders finds the new value. fetch_or keeps the bits of other sliders moved at
    // the same time; slider 3 sets bit value 8.
    pendingSliders.fetch_or(static_cast<std::uint8_t>(1u << index), std::memory_order_release);
  }
  if (EditorLink* editor = editorLink()) editor->setParameter(index, value);
}

// For changes that start in the plug-in. The value is stored before the host is told, so a host
// that reads the parameter back finds the new one.
void MachineCore::setParameterAutomated(std::int32_t index, float value) {
  setParameter(index, value);
  host.automate(index, value);
}

float MachineCore::getParameter(std::int32_t index) const {
  const ProgramRecord& record = *currentRecord();
  if (!activeIn(record, index)) return 0.0f;
  return toHost(record, index, curveType(index), loadRelaxed(record.sliderValue[index]));
}

void MachineCore::getParameterDisplay(std::int32_t index, char* text) const {
  const ProgramRecord& record = *currentRecord();
  if (!activeIn(record, index)) {
    std::strcpy(text, " ");
    return;
  }
  // Shows the value in the slider's own range, not the host's 0..1.
  std::snprintf(text, kMaxTextAnswer, "%.2f", static_cast<double>(loadRelaxed(record.sliderValue[index])));
}

void MachineCore::getParameterName(std::int32_t index, char* text) const {
  const ProgramRecord& record = *currentRecord();
  if (!activeIn(record, index)) {
    std::strcpy(text, "---");
    return;
  }
  char label[kSliderNameSize + 1];
  // Needs room for kSliderNameSize + 1 bytes in text. Name and label share one field, so the label
  // half is split off and dropped here; getParameterLabel does the reverse.
  splitSliderName(record.sliderName[index], text, label);
}

void MachineCore::getParameterLabel(std::int32_t index, char* label) const {
  const ProgramRecord& record = *currentRecord();
  if (!activeIn(record, index)) {
    label[0] = 0;
    return;
  }
  char name[kSliderNameSize + 1];
  splitSliderName(record.sliderName[index], name, label);
}

void MachineCore::applyPendingSliders() {
  // Read before it is exchanged, as most blocks move no slider. Cleared before the values are read, so a move that
  // lands meanwhile stays pending for the next block.
  if (pendingSliders.load(std::memory_order_relaxed) == 0) return;
  const unsigned pending = pendingSliders.exchange(0, std::memory_order_acquire);
  if (pending == 0) return;
  slidersApplied.store(true, std::memory_order_relaxed);
  ProgramRecord& record = *currentRecord();
  for (std::int32_t s = 0; s < kSliders; ++s) {
    if ((pending & (1u << s)) == 0) continue;
    // Read once, so all targets of the slider work from the same value even if it moves meanwhile.
    const float value = loadRelaxed(record.sliderValue[s]);
    for (std::int32_t t = 0; t < kTargetsPerSlider; ++t) {
      const FieldCode code = record.sliderTarget[s][t];
      if (code == 0) break;
      applySliderTarget(code, scaled(value, record.targetScale[s][t]));
    }
  }
}

// Converts x from the unit shown on the slider to the one the module field holds. What a field
// means depends on the module's type, so the same field number can write different members. A code
// with an invalid module index is ignored.
void MachineCore::applySliderTarget(std::int16_t code, float x) {
  const std::int32_t m = fieldModule(code);
  if (!isModuleIndex(m)) return;
  ProgramRecord& r = *currentRecord();
  const double sr = r.sampleRate;
  switch (fieldNumber(code)) {
    case FieldFrequency:
      // Unit 1 takes the value as it is; unit 3 is per minute, so 120 is stored as 2. With other
      // units the slider changes nothing.
      if (r.freqUnit[m] == 1) {
        r.appliedFreqUnit[m] = 1;
        r.oscFreq[m] = x;
      } else if (r.freqUnit[m] == 3) {
        r.appliedFreqUnit[m] = 3;
        r.oscFreq[m] = scaled(x, kPerMinute);
      }
      break;
    case FieldPhase:
      if (r.procType[m] == proc::PitchTracker) {
        // The interval is in milliseconds, at most 500: 10 ms at 44100 Hz is 441 samples. Zero,
        // negative values and NaN fall back to 0.04 seconds, 1764 samples at that rate.
        const double ms = x > kMaxTrackMilliseconds ? kMaxTrackMilliseconds : x;
        r.trackInterval[m] = static_cast<float>(ms > 0.0 ? sr * ms * kPerMille : sr * kDefaultTrackSeconds);
      } else if (r.sourceType[m] == source::DelayLfo) {
        r.startPhase[m] = scaled(x, kPercent);
      } else {
        r.startPhase[m] = scaled(x, kDegree);
      }
      break;
    case FieldTime: {
      const std::int16_t type = r.procType[m];
      // Milliseconds to samples. Only the three types named below have negative times raised to 0;
      // others keep the sign.
      double time = sr * x * kPerMille;
      if (time < 0.0 && (type == proc::EnvelopeFollower || type == proc::Delay || type == proc::SampleHold)) {
        time = 0.0;
      }
      r.timeSamples[m] = static_cast<float>(time);
      if (type == proc::EnvelopeFollower) {
        if (state) state->envelope[m][0] = state->envelope[m][1] = 0.0f;
        const float samples = r.timeSamples[m];
        // The coefficient halves the envelope over the given number of samples: for 441 it is
        // 0.5^(1/441), about 0.9984. Zero samples would divide by zero, so a fixed coefficient
        // stands in.
        r.decayCoef[m] = samples == 0.0f ? kEnvelopeDecayAtZero
                                         : static_cast<float>(std::pow(0.5, 1.0 / static_cast<double>(samples)));
      } else if (type == proc::PitchTracker) {
        // Here x is a frequency, and the lowest one sets the longest lag. Zero and below give a
        // lag of one second. Adding 0.5 rounds to the nearest sample: 57 Hz at 44100 Hz is 773.68,
        // stored as 774.
        if (x < 0.0f) x = 0.0f;
        if (x == 0.0f) {
          r.maxLag[m] = r.sampleRate;
        } else if (x > 0.0f) {
          r.maxLag[m] = truncToInt32(sr / x + 0.5);
        }
      } else if (type == proc::PowerShaper) {
        r.exponent[m] = x;
      } else if (type == proc::Delay) {
        // Comes after timeSamples is stored, so the memory is sized from a record that already
        // holds the new time.
        sizeDelayMemory();
      }
      // These fields are written whatever the module's type. A step of 0 is replaced by 0.05, so
      // quantStep is not left at zero.
      r.filterFreq[m] = x;
      r.addend[m] = r.shapeAmount[m] = scaled(x, kPercent);
      r.quantStep[m] = x == 0.0f ? kQuantStepAtZero : x;
      if (state) state->countdown[m][0] = state->countdown[m][1] = 0.0f;
      break;
    }
    case FieldQ:
      if (r.procType[m] == proc::EnvelopeFollower) {
        r.threshold[m] = x < 0.0f ? 0.0f : scaled(x, kPercent);
      } else if (r.procType[m] == proc::PitchTracker) {
        // The counterpart of maxLag: the highest frequency sets the shortest lag, cut down to
        // whole samples. At 44100 Hz, 1000 Hz gives 44. Zero gives 10 samples, and a negative
        // value counts as 400 Hz, which is 110.
        if (x > 0.0f) {
          r.minLag[m] = truncToInt32(sr / x);
        } else if (x == 0.0f) {
          r.minLag[m] = 10;
        } else if (x < 0.0f) {
          r.minLag[m] = truncToInt32(sr / 400.0);
        }
      } else {
        // Zero, negative values and NaN become 1, so filterQ is above zero after this line.
        r.filterQ[m] = x > 0.0f ? x : 1.0f;
      }
      break;
    case FieldSendAmount0:
      // The send amounts and gains are percentages: 50 is stored as 0.5.
      r.modAmount[m][0] = scaled(x, kPercent);
      break;
    case FieldSendAmount1:
      r.modAmount[m][1] = scaled(x, kPercent);
      break;
    case FieldGainLeft:
      r.outGain[m][0] = scaled(x, kPercent);
      break;
    case FieldGainRight:
      r.outGain[m][1] = scaled(x, kPercent);
      break;
    default:
      break;
  }
}

bool MachineCore::setSliderMin(std::int32_t index, float v) {
  if (!isSliderIndex(index)) return false;
  ProgramRecord& record = *currentRecord();
  float& min = record.sliderMin[index];
  // A non-number would leave the slider without a range; it is refused like a range that turns over.
  if (!(v <= loadRelaxed(record.sliderMax[index]))) return false;
  // An unchanged minimum succeeds without a message to the host.
  if (v == loadRelaxed(min)) return true;
  storeRelaxed(min, v);
  float& value = record.sliderValue[index];
  // The value must lie in the new range before its host position is worked out. With 0 to 100 and
  // a value of 20, a minimum of 40 lifts the value to 40, at host position 0.
  if (loadRelaxed(value) < v) storeRelaxed(value, v);
  // Even a value that stays put gets a new host position: 50 on a linear slider moves from 0.5 to
  // about 0.333 when the range 0 to 100 becomes 25 to 100.
  setParameterAutomated(index, toHost(record, index, curveType(index), loadRelaxed(value)));
  return true;
}

bool MachineCore::setSliderMax(std::int32_t index, float v) {
  if (!isSliderIndex(index)) return false;
  ProgramRecord& record = *currentRecord();
  float& max = record.sliderMax[index];
  // Refuses NaN too. A maximum equal to the minimum is accepted; toHost answers 0 for such an
  // empty range.
  if (!(v >= loadRelaxed(record.sliderMin[index]))) return false;
  if (v == loadRelaxed(max)) return true;
  storeRelaxed(max, v);
  float& value = record.sliderValue[index];
  // With 0 to 100 and a value of 80, a maximum of 50 lowers the value to 50, at host position 1.
  if (loadRelaxed(value) > v) storeRelaxed(value, v);
  setParameterAutomated(index, toHost(record, index, curveType(index), loadRelaxed(value)));
  return true;
}

void MachineCore::randomizeSliders() {
  const ProgramRecord& record = *currentRecord();
  for (std::int32_t s = 0; s < kSliders; ++s) {
    bool eligible = false;
    for (std::int32_t t = 0; t < kTargetsPerSlider; ++t) {
      const FieldCode code = record.sliderTarget[s][t];
      if (code == 0) break;
      const std::int32_t field = fieldNumber(code);
      // One target other than an output gain is enough. Sliders that drive only output gains, or
      // nothing, keep their value.
      if (field != FieldGainLeft && field != FieldGainRight) {
        eligible = true;
        break;
      }
    }
    if (eligible) {
      // Saved as a host position, and before the draw overwrites it.
      savedSliderValue[s].store(getParameter(s), std::memory_order_relaxed);
      setParameterAutomated(s, scaled(static_cast<float>(random.next()), kRandomScale));
    }
    // Also cleared for sliders left out, so swapRandomSliders passes over them.
    sliderRandom[s].store(eligible ? 1 : 0, std::memory_order_relaxed);
  }
}

// Exchanges the saved and the present positions, so a second call undoes the first: saved 0.3 and
// present 0.8 become saved 0.8 and present 0.3. The present one is stored before
// setParameterAutomated replaces it.
void MachineCore::swapRandomSliders() {
  for (std::int32_t s = 0; s < kSliders; ++s) {
    if (sliderRandom[s].load(std::memory_order_relaxed) == 0) continue;
    const float saved = savedSliderValue[s].load(std::memory_order_relaxed);
    savedSliderValue[s].store(getParameter(s), std::memory_order_relaxed);
    setParameterAutomated(s, saved);
  }
}

// Only the first target decides the curve; further targets follow it. The result depends on the
// current record, so it must be worked out again after a program change, as prepareProgram does.
void MachineCore::updateSliderCurves() {
  const ProgramRecord& r = *currentRecord();
  for (std::int32_t s = 0; s < kSliders; ++s) {
    std::int32_t curve = CurveLinear;
    const FieldCode code = r.sliderTarget[s][0];
    const std::int32_t m = fieldModule(code);
    if (code != 0 && isModuleIndex(m)) {
      const std::int32_t field = fieldNumber(code);
      if (field == FieldFrequency) {
        if (r.freqUnit[m] == 1) {
          // A wide frequency range gets the steeper curve: 0 to 1000 is cubic and gives 125 at the
          // middle, while 0 to 10 is square and gives 2.5.
          curve = r.sliderMax[s] >= 30.0f ? CurveCubic : CurveSquare;
        } else if (r.freqUnit[m] == 3) {
          curve = CurveSquare;
        }
      } else if (field == FieldTime) {
        const std::int16_t type = r.procType[m];
        // For these types the time field carries a frequency, which applySliderTarget turns into
        // maxLag or filterFreq. Other types stay linear.
        if (type == proc::PitchTracker || type == proc::Lowpass || type == proc::Highpass || type == proc::Bandpass) {
          curve = CurveCubic;
        }
      }
    }
    sliderCurve[s].store(curve, std::memory_order_relaxed);
  }
}

}  // namespace lumo
