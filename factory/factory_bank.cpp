/*
 * Expands a compile-time table of effect programs into complete ProgramRecord entries. The table
 * is sparse: a row names only the modules, settings and sliders that a program uses, and the
 * default member values stand in for the rest. buildFactoryBank walks the table in order and hands
 * each row to writeProgram, which clears the record, writes its header and texts, lays down
 * eight-field-style defaults for switched-off modules, then overwrites the modules that have a row
 * and fills in the sliders. The table's text lengths are checked while compiling, so the copying
 * at run time does no checks of its own.
 */
#include "factory/factory_bank.h"

#include <cstring>
#include <string_view>

namespace lumo {
namespace {

constexpr std::int16_t kFactoryChannelFlags = 0x302;
// The sample counts in the table belong to this rate: 8820 samples is 200 ms and 661.5 samples is
// 15 ms. Changing the rate here without recomputing those counts would make the records contradict
// themselves.
constexpr std::int32_t kFactorySampleRate = 44100;
constexpr const char* kCollectionTag = "Lumo";

// Module settings in the record's own units. The defaults are the values of a fresh module; a row names only what its
// source and processor use.
struct Settings {
  // Used by the Delay, EnvelopeFollower and SampleHold rows. Fractions are kept, not rounded:
  // Flange1 stores 66.15, which is exactly 1.5 ms at 44100 Hz.
  float timeSamples = 0.0f;
  // Both envelope follower rows store 0.9994762 beside a time of 1323 samples. That number raised
  // to the 1323rd power is about 0.5, so a level multiplied by it once per sample would halve over
  // that time. Changing one of the two without the other breaks this relation.
  float decayCoef = 0.98f;
  float threshold = 0.0f;
  float filterFreq = 40.0f;
  float filterQ = 1.0f;
  // Cycles per second even where the slider shows another unit: bpm Pan stands at 100 bpm and
  // stores 100 / 60 = 1.666667 with freqUnit 3. Negative values occur too; the pitch shifting
  // program runs its oscillators at -2.
  float oscFreq = 440.0f;
  std::int16_t freqUnit = 1;  // written only for oscillator sources
  // In radians. BackwardsFragment5 starts its two saws at 0 and 3.141593 and its two sines at
  // 1.570796 and 4.712389. Each pair is half a turn apart, which lets one delay path fade in while
  // the other fades out, so these four values must be changed together.
  float startPhase = 0.0f;
  // Named only by the PowerShaper rows, which range from -10 in Stutter to 1.4 in Triggered
  // Wah+Dist. Other modules store the default of 40.
  float exponent = 40.0f;
  // Lags are periods in samples, so the shortest lag belongs to the highest pitch. The pitch
  // tracking program has its sliders at 300 and 160 Hz: 44100 / 300 = 147 becomes minLag, and
  // 44100 / 160 = 275.6 is stored as a maxLag of 276.
  std::int32_t minLag = 40;
  std::int32_t maxLag = 200;
  float trackInterval = 1764.0f;  // 40 ms at 44100 Hz
};

// A slot whose dest is send::None sends nothing; the record keeps the fresh target and amount there.
struct Send {
  // Index of the receiving module. It may be an earlier module or the sender itself, and that is
  // how the feedback programs are built: Sitar Drone's module 1 sends its audio back to module 1,
  // and RoboTalk's modules 0 and 1 send to each other.
  std::int16_t target;
  std::int16_t dest;
  // Not confined to the range 0 to 1. RezavOva 3 feeds back with -0.75 and Sitar Drone with 1.98,
  // so the sign and values above 1 must survive a change to this table.
  float amount;
};

// The gain is stored even when the output is off, so a silent output still carries a gain of 1 in
// the record.
struct Output {
  bool on = false;
  float gain = 1.0f;
};

struct Outputs {
  Output left;
  Output right;
};

// Only the dest matters here. For such a slot writeModule ignores the target of 0 and stores the
// number of the next module instead.
constexpr Send kNoSend{0, send::None, 1.0f};
constexpr Outputs kNoOutputs{};
// The gains keep their signs. Echo/Feedback2 uses both(1.2f, -1.2f) to give the right side of its
// bandpass the opposite polarity to the left.
constexpr Outputs both(float left, float right) {
  return {{true, left}, {true, right}};
}
constexpr Outputs both(float gain) {
  return both(gain, gain);
}
// The side left out takes the defaults of Output, which are off with a gain of 1. Kestrel Echo
// uses this and its counterpart to send each of its two echo lines to one side only.
constexpr Outputs leftOnly(float gain) {
  return {{true, gain}, {}};
}
constexpr Outputs rightOnly(float gain) {
  return {{}, {true, gain}};
}

// Table rows fill these fields by position, so their order is part of the table's format: a field
// inserted in the middle would shift the values of the existing rows. Fields left off the end of a
// row take the defaults given here, which is why a new field is best added last.
struct ModuleSpec {
  // The index picks the module, not the row's place in the list. Echo/Feedback2 has rows for 0, 1,
  // 2 and 4, so its fourth row describes module 4 and module 3 stays off.
  std::int16_t index = -1;  // -1: unused row; a module without a row is off
  // The table rows name their own source and processor. These two defaults matter for kModuleOff,
  // which takes its left input and Thru from here, so changing them changes each switched-off
  // module in the bank.
  std::int16_t source = source::InputLeft;
  std::int16_t processor = proc::Thru;
  // Rows name settings with designated initialisers, which C++ accepts only in the order of
  // declaration. Reordering the fields of Settings can therefore stop the table from compiling.
  Settings settings = {};
  Send slot0 = kNoSend;
  Send slot1 = kNoSend;
  Outputs outputs = kNoOutputs;
  // Set to 1 on modules 2 and 6 of BackwardsFragment5 and Pitch +/-100 cents, which receive an
  // AmpUnipolar send. Module 1 of 60's Tremolo receives one as well but stores 0, so the value
  // cannot be worked out from that send alone and has to be spelled out.
  std::int16_t ampPending = 0;  // stored running state, nonzero in two programs
};

// One destination of a slider. Code 0 means no destination and ends the list, so the entries that
// a row leaves out need no separate count.
struct Target {
  std::int16_t code = 0;
  // Lets one slider move several settings in fixed proportion. In Dual WaveVerb the delay slider
  // stands at 23 ms, or 1014.3 samples, and its scale of 1.347826 is the ratio 1367.1 / 1014.3
  // between two of the program's delays. A scale of -1 moves a setting in the opposite direction.
  float scale = 1.0f;
};

// Filled by position like ModuleSpec, with the same rule for the order of fields. A slider that
// the table leaves out ends up with an empty name, zero for its range and value, and no targets.
struct SliderSpec {
  std::int16_t index = -1;  // -1: unused row; a slider without a row drives nothing
  const char* name = "";
  float min = 0.0f;
  float max = 0.0f;
  // In the unit the slider shows, not the one the module stores: a delay slider at 200 ms goes
  // with 8820 samples, and a volume of 200 goes with a gain of 2. Nothing here derives one from
  // the other, so an edited program needs both changed. A few pairs differ slightly, as in Swept
  // Bandpass, where the slider holds 40.04 and the module 40.
  float value = 0.0f;
  // Multi-Delay Bell and VelvetChimes list 16 targets on one slider, so the array cannot be made
  // shorter than that. A list that fills the array has no code 0 to end it, and the loop in
  // writeProgram has to stop on the count as well.
  Target targets[kTargetsPerSlider];
};

struct ProgramSpec {
  // Has no default, unlike the slider's name. A table with fewer rows than kPrograms leaves a null
  // pointer here; its length cannot be taken during compilation, so the build stops instead of
  // producing a nameless program.
  const char* name;
  const char* description;
  SliderSpec sliders[kSliders];
  ModuleSpec modules[kModules];
};

// clang-format off
constexpr ProgramSpec kLumoCollection[kPrograms] = {
    {"BackwardsFragment5",
     "Backwards Fragmenter, deglitched using sine-wave crossfades. To preserve pitch, DelayModDepth * Delay Time = "
     "1/LFO Rate.",
     {{0, "LFO Mod Rate hz", 0, 10, 5, {{16}, {136}, {106}, {226}}},
      {1, "DelayMod Depth", 0, 200, 100, {{26}, {146}}},
      {2, "Delay Time ms", 0, 500, 200, {{51}, {171}}},
      {3, "Output Volume", 0, 300, 200, {{93}, {94}, {213}, {214}}}},
     {{0, source::Saw, proc::Thru, {.oscFreq = 5}, {1, send::DelayTime, 1}, kNoSend, kNoOutputs},
      {1, source::InputStereo, proc::Delay, {.timeSamples = 8820}, {2, send::Audio, 1}, kNoSend, kNoOutputs},
      {2, source::None, proc::Thru, {}, kNoSend, kNoSend, both(2), 1},
      {3, source::Sine, proc::Thru, {.oscFreq = 5, .startPhase = 1.570796f}, {2, send::AmpUnipolar, 1}, kNoSend,
       kNoOutputs},
      {4, source::Saw, proc::Thru, {.oscFreq = 5, .startPhase = 3.141593f}, {5, send::DelayTime, 1}, kNoSend,
       kNoOutputs},
      {5, source::InputStereo, proc::Delay, {.timeSamples = 8820}, {6, send::Audio, 1}, kNoSend, kNoOutputs},
      {6, source::None, proc::Thru, {}, kNoSend, kNoSend, both(2), 1},
      {7, source::Sine, proc::Thru, {.oscFreq = 5, .startPhase = 4.712389f}, {6, send::AmpUnipolar, 1}, kNoSend,
       kNoOutputs}}},

    {"bpm Pan",
     "Slider A controls the Pan Rate (bpm). Slider B controls whether the panning LFO is an abrupt square wave (0), a "
     "sine (1), or left/center/right (5).",
     {{0, "Pan Rate bpm", 30, 250, 100, {{16}}},
      {1, "Pan Shape", 0, 5, 0.5f, {{21}}},
      {2, "Pan Mod Depth", 0, 100, 100, {{26}}},
      {3, "Output Volume", 0, 200, 100, {{63}, {64}}}},
     {{0, source::Sine, proc::PowerShaper, {.oscFreq = 1.666667f, .freqUnit = 3, .exponent = 0.5f},
       {1, send::Pan, 1}, kNoSend, kNoOutputs},
      {1, source::InputStereo, proc::Thru, {}, kNoSend, kNoSend, both(1)}}},

    {"Crystal Gliss Down",
     "A sawtooth wave modulates the delay time, causing the pitch to  shift down each time it goes through the "
     "feedback loop.",
     {{0, "Saw LFO Rate hz", 0.1f, 1, 0.2f, {{16}}},
      {1, "Delay Time ms", 0, 300, 150, {{81}}},
      {2, "DelayMod Depth", 0, 200, 80, {{26}}},
      {3, "Feedback", 0, 175, 150, {{86}}},
      {4, "Wet Mix", 0, 400, 200, {{93}, {94}}},
      {5, "Dry Mix", 0, 400, 70.4f, {{63}, {64}}}},
     {{0, source::Saw, proc::Thru, {.oscFreq = 0.2f}, {2, send::DelayTime, 0.8f}, kNoSend, kNoOutputs},
      {1, source::InputStereo, proc::Thru, {}, {2, send::Audio, 1}, kNoSend, both(0.7039999f)},
      {2, source::None, proc::Delay, {.timeSamples = 6615}, {2, send::Audio, 1.5f}, kNoSend, both(2)}}},

    {"Dual WaveVerb",
     "Dual WaveVerb",
     {{0, "Delay Time ms", 0, 100, 23,
       {{21}, {51}, {81, 1.347826f}, {141, 2.304348f}, {171, 2.304348f}, {201, 3.173913f}}},
      {1, "Lowpass Freq Hz", 20, 250, 120, {{111}, {231, 0.6666667f}}},
      {2, "Lowpass Q", 0, 1, 0.09999999f, {{112}, {232}}},
      {3, "Output Volume", 0, 500, 400, {{33}, {34}, {153}, {154}, {93}, {94}, {213}, {214}}}},
     {{0, source::InputStereo, proc::Delay, {.timeSamples = 1014.3f}, {1, send::Audio, 1}, {3, send::Audio, 1},
       both(4)},
      {1, source::None, proc::Delay, {.timeSamples = 1014.3f}, {0, send::Audio, 1}, {2, send::Audio, 1}, kNoOutputs},
      {2, source::InputStereo, proc::Delay, {.timeSamples = 1367.1f}, {1, send::Audio, 1}, {3, send::Audio, 1},
       both(4)},
      {3, source::None, proc::Lowpass, {.filterFreq = 120, .filterQ = 0.09999999f}, {0, send::Audio, 2},
       {2, send::Audio, 2}, kNoOutputs},
      {4, source::InputStereo, proc::Delay, {.timeSamples = 2337.3f}, {5, send::Audio, 1}, {7, send::Audio, 1},
       both(4)},
      {5, source::None, proc::Delay, {.timeSamples = 2337.3f}, {4, send::Audio, 1}, {6, send::Audio, 1}, kNoOutputs},
      {6, source::InputStereo, proc::Delay, {.timeSamples = 3219.3f}, {5, send::Audio, 1}, {7, send::Audio, 1},
       both(4)},
      {7, source::InputStereo, proc::Lowpass, {.filterFreq = 80, .filterQ = 0.09999999f}, {4, send::Audio, 2},
       {6, send::Audio, 2}, kNoOutputs}}},

    {"Echo/Feedback2",
     "Echo loop in which the signal goes through a slowly-swept bandpass filter each time through, simulating "
     "recording tape feedback with a moving mic.",
     {{0, "Echo Time ms", 50, 300, 150, {{51}}},
      {1, "Bandpass Frq hz", 20, 1000, 500, {{81}}},
      {2, "Feedback", 0, 350, 300, {{86}}},
      {3, "Filter LFO hz", 0.1f, 1, 0.6f, {{136}}},
      {4, "FilterMod Depth", 0, 100, 80, {{146}}},
      {5, "Output Volume", 0, 150, 120, {{93}, {94, -1}, {63}, {64}, {33}, {34}}}},
     {{0, source::InputStereo, proc::Thru, {}, kNoSend, kNoSend, both(1.2f)},
      {1, source::InputStereo, proc::Delay, {.timeSamples = 6615}, {2, send::Audio, 0.5f}, kNoSend, both(1.2f)},
      {2, source::InputStereo, proc::Bandpass, {.filterFreq = 500, .filterQ = 1}, {1, send::Audio, 3}, kNoSend,
       both(1.2f, -1.2f)},
      {4, source::Sine, proc::Thru, {.oscFreq = 0.6f}, {2, send::FilterFreq, 0.8f}, kNoSend, kNoOutputs}}},

    {"EnvFol Wah",
     "The envelope of the signal modulates the center frequency of a bandpass filter, which filters the original "
     "signal plus three delayed copies.",
     {{0, "FilterMod Depth", 0, 100, 100, {{26}}},
      {1, "Center Freq Hz", 40, 4000, 2000, {{51}}},
      {2, "Q Slope", 1, 10, 5, {{52}}},
      {3, "EnvFol Time ms", 5, 60, 30.025f, {{21}}},
      {4, "Wet Mix", 0, 1200, 600, {{63}, {64}}},
      {5, "Dry Mix", 0, 60, 30, {{93}, {94}}}},
     {{0, source::InputStereo, proc::EnvelopeFollower, {.timeSamples = 1323, .decayCoef = 0.9994762f, .threshold = 0},
       {1, send::FilterFreq, 1}, kNoSend, kNoOutputs},
      {1, source::None, proc::Bandpass, {.filterFreq = 2000, .filterQ = 5}, kNoSend, kNoSend, both(6)},
      {2, source::InputStereo, proc::Thru, {}, kNoSend, kNoSend, both(0.3f)},
      {4, source::InputStereo, proc::Thru, {}, {1, send::Audio, 1}, {5, send::Audio, 1}, kNoOutputs},
      {5, source::None, proc::Delay, {.timeSamples = 837.9001f}, {1, send::Audio, 1}, {6, send::Audio, 1}, kNoOutputs},
      {6, source::None, proc::Delay, {.timeSamples = 1455.3f}, {1, send::Audio, 1}, {7, send::Audio, 1}, kNoOutputs},
      {7, source::None, proc::Delay, {.timeSamples = 2072.7f}, {1, send::Audio, 1}, kNoSend, kNoOutputs}}},

    {"Flange1",
     "Simple flanger ",
     {{0, "Flange LFO  hz", 0.03f, 1, 0.4f, {{16}}},
      {1, "Flange Delay ms", 0, 4, 1.5f, {{81}}},
      {2, "Delay Mod", 0, 200, 100, {{26}}},
      {3, "Feedback", 0, 100, 90, {{56}, {86}}},
      {4, "Wet Mix", 0, 300, 225, {{93}, {94}}},
      {5, "Dry Mix", 0, 300, 225, {{63}, {64}}}},
     {{0, source::Sine, proc::Thru, {.oscFreq = 0.4f}, {2, send::DelayTime, 1}, kNoSend, kNoOutputs},
      {1, source::InputStereo, proc::Thru, {}, {2, send::Audio, 0.9f}, kNoSend, both(2.25f)},
      {2, source::None, proc::Delay, {.timeSamples = 66.15f}, {1, send::Audio, 0.9f}, kNoSend, both(2.25f)}}},

    {"Kestrel Echo",
     "Vantrel-style echo, with pre-delay and cross-panning. Adjust pre-delay, delay time and feedback as desired.",
     {{0, "HighCut Freq Hz", 20, 6400, 3200, {{51}, {171}}},
      {1, "PreDelay ms", 0, 300, 150, {{21}, {141, 1.006667f}}},
      {2, "Delay Time ms", 0, 190, 95, {{111}, {201, 1.010526f}}},
      {3, "Feedback", 0, 100, 40, {{206}}},
      {4, "Wet Mix", 0, 200, 110, {{124}, {213}}},
      {5, "Dry Mix", 0, 200, 190, {{243}, {244}}}},
     {{0, source::InputLeft, proc::Delay, {.timeSamples = 6615}, {1, send::Audio, 1}, kNoSend, kNoOutputs},
      {1, source::None, proc::Lowpass, {.filterFreq = 3200, .filterQ = 1.5f}, {2, send::Audio, 2}, kNoSend, kNoOutputs},
      {2, source::None, proc::Highpass, {.filterFreq = 20, .filterQ = 1}, {3, send::Audio, 2}, kNoSend, kNoOutputs},
      {3, source::None, proc::Delay, {.timeSamples = 4189.5f}, {1, send::Audio, 0.6f}, kNoSend, rightOnly(1.1f)},
      {4, source::InputRight, proc::Delay, {.timeSamples = 6659.101f}, {5, send::Audio, 1}, kNoSend, kNoOutputs},
      {5, source::None, proc::Lowpass, {.filterFreq = 3200, .filterQ = 1.5f}, {6, send::Audio, 2}, kNoSend, kNoOutputs},
      {6, source::None, proc::Delay, {.timeSamples = 4233.6f}, {4, send::Audio, 0.4f}, kNoSend, leftOnly(1.1f)},
      {7, source::InputStereo, proc::Thru, {}, kNoSend, kNoSend, both(1.9f)}}},

    {"Multi-Delay Bell",
     "Eight outputs are produced, each delayed by an additional Delay Time.  A bell-shaped curve weights the outputs, "
     "so the effect fades in and out.",
     {{0, "Delay Time ms", 0, 160, 130, {{51}, {81}, {141}, {171}, {201}, {111}, {231}}},
      {1, "Output Volume", 0, 100, 70,
       {{33}, {34}, {153, 5}, {154, 5}, {63, 2.5f}, {64, 2.5f}, {93, 4}, {94, 4}, {183, 4}, {184, 4}, {213, 2.5f},
        {214, 2.5f}, {123, 5}, {124, 5}, {243}, {244}}}},
     {{0, source::InputStereo, proc::Thru, {}, {1, send::Audio, 1}, kNoSend, both(0.7f)},
      {1, source::None, proc::Delay, {.timeSamples = 5733}, {2, send::Audio, 1}, kNoSend, both(1.75f)},
      {2, source::None, proc::Delay, {.timeSamples = 5733}, {3, send::Audio, 1}, kNoSend, both(2.8f)},
      {3, source::None, proc::Delay, {.timeSamples = 5733}, {4, send::Audio, 1}, kNoSend, both(3.5f)},
      {4, source::None, proc::Delay, {.timeSamples = 5733}, {5, send::Audio, 1}, kNoSend, both(3.5f)},
      {5, source::None, proc::Delay, {.timeSamples = 5733}, {6, send::Audio, 1}, kNoSend, both(2.8f)},
      {6, source::None, proc::Delay, {.timeSamples = 5733}, {7, send::Audio, 1}, kNoSend, both(1.75f)},
      {7, source::None, proc::Delay, {.timeSamples = 5733}, kNoSend, kNoSend, both(0.7f)}}},

    {"RezavOva 3",
     "Another RezavOva effect, with wider pitch shifts.",
     {{0, "LFO Freq hz", 0.3f, 3, 1.1f, {{16}}},
      {1, "DelayMod Depth", 0, 100, 35.4f, {{26}}},
      {2, "Delay Time ms", 0, 250, 106.4f, {{81}}},
      {3, "Feed- Forward", 0, 140, 125, {{56}}},
      {4, "Feedback", -80, 0, -75, {{86}}},
      {5, "Output Volume", 0, 250, 220, {{63}, {64}, {93}, {94}}}},
     {{0, source::Triangle, proc::Thru, {.oscFreq = 1.1f}, {2, send::DelayTime, 0.354f}, kNoSend, kNoOutputs},
      {1, source::InputStereo, proc::Thru, {}, {2, send::Audio, 1.25f}, kNoSend, both(2.2f)},
      {2, source::None, proc::Delay, {.timeSamples = 4692.24f}, {1, send::Audio, -0.75f}, kNoSend, both(2.2f)}}},

    {"Pitch +/-100 cents",
     "Pitch shift, approx. +/- 100 cents. Use slider A to adjust pitch.  (Pitch Shift = 1 - 2 x delay time x LFO "
     "rate x cents)",
     {{0, "PitchShft Cents", -100, 100, 100, {{26}, {146}}},
      {1, "LFO Rate", -4, -0.5f, -2, {{16}, {136}, {106}, {226}}},
      {2, "Delay Time ms", 0, 30, 14.9f, {{51}, {171}}},
      {3, "Output Volume", 0, 250, 200, {{93}, {94}, {213}, {214}}}},
     {{0, source::Saw, proc::Thru, {.oscFreq = -2}, {1, send::DelayTime, 1}, kNoSend, kNoOutputs},
      {1, source::InputStereo, proc::Delay, {.timeSamples = 657.09f}, {2, send::Audio, 1}, kNoSend, kNoOutputs},
      {2, source::None, proc::Thru, {}, kNoSend, kNoSend, both(2), 1},
      {3, source::Sine, proc::Thru, {.oscFreq = -2, .startPhase = 1.570796f}, {2, send::AmpUnipolar, 1}, kNoSend,
       kNoOutputs},
      {4, source::Saw, proc::Thru, {.oscFreq = -2, .startPhase = 3.141593f}, {5, send::DelayTime, 1}, kNoSend,
       kNoOutputs},
      {5, source::InputStereo, proc::Delay, {.timeSamples = 657.09f}, {6, send::Audio, 1}, kNoSend, kNoOutputs},
      {6, source::None, proc::Thru, {}, kNoSend, kNoSend, both(2), 1},
      {7, source::Sine, proc::Thru, {.oscFreq = -2, .startPhase = 4.712389f}, {6, send::AmpUnipolar, 1}, kNoSend,
       kNoOutputs}}},

    {"PitchTrk Whistle+Vib",
     "We pitch-track the input, raise the pitch 2 octaves (FilterFrq Scale= 400),  sweep the noise filter freq and "
     "add vibrato, resulting in a musical saw.",
     {{0, "PitchTrk Lo  hz", 50, 500, 160, {{21}}},
      {1, "PitchTrk Hi  hz", 150, 500, 300, {{22}}},
      {2, "FilterFrq Scale", 0, 800, 400, {{26}}},
      {3, "Filter Q", 5, 250, 170, {{52}}},
      {4, "Vibrato Depth", 0, 20, 10, {{146}}},
      {5, "Output Volume", 0, 700, 500, {{63}, {64}, {183, 0.3f}, {184, 0.3f}}}},
     {{0, source::InputStereo, proc::PitchTracker, {.minLag = 147, .maxLag = 276, .trackInterval = 882.0001f},
       {1, send::FilterFreq, 4}, kNoSend, kNoOutputs},
      {1, source::Noise, proc::Bandpass, {.filterFreq = 500, .filterQ = 170}, kNoSend, kNoSend, both(5)},
      {4, source::Sine, proc::Thru, {.oscFreq = 6}, {1, send::FilterFreq, 0.09999999f}, kNoSend, kNoOutputs},
      {5, source::InputStereo, proc::Delay, {.timeSamples = 2646}, kNoSend, kNoSend, both(1.5f)}}},

    {"RoboTalk",
     "Robotic sound generated using a short delay loop and lots of feedback. Delay Time controls the pitch.",
     {{0, "Delay Time ms", 0, 30, 15, {{21}}},
      {1, "Feedback", 0, 198, 192, {{56}}},
      {2, "Output Volume", 0, 80, 60, {{33}, {34}, {63}, {64}}}},
     {{0, source::InputStereo, proc::Delay, {.timeSamples = 661.5f}, {1, send::Audio, 1}, kNoSend, both(0.6f)},
      {1, source::None, proc::Thru, {}, {0, send::Audio, 1.92f}, kNoSend, both(0.6f)}}},

    {"Sitar Drone",
     "Resonant delay gives voice or instrumentals a sitar-like drone. Delay Time controls the drone pitch. Scale back "
     "delay input to avoid clipping.",
     {{0, "Delay Time ms", 0, 20, 7, {{51}}},
      {1, "Feedback", 150, 198, 198, {{56}}},
      {2, "Wet Mix", 0, 250, 200, {{63}, {64}}},
      {3, "Dry Mix", 0, 250, 100, {{33}, {34}}}},
     {{0, source::InputStereo, proc::Thru, {}, {1, send::Audio, 0.15f}, kNoSend, both(1)},
      {1, source::None, proc::Delay, {.timeSamples = 308.7f}, {1, send::Audio, 1.98f}, kNoSend, both(2)}}},

    {"Stutter",
     "This raises a sine wave to a large negative power, creating a narrow granular pulse which gates the audio, "
     "which is then multitap delayed.",
     {{0, "Trigger Rate hz", 0.5f, 2, 1, {{16}}},
      {1, "Power (width)", -100, -1, -10, {{21}}},
      {2, "ms Time", 0, 500, 150, {{81}, {141}, {171}, {201}, {231}}},
      {3, "Volume 1st 4", 0, 700, 650, {{63}, {64}, {93}, {94}, {153}, {154}, {183}, {184}}},
      {4, "Volume 5", 0, 700, 0, {{213}, {214}}},
      {5, "Volume 6", 0, 700, 0, {{243}, {244}}}},
     {{0, source::Sine, proc::PowerShaper, {.oscFreq = 1, .exponent = -10}, {1, send::AmpBipolar, 1}, kNoSend,
       kNoOutputs},
      {1, source::InputStereo, proc::Thru, {}, {2, send::Audio, 1}, kNoSend, both(6.5f)},
      {2, source::None, proc::Delay, {.timeSamples = 6615}, {4, send::Audio, 1}, kNoSend, both(6.5f)},
      {4, source::None, proc::Delay, {.timeSamples = 6615}, {5, send::Audio, 1}, kNoSend, both(6.5f)},
      {5, source::None, proc::Delay, {.timeSamples = 6615}, {6, send::Audio, 1}, kNoSend, both(6.5f)},
      {6, source::None, proc::Delay, {.timeSamples = 6615}, {7, send::Audio, 1}, kNoSend, both(0)},
      {7, source::None, proc::Delay, {.timeSamples = 6615}, kNoSend, kNoSend, both(0)}}},

    {"Swept Bandpass",
     "This slowly sweeps a highly resonant bandpass filter.",
     {{0, "Sweep Freq Hz", 0.1f, 0.6f, 0.2f, {{16}}},
      {1, "FilterMod Depth", 0, 120, 60, {{26}}},
      {2, "Bandpass Frq Hz", 100, 1000, 500, {{51}}},
      {3, "Bandpass Q", 20, 80, 40.04f, {{52}}},
      {4, "Dry Mix", 0, 600, 100, {{93}, {94}}},
      {5, "Wet Mix", 0, 1500, 1000, {{63}, {64}}}},
     {{0, source::Sine, proc::Thru, {.oscFreq = 0.2f, .startPhase = 3.141593f}, {1, send::FilterFreq, 0.6f}, kNoSend,
       kNoOutputs},
      {1, source::InputStereo, proc::Bandpass, {.filterFreq = 500, .filterQ = 40}, kNoSend, kNoSend, both(10)},
      {2, source::InputStereo, proc::Thru, {}, kNoSend, kNoSend, both(1)}}},

    {"Triggered Wah+Dist",
     "We track the amplitude envelope of the input and use it to control  power distortion as well as the lowpass "
     "cutoff freq.",
     {{0, "FilterMod Depth", 0, 200, 95, {{29}}},
      {1, "Filter Freq hz", 20, 3000, 1500, {{81}}},
      {2, "Filter Q ", 1, 10, 5.005f, {{82}}},
      {3, "Power ModDepth", 0, 200, 95, {{26}}},
      {4, "Distort. Power", 0, 4, 1.4f, {{51}}},
      {5, "Output Volume", 0, 120, 75, {{93}, {94}}}},
     {{0, source::InputStereo, proc::EnvelopeFollower, {.timeSamples = 1323, .decayCoef = 0.9994762f, .threshold = 0},
       {1, send::Exponent, 0.95f}, {2, send::FilterFreq, 0.95f}, kNoOutputs},
      {1, source::InputStereo, proc::PowerShaper, {.exponent = 1.4f}, {2, send::Audio, 1}, kNoSend, kNoOutputs},
      {2, source::None, proc::Lowpass, {.filterFreq = 1500, .filterQ = 5}, kNoSend, kNoSend, both(0.75f)}}},

    {"VelvetChimes - Amaj",
     "8 Resonators are tuned to A4, B4, C#4... A5. The resulting effect is similar to that produced by singing into a "
     "piano with the damper pedal on.",
     {{0, "Bandpass Frq Hz", 20, 1000, 440,
       {{21}, {51, 1.1225f}, {81, 1.26f}, {141, 1.498409f}, {171, 1.681818f}, {201, 1.887727f}, {111, 1.334773f},
        {231, 2}}},
      {1, "Filter Q (rez)", 100, 200, 150, {{22}, {52}, {82}, {142}, {172}, {202}, {112}, {232}}},
      {2, "Feedback", 0, 95, 85.025f, {{26}, {56}, {86}, {146}, {176}, {206}, {116}, {236}}},
      {3, "Output Volume", 0, 2000, 1400,
       {{33}, {34}, {63}, {64}, {93}, {94}, {153}, {154}, {183}, {184}, {213}, {214}, {123}, {124}, {243}, {244}}}},
     {{0, source::InputStereo, proc::Bandpass, {.filterFreq = 440, .filterQ = 150}, {0, send::Audio, 0.85f}, kNoSend,
       both(14)},
      {1, source::InputStereo, proc::Bandpass, {.filterFreq = 493.9f, .filterQ = 150}, {1, send::Audio, 0.85f},
       kNoSend, both(14)},
      {2, source::InputStereo, proc::Bandpass, {.filterFreq = 554.4f, .filterQ = 150}, {2, send::Audio, 0.85f},
       kNoSend, both(14)},
      {3, source::InputStereo, proc::Bandpass, {.filterFreq = 587.3f, .filterQ = 150}, {3, send::Audio, 0.85f},
       kNoSend, both(14)},
      {4, source::InputStereo, proc::Bandpass, {.filterFreq = 659.3f, .filterQ = 150}, {4, send::Audio, 0.85f},
       kNoSend, both(14)},
      {5, source::InputStereo, proc::Bandpass, {.filterFreq = 740, .filterQ = 150}, {5, send::Audio, 0.85f}, kNoSend,
       both(14)},
      {6, source::InputStereo, proc::Bandpass, {.filterFreq = 830.6f, .filterQ = 150}, {6, send::Audio, 0.85f},
       kNoSend, both(14)},
      {7, source::InputStereo, proc::Bandpass, {.filterFreq = 880, .filterQ = 150}, {7, send::Audio, 0.85f}, kNoSend,
       both(14)}}},

    {"3-Delay Chorus",
     "3-delay chorus",
     {{0, "Delay Time ms", 0, 30, 15, {{51}, {81}, {171}}},
      {1, "LFO Rate 1&2 hz", 0.1f, 4, 2, {{16}}},
      {2, "LFO Rate 3 (hz)", 0.1f, 4, 0.7f, {{136}}},
      {3, "DelayMod 1&2", 0, 10, 3.3f, {{26}, {29, -1}}},
      {4, "DelayMod Depth3", 0, 10, 3, {{146}}},
      {5, "Output Volume", 0, 200, 130, {{63}, {64}, {93}, {94}, {183}, {184}, {213}, {214}}}},
     {{0, source::Sine, proc::Thru, {.oscFreq = 2}, {1, send::DelayTime, 0.033f}, {2, send::DelayTime, 0.033f},
       kNoOutputs},
      {1, source::InputStereo, proc::Delay, {.timeSamples = 661.5f}, kNoSend, kNoSend, both(1.3f)},
      {2, source::InputStereo, proc::Delay, {.timeSamples = 661.5f}, kNoSend, kNoSend, both(1.3f)},
      {4, source::Sine, proc::Thru, {.oscFreq = 0.7f}, {5, send::DelayTime, 0.03f}, kNoSend, kNoOutputs},
      {5, source::InputStereo, proc::Delay, {.timeSamples = 661.5f}, kNoSend, kNoSend, both(1.3f)},
      {6, source::InputStereo, proc::Thru, {}, kNoSend, kNoSend, both(1.3f)}}},

    {"33 1/3 Record",
     "The signal is bandpass filtered, and surface hiss, pops and clicks  are added for an LP record effect.",
     {{0, "Click HoldTime", 0, 30, 15, {{201}}},
      {1, "Click filter hz", 20, 2000, 1000, {{231}}},
      {2, "Click Q", 0.2f, 2, 1.001f, {{232}}},
      {3, "Bandpass frq Hz", 20, 800, 400, {{51}}},
      {4, "Bandpass Q", 0.2f, 4, 2.005f, {{52}}},
      {5, "Output Volume", 0, 500, 400,
       {{33}, {34}, {63, 0.025f}, {64, 0.025f}, {153, 0.01f}, {154, 0.01f}, {243, 0.005f}, {244, 0.005f}}}},
     {{0, source::InputStereo, proc::Thru, {}, {1, send::Audio, 1}, kNoSend, both(4)},
      {1, source::None, proc::Bandpass, {.filterFreq = 400, .filterQ = 2}, {4, send::FilterFreq, 0.5f}, kNoSend,
       both(0.09999999f)},
      {2, source::Noise, proc::SampleHold, {.timeSamples = 4.41f}, {4, send::Audio, 1}, kNoSend, kNoOutputs},
      {4, source::None, proc::Highpass, {.filterFreq = 500, .filterQ = 5}, kNoSend, kNoSend, both(0.04f)},
      {5, source::Noise, proc::Thru, {}, {6, send::DelayTimeAlt, 0.95f}, kNoSend, kNoOutputs},
      {6, source::Noise, proc::SampleHold, {.timeSamples = 661.5f}, {7, send::Audio, 1}, {7, send::FilterFreq, 0.95f},
       kNoOutputs},
      {7, source::None, proc::Highpass, {.filterFreq = 1000, .filterQ = 1}, kNoSend, kNoSend, both(0.02f)}}},

    {"60's Tremolo",
     "60's Tremolo",
     {{0, "Tremolo Rate hz", 0.3f, 12, 6, {{16}}},
      {1, "PanMod Depth", 0, 200, 50, {{26}}},
      {2, "Wet Mix", 0, 500, 270, {{63}, {64}}},
      {3, "Dry Mix", 0, 200, 0, {{93}, {94}}}},
     {{0, source::Sine, proc::Thru, {.oscFreq = 6}, {1, send::AmpUnipolar, 0.5f}, kNoSend, kNoOutputs},
      {1, source::InputStereo, proc::Thru, {}, kNoSend, kNoSend, both(2.7f)},
      {2, source::InputStereo, proc::Thru, {}, kNoSend, kNoSend, both(0)}}},
};
// clang-format on

constexpr bool fits(const char* text, std::size_t field) {
  // The comparison is strict because size() leaves out the terminator: a field of 8 bytes takes at
  // most 7 characters, and a text of 8 is refused.
  return std::string_view(text).size() < field;
}

// Stands in for a length check in writeText, which copies whatever it is given. It runs only in
// the static_assert below, so a program name, description or slider name that is too long fails
// the build. Unused slider rows hold an empty name and pass.
constexpr bool textsFit() {
  for (const ProgramSpec& program : kLumoCollection) {
    if (!fits(program.name, kProgramNameSize) || !fits(program.description, kDescriptionSize)) return false;
    for (const SliderSpec& slider : program.sliders) {
      if (!fits(slider.name, kSliderNameSize)) return false;
    }
  }
  return true;
}
static_assert(textsFit(), "every factory text must fit its record field with its terminator");

// The record is zero-filled beforehand, so copying the characters leaves the text terminated.
void writeText(char* field, const char* text) {
  // The terminator is not copied; it is the zero already lying after the text. Writing a shorter
  // text over a longer one would leave the old ending in place, so a field must be cleared before
  // it is written again.
  std::memcpy(field, text, std::string_view(text).size());
}

// Assigns the same fields on each call, so for a used module the second call from writeProgram
// replaces what the first one wrote for the switched-off state. The index m goes straight into the
// record's arrays and must lie between 0 and kModules - 1; writeProgram filters out the -1 of
// unused rows beforehand.
void writeModule(ProgramRecord& record, std::int16_t m, const ModuleSpec& module, std::int16_t active) {
  const Settings& s = module.settings;
  record.active[m] = active;
  record.sourceType[m] = module.source;
  record.procType[m] = module.processor;
  record.timeSamples[m] = s.timeSamples;
  record.decayCoef[m] = s.decayCoef;
  record.threshold[m] = s.threshold;
  record.filterFreq[m] = s.filterFreq;
  record.filterQ[m] = s.filterQ;
  record.oscFreq[m] = s.oscFreq;
  // Sources that are not oscillators store 0 here although their Settings hold the default of 1.
  // Copying s.freqUnit unconditionally would change the records of the modules that take an input.
  record.freqUnit[m] = isOscillatorSource(module.source) ? s.freqUnit : 0;
  record.startPhase[m] = s.startPhase;
  record.exponent[m] = s.exponent;
  record.minLag[m] = s.minLag;
  record.maxLag[m] = s.maxLag;
  record.trackInterval[m] = s.trackInterval;
  // From here to spare3 the values are the same for each module, on or off. A program that needs a
  // different one needs a new field in Settings first.
  record.addend[m] = 0.0f;
  record.shapeAmount[m] = 0.0f;
  record.quantStep[m] = 1.0f;
  // Does not follow freqUnit: module 0 of bpm Pan stores 3 there and still 1 here.
  record.appliedFreqUnit[m] = 1;
  record.spare1[m] = 9;
  record.spare2[m] = 1.0f;
  record.spare3[m] = 4;

  // Pointers to the two named slots let one loop write both. The loop reads kSendSlots entries, so
  // a larger count needs another slot in ModuleSpec and another pointer in this list.
  const Send* slots[kSendSlots] = {&module.slot0, &module.slot1};
  for (int k = 0; k < kSendSlots; ++k) {
    const bool sends = slots[k]->dest != send::None;
    // An empty slot points at the next module, wrapping at the end: with eight modules, module 2
    // stores 3 and module 7 stores 0. The sum is computed as int, and the cast brings it back to
    // the 16 bits of the target.
    record.modTarget[m][k] = sends ? slots[k]->target : static_cast<std::int16_t>((m + 1) % kModules);
    record.modDest[m][k] = slots[k]->dest;
    // An empty slot stores 1 whatever amount its Send holds, so the record shows the fresh amount
    // even if a row pairs send::None with another number.
    record.modAmount[m][k] = sends ? slots[k]->amount : 1.0f;
  }

  const Output* outputs[kChannels] = {&module.outputs.left, &module.outputs.right};
  for (int c = 0; c < kChannels; ++c) {
    record.outSend[m][c] = outputs[c]->on ? 1 : 0;
    // Written without looking at the on flag, so it is outSend alone that marks an output as off.
    record.outGain[m][c] = outputs[c]->gain;
    // Both channels get the same value, since ModuleSpec holds a single one per module.
    record.ampPending[m][c] = module.ampPending;
  }
}

// A module that is off holds the fresh module: left input, Thru, sending to the next module, both outputs on.
constexpr ModuleSpec kModuleOff{.outputs = both(1)};

// The steps depend on their order. The clearing comes first because the texts and the unused
// sliders rely on zeros, and the switched-off modules come before the table rows because those
// rows overwrite them.
void writeProgram(ProgramRecord& record, const ProgramSpec& program) {
  // Clears the whole record, including the bytes after each text and any padding, so nothing of an
  // earlier program remains in the slot. This requires ProgramRecord to stay a plain type that may
  // be filled byte by byte.
  std::memset(&record, 0, sizeof record);
  record.formatVersion = kFormatVersion;
  record.recordTag = kRecordTag;
  record.channelFlags = kFactoryChannelFlags;
  record.sampleRate = kFactorySampleRate;
  writeText(record.collectionTag, kCollectionTag);
  writeText(record.programName, program.name);
  writeText(record.description, program.description);

  // Each module is first written as off, so the ones without a row are complete too. Running this
  // loop after the next one would switch the whole program off.
  for (std::int16_t m = 0; m < kModules; ++m) writeModule(record, m, kModuleOff, 0);
  for (const ModuleSpec& module : program.modules) {
    // The rows that a program leaves out are still elements of the array and carry index -1.
    // Without the test they would write in front of the record's arrays.
    if (module.index >= 0) writeModule(record, module.index, module, 1);
  }

  for (const SliderSpec& slider : program.sliders) {
    // Skipping is enough because the memset has already left this slider with an empty name, zeros
    // and no targets.
    if (slider.index < 0) continue;
    const int s = slider.index;
    writeText(record.sliderName[s], slider.name);
    record.sliderMin[s] = slider.min;
    record.sliderMax[s] = slider.max;
    record.sliderValue[s] = slider.value;
    // The count is tested before the code, so a full list is never read past its end. Entries
    // after the last target keep the zeros of the memset, which means their scale is 0 in the
    // record and not the default of 1 from Target.
    for (int t = 0; t < kTargetsPerSlider && slider.targets[t].code != 0; ++t) {
      record.sliderTarget[s][t] = slider.targets[t].code;
      record.targetScale[s][t] = slider.targets[t].scale;
    }
  }
}

}  // namespace

// Slots follow the order of the table, so moving a program within kLumoCollection renumbers it and
// those it passes. Whatever the slots held before is replaced completely. Neither the pointer nor
// the size of the bank is checked here.
std::int32_t buildFactoryBank(ProgramRecord* bank, std::int32_t firstSlot) {
  std::int32_t slot = firstSlot;
  // The increment happens after the slot is used, so at the end the variable already stands on the
  // slot behind the last program, which is the value to return.
  for (const ProgramSpec& program : kLumoCollection) writeProgram(bank[slot++], program);
  return slot;
}

}  // namespace lumo
