// Header of the state chunk. The plug-in keeps one in native order as the template of every chunk it writes; its
// controller and channel arrays are the live MIDI controller map.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/program_record.h"

namespace lumo {

constexpr int kMapEntries = 6;
constexpr std::uint8_t kNoController = 123;
constexpr std::int32_t kChunkHeaderSize = 44;
constexpr std::int32_t kChunkFixedFields = 28;
// Bits forced to 1 in every check byte written; a chunk whose check byte lacks any of them is refused.
constexpr std::uint8_t kCheckByteMarker = 0xA5;
constexpr std::int32_t kProgramChunkSize = kChunkHeaderSize + static_cast<std::int32_t>(kRecordSize);
constexpr std::int32_t kBankChunkSize = kChunkHeaderSize + kPrograms * static_cast<std::int32_t>(kRecordSize);

struct ChunkHeader {
  std::int32_t magic;
  std::int32_t version;
  std::int32_t headerSize;
  std::int32_t recordCount;
  std::int32_t recordSize;
  std::int32_t currentProgram;
  std::int32_t mapCount;
  std::uint8_t controller[kMapEntries];
  std::uint8_t channel[kMapEntries];
  std::uint8_t checkByte;
  std::uint8_t padding[3];
};
static_assert(sizeof(ChunkHeader) == kChunkHeaderSize);
static_assert(offsetof(ChunkHeader, controller) == 28);
static_assert(offsetof(ChunkHeader, channel) == 34);
static_assert(offsetof(ChunkHeader, checkByte) == 40);

}  // namespace lumo
