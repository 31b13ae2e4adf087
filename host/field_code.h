// A slider target names one module field as 8 + 30 × module + field number. Decomposition truncates, so codes
// below 8 fall into module 0 with a negative field number, which names nothing.
#pragma once

#include <cstdint>

namespace lumo {

using FieldCode = std::int16_t;

constexpr std::int32_t kFieldCodeBase = 8;
constexpr std::int32_t kFieldsPerModule = 30;

// The field numbers that act; every other number is accepted and writes nothing.
enum SliderField : std::int32_t {
  FieldFrequency = 8,  // oscFreq, in the module's freqUnit
  FieldPhase = 11,     // startPhase (degrees, or LFO depth in percent); trackInterval of a pitch tracker
  FieldTime = 13,      // time, filter frequency, offset, shaping amount and quantiser step at once
  FieldQ = 14,         // filterQ; threshold of an envelope follower; minLag of a pitch tracker
  FieldSendAmount0 = 18,
  FieldSendAmount1 = 21,
  FieldGainLeft = 25,
  FieldGainRight = 26,
};

constexpr FieldCode makeFieldCode(std::int32_t module, std::int32_t field) {
  return static_cast<FieldCode>(kFieldCodeBase + kFieldsPerModule * module + field);
}

constexpr std::int32_t fieldModule(FieldCode code) {
  return (code - kFieldCodeBase) / kFieldsPerModule;
}

constexpr std::int32_t fieldNumber(FieldCode code) {
  return (code - kFieldCodeBase) % kFieldsPerModule;
}

static_assert(makeFieldCode(0, FieldFrequency) == 16);
static_assert(fieldModule(makeFieldCode(7, FieldGainRight)) == 7 &&
              fieldNumber(makeFieldCode(7, FieldGainRight)) == 26);
static_assert(fieldModule(0) == 0 && fieldNumber(0) == -8);
static_assert(fieldModule(-30) == -1);

}  // namespace lumo
