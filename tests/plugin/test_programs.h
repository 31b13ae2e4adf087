// Programs the plug-in tests load through a program chunk, so they do not depend on the factory bank.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/program_preparation.h"
#include "engine/program_record.h"

namespace lumo::test {

// The fresh program: module 0 passing the left input to both outputs.
inline ProgramRecord freshProgram() {
  ProgramRecord record = {};
  initProgram(record, 2, 44100, 0x0300, nullptr, nullptr);
  return record;
}

// The fresh program with module 0 delaying the left input by `samples` at 44100 Hz.
inline ProgramRecord delayProgram(float samples) {
  ProgramRecord record = freshProgram();
  record.procType[0] = proc::Delay;
  record.timeSamples[0] = samples;
  return record;
}

// A program chunk as the plug-in writes one: big-endian header, no MIDI mapping, every check bit set.
inline std::vector<std::uint8_t> programChunk(const ProgramRecord& record) {
  std::vector<std::uint8_t> chunk(44 + kRecordSize, 0);
  const std::int32_t fields[] = {0x5A6F7276, 0x10003, 44, 1, static_cast<std::int32_t>(kRecordSize), 0, 6};
  for (int f = 0; f < 7; ++f) {
    for (int b = 0; b < 4; ++b)
      chunk[4 * f + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(fields[f]) >> (24 - 8 * b));
  }
  std::memset(&chunk[28], 123, 6);
  chunk[40] = 0xFF;
  std::memcpy(&chunk[44], &record, kRecordSize);
  swapRecordByteOrder(&chunk[44]);
  return chunk;
}

}  // namespace lumo::test
