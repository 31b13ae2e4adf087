// One program of the machine: a plain record of fixed layout, stored in the bank, run in place by the engine and
// carried (big-endian) in the state chunk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo {

// The counts kModules, kChannels, kSendSlots, kSliders and kTargetsPerSlider size the record's
// arrays, so changing one moves the fields behind them and breaks the offset assertions below.
constexpr int kModules = 8;
constexpr int kChannels = 2;
constexpr int kSendSlots = 2;
constexpr int kSliders = 6;
constexpr int kTargetsPerSlider = 16;
constexpr int kPrograms = 21;
constexpr std::size_t kRecordSize = 2248;
constexpr std::size_t kSliderNameSize = 32;
constexpr std::size_t kDescriptionSize = 160;
constexpr std::size_t kCollectionTagSize = 32;
constexpr std::size_t kProgramNameSize = 64;
constexpr std::int16_t kFormatVersion = 6;
constexpr std::int32_t kRecordTag = 314159265;
// Equal to kModules, one past the last module index, so isModuleIndex(8) is false and a slot
// holding it is never taken for a module.
constexpr std::int16_t kNoTarget = 8;  // modTarget of a slot that sends nowhere

// Codes are plain int16 values in the record; each family has its own scope because the names overlap (None).
namespace source {
// The values are stored in records, so renumbering one changes what existing records mean.
// isInputSource and isOscillatorSource also rely on their order. No code is 0, so a zeroed field
// matches none of them.
enum SourceType : std::int16_t {
  None = 1,
  InputLeft = 3,
  InputRight = 4,
  InputMono = 5,
  InputStereo = 6,
  Sine = 8,
  Triangle = 9,
  Square = 10,
  Saw = 11,
  Noise = 12,
  DelayLfo = 14,
};
}  // namespace source

namespace proc {
enum ProcType : std::int16_t {
  Thru = 1,
  EnvelopeFollower = 3,
  PitchTracker = 4,
  PitchQuantizer = 5,
  Offset = 7,
  PhaseShaper = 8,
  PowerShaper = 9,
  Delay = 11,
  SampleHold = 12,
  Lowpass = 14,
  Highpass = 15,
  Bandpass = 16,
};
}  // namespace proc

namespace send {
enum ModDest : std::int16_t {
  None = 1,
  AmpUnipolar = 3,
  AmpBipolar = 4,
  Audio = 5,
  Pan = 6,
  OscFreq = 8,
  DelayTime = 9,
  DelayTimeAlt = 10,
  ShapeAmount = 12,
  Exponent = 13,
  FilterFreq = 15,
  FilterQ = 16,
  SendAmount0 = 18,
  SendAmount1 = 19,
};
}  // namespace send

// Both ends count: 3 to 6 pass, while None (1) and Sine (8) fail. A code inserted between
// InputLeft and InputStereo would pass as an input.
inline bool isInputSource(std::int16_t code) { return code >= source::InputLeft && code <= source::InputStereo; }
// Noise (12) lies between Saw (11) and DelayLfo (14), so one range cannot cover the oscillators
// and DelayLfo is tested apart.
inline bool isOscillatorSource(std::int16_t code) {
  return (code >= source::Sine && code <= source::Saw) || code == source::DelayLfo;
}
// filterSample runs any code other than Lowpass and Highpass as a Bandpass, so it cannot tell a
// filter from, say, Thru; this test can.
inline bool isFilter(std::int16_t code) {
  return code == proc::Lowpass || code == proc::Highpass || code == proc::Bandpass;
}
// The processors that own delay lines.
inline bool isDelayType(std::int16_t code) { return code == proc::Delay || code == proc::PitchTracker; }
// The processors that read a delay or hold time.
inline bool consumesTime(std::int16_t code) {
  // SampleHold is the difference from isDelayType: it reads a time but owns no delay line.
  return code == proc::Delay || code == proc::SampleHold || code == proc::PitchTracker;
}
// A stored target must pass this before it indexes an array of kModules entries; negative values
// and kNoTarget both fail.
inline bool isModuleIndex(std::int32_t index) { return index >= 0 && index < kModules; }

// Besides settings, the record holds working state that the engine changes while it runs, such as
// trackedFilterPending. Arrays are indexed by module first, then by channel or slot. Padding is
// spelled out so that each 4-byte field starts on a multiple of 4 and no hidden bytes appear.
struct ProgramRecord {
  std::int16_t formatVersion;
  std::uint8_t padding0[2];
  std::int32_t recordTag;
  std::int16_t channelFlags;
  std::uint8_t padding1[2];
  std::int32_t sampleRate;

