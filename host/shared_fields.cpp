/*
 * Copies a program record to and from a flat byte image with the same layout. The slider targets,
 * ranges and values are moved one element at a time with relaxed atomics, since slider operations
 * on other threads may touch them during the copy; the bytes before and after that block go by
 * memcpy. Each slider element arrives whole, but the block is no snapshot: a move landing midway
 * may or may not be included. The remaining bytes have no such protection, so callers must keep
 * other writers away from them.
 */
#include "host/shared_fields.h"

#include <cstddef>
#include <cstring>

namespace lumo {

namespace {

// The slider block: targets, then minimum, maximum and value; contiguous in the record.
constexpr std::size_t kSliderBlockBegin = offsetof(ProgramRecord, sliderTarget);
constexpr std::size_t kSliderFloatsBegin = offsetof(ProgramRecord, sliderMin);
constexpr std::size_t kSliderBlockEnd = offsetof(ProgramRecord, sliderName);
// The loops below compute byte positions from the block's start, so padding or a reordered field
// would misplace values; these checks stop the build instead.
static_assert(kSliderFloatsBegin == kSliderBlockBegin + sizeof(ProgramRecord::sliderTarget));
static_assert(offsetof(ProgramRecord, sliderMax) == kSliderFloatsBegin + sizeof(ProgramRecord::sliderMin));
static_assert(offsetof(ProgramRecord, sliderValue) == kSliderFloatsBegin + 2 * sizeof(ProgramRecord::sliderMin));
static_assert(kSliderBlockEnd == kSliderFloatsBegin + 3 * sizeof(ProgramRecord::sliderMin));

constexpr int kTargets = kSliders * kTargetsPerSlider;
constexpr int kSliderFloats = 3 * kSliders;

// Element by element through the record's own typed fields (Record is ProgramRecord, const or not); the byte side
// is plain memory.
template <typename Record>
auto& target(Record& record, int i) {
  return record.sliderTarget[i / kTargetsPerSlider][i % kTargetsPerSlider];
}

template <typename Record>
auto& sliderFloat(Record& record, int i) {
  // The element type follows the constness of the record. With six sliders, index 13 is row 2,
  // column 1: the value of slider 1.
  decltype(&record.sliderMin[0]) rows[] = {record.sliderMin, record.sliderMax, record.sliderValue};
  return rows[i / kSliders][i % kSliders];
}

}  // namespace

void readRecord(const ProgramRecord& record, std::uint8_t* bytes) {
  const auto* plain = reinterpret_cast<const std::uint8_t*>(&record);
  std::memcpy(bytes, plain, kSliderBlockBegin);
  std::memcpy(bytes + kSliderBlockEnd, plain + kSliderBlockEnd, kRecordSize - kSliderBlockEnd);
  for (int i = 0; i < kTargets; ++i) {
    const std::int16_t value = loadRelaxed(target(record, i));
    // Copied as bytes because the buffer need not be aligned for the element type.
    std::memcpy(bytes + kSliderBlockBegin + i * sizeof value, &value, sizeof value);
  }
  for (int i = 0; i < kSliderFloats; ++i) {
    const float value = loadRelaxed(sliderFloat(record, i));
    std::memcpy(bytes + kSliderFloatsBegin + i * sizeof value, &value, sizeof value);
  }
}

// Mirror of readRecord: each slider element is assembled in a local first, then published in one
// store.
void writeRecord(ProgramRecord& record, const std::uint8_t* bytes) {
  auto* plain = reinterpret_cast<std::uint8_t*>(&record);
  std::memcpy(plain, bytes, kSliderBlockBegin);
  std::memcpy(plain + kSliderBlockEnd, bytes + kSliderBlockEnd, kRecordSize - kSliderBlockEnd);
  for (int i = 0; i < kTargets; ++i) {
    std::int16_t value;
    std::memcpy(&value, bytes + kSliderBlockBegin + i * sizeof value, sizeof value);
    storeRelaxed(target(record, i), value);
  }
  for (int i = 0; i < kSliderFloats; ++i) {
    float value;
    std::memcpy(&value, bytes + kSliderFloatsBegin + i * sizeof value, sizeof value);
    storeRelaxed(sliderFloat(record, i), value);
  }
}

}  // namespace lumo