  float oscPhase[kModules][kChannels];
  float outGain[kModules][kChannels];
  std::int16_t outSend[kModules][kChannels];
  float addend[kModules];
  // Entry [module][slot] goes with the same entry of modDest and modAmount; together the three
  // describe one send.
  std::int16_t modTarget[kModules][kSendSlots];
  float decayCoef[kModules];
  float threshold[kModules];
  std::int16_t appliedFreqUnit[kModules];
  // The base frequency when the filter's coefficients are recomputed; a pending tracked frequency
  // replaces it, and the frequency modulation is added in either case.
  float filterFreq[kModules];
  // Modulation is added to this before use, and a sum below 0.01 is raised to 0.01, which keeps
  // the divisions by q finite.
  float filterQ[kModules];
  float oscFreq[kModules];
  float startPhase[kModules];
  std::int32_t lineFrames;
  std::int16_t modDest[kModules][kSendSlots];
  // The factor on the sender's sample while no modulation streams an amount for the slot. With 0.5
  // and a sample of 1, a unipolar send gives (0.5 * 1 + 1) * 0.5 = 0.75.
  float modAmount[kModules][kSendSlots];
  std::int16_t spare1[kModules];
  std::int16_t ampPending[kModules][kChannels];
  // Nonzero makes the filter use the tracked frequency. It is cleared after every filtered sample,
  // so it has an effect only if set when the coefficients are due.
  std::int16_t trackedFilterPending[kModules][kChannels];
  std::int16_t trackedOscPending[kModules][kChannels];
  float spare2[kModules];
  std::int16_t spare3[kModules];
  std::int16_t active[kModules];
  float shapeAmount[kModules];
  float trackedFreq[kModules][kChannels];
  std::int32_t minLag[kModules];
  float trackInterval[kModules];
  std::int32_t maxLag[kModules];
  float exponent[kModules];
  std::int16_t procType[kModules];
  float quantStep[kModules];
  float timeSamples[kModules];
  std::int16_t sourceType[kModules];
  std::int16_t spare4[kModules];
  std::int16_t spare5[kModules];
  std::int16_t spare6[kModules];
  std::int16_t spare7[kModules][2];
  std::int16_t freqUnit[kModules];

  // Shares its [slider][target] indices with targetScale, which is stored further on, after the
  // texts.
  std::int16_t sliderTarget[kSliders][kTargetsPerSlider];
  float sliderMin[kSliders];
  float sliderMax[kSliders];
  float sliderValue[kSliders];
  char sliderName[kSliders][kSliderNameSize];
  char description[kDescriptionSize];
  float targetScale[kSliders][kTargetsPerSlider];

  std::int16_t spare8;
  std::uint8_t padding2[2];
  std::int32_t spare9;
  std::int32_t spare10;
  char collectionTag[kCollectionTagSize];
  char programName[kProgramNameSize];
};

// The fields of a record that say which modules run, of what types, and what feeds what.
struct Routing {
  // Types and dimensions match the record's fields, so each pair can be compared or copied whole.
  // A field added here must also be added to eachRoutingField, or visitors miss it.
  std::int16_t active[kModules];
  std::int16_t sourceType[kModules];
  std::int16_t procType[kModules];
  std::int16_t modTarget[kModules][kSendSlots];
  std::int16_t modDest[kModules][kSendSlots];
  std::int16_t outSend[kModules][kChannels];
};

// Calls visit(field of the routing, the record's field) for every field of the routing.
template <class Visit>
[[gnu::always_inline]] inline void eachRoutingField(Routing& routing, const ProgramRecord& program, Visit&& visit) {
  // Arrays are passed by reference and keep their extents, so a visitor can take sizeof of either.
  // The record is const here; only the routing can be written.
  visit(routing.active, program.active);
  visit(routing.sourceType, program.sourceType);
  visit(routing.procType, program.procType);
  visit(routing.modTarget, program.modTarget);
  visit(routing.modDest, program.modDest);
  visit(routing.outSend, program.outSend);
}

// The last field starts at 2184 and takes 64 bytes, giving 2248 with no tail padding.
static_assert(sizeof(ProgramRecord) == kRecordSize);
static_assert(offsetof(ProgramRecord, formatVersion) == 0);
static_assert(offsetof(ProgramRecord, recordTag) == 4);
static_assert(offsetof(ProgramRecord, channelFlags) == 8);
static_assert(offsetof(ProgramRecord, sampleRate) == 12);
static_assert(offsetof(ProgramRecord, oscPhase) == 16);
// oscPhase starts at 16 and holds 8 * 2 floats, 64 bytes, so outGain must start at 80.
static_assert(offsetof(ProgramRecord, outGain) == 80);
static_assert(offsetof(ProgramRecord, outSend) == 144);
static_assert(offsetof(ProgramRecord, addend) == 176);
static_assert(offsetof(ProgramRecord, modTarget) == 208);
static_assert(offsetof(ProgramRecord, decayCoef) == 240);
static_assert(offsetof(ProgramRecord, threshold) == 272);
static_assert(offsetof(ProgramRecord, appliedFreqUnit) == 304);
static_assert(offsetof(ProgramRecord, filterFreq) == 320);
static_assert(offsetof(ProgramRecord, filterQ) == 352);
static_assert(offsetof(ProgramRecord, oscFreq) == 384);
static_assert(offsetof(ProgramRecord, startPhase) == 416);
static_assert(offsetof(ProgramRecord, lineFrames) == 448);
static_assert(offsetof(ProgramRecord, modDest) == 452);
static_assert(offsetof(ProgramRecord, modAmount) == 484);
static_assert(offsetof(ProgramRecord, spare1) == 548);
static_assert(offsetof(ProgramRecord, ampPending) == 564);
static_assert(offsetof(ProgramRecord, trackedFilterPending) == 596);
static_assert(offsetof(ProgramRecord, trackedOscPending) == 628);
static_assert(offsetof(ProgramRecord, spare2) == 660);
static_assert(offsetof(ProgramRecord, spare3) == 692);
static_assert(offsetof(ProgramRecord, active) == 708);
static_assert(offsetof(ProgramRecord, shapeAmount) == 724);
static_assert(offsetof(ProgramRecord, trackedFreq) == 756);
static_assert(offsetof(ProgramRecord, minLag) == 820);
static_assert(offsetof(ProgramRecord, trackInterval) == 852);
static_assert(offsetof(ProgramRecord, maxLag) == 884);
static_assert(offsetof(ProgramRecord, exponent) == 916);
static_assert(offsetof(ProgramRecord, procType) == 948);
static_assert(offsetof(ProgramRecord, quantStep) == 964);
static_assert(offsetof(ProgramRecord, timeSamples) == 996);
static_assert(offsetof(ProgramRecord, sourceType) == 1028);
static_assert(offsetof(ProgramRecord, spare4) == 1044);
static_assert(offsetof(ProgramRecord, spare5) == 1060);
static_assert(offsetof(ProgramRecord, spare6) == 1076);
static_assert(offsetof(ProgramRecord, spare7) == 1092);
static_assert(offsetof(ProgramRecord, freqUnit) == 1124);
static_assert(offsetof(ProgramRecord, sliderTarget) == 1140);
static_assert(offsetof(ProgramRecord, sliderMin) == 1332);
static_assert(offsetof(ProgramRecord, sliderMax) == 1356);
static_assert(offsetof(ProgramRecord, sliderValue) == 1380);
static_assert(offsetof(ProgramRecord, sliderName) == 1404);
static_assert(offsetof(ProgramRecord, description) == 1596);
// The description starts at 1596 and takes 160 bytes, which puts the scales at 1756, already a
// multiple of 4.
static_assert(offsetof(ProgramRecord, targetScale) == 1756);
static_assert(offsetof(ProgramRecord, spare8) == 2140);
static_assert(offsetof(ProgramRecord, spare9) == 2144);
static_assert(offsetof(ProgramRecord, spare10) == 2148);
static_assert(offsetof(ProgramRecord, collectionTag) == 2152);
static_assert(offsetof(ProgramRecord, programName) == 2184);

// A run of numeric fields of one width; bytes outside every run (texts, padding) are never swapped.
struct FieldRun {
  // Offset and length are in bytes, and length is a multiple of width. The run {12, 132, 4} is 33
  // values: sampleRate, 16 phases and 16 gains, ending at 144 where the 2-byte outSend begins.
  std::size_t offset;
  std::size_t length;
  std::size_t width;
};

// Every numeric field of the record, in offset order.
inline constexpr FieldRun kRecordFieldRuns[] = {
    {0, 2, 2},       {4, 4, 4},       {8, 2, 2},       {12, 132, 4},   {144, 32, 2},   {176, 32, 4},
    {208, 32, 2},    {240, 64, 4},    {304, 16, 2},    {320, 132, 4},  {452, 32, 2},   {484, 64, 4},
    {548, 112, 2},   {660, 32, 4},    {692, 32, 2},    {724, 224, 4},  {948, 16, 2},   {964, 64, 4},
    {1028, 304, 2},  {1332, 72, 4},   {1756, 384, 4},  {2140, 2, 2},   {2144, 8, 4},
};

// Reverses the byte order of every numeric field that lies wholly within the first `available` bytes of a record.
// Swapping twice restores the bytes.
void swapRecordByteOrder(std::uint8_t* record, std::size_t available = kRecordSize);

}  // namespace lumo
