/*
 * Extracts the first program record from a plug-in chunk and prepares a record for the engine.
 * Decoding checks the big-endian header field by field, then copies the record out, passes it
 * through the byte-order swap and returns it; any mismatch gives an empty result. Preparation is a
 * separate step on the decoded record, in place.
 */
#include "tools/diagram/program_chunk.h"

#include <cstddef>
#include <cstring>

#include "engine/program_preparation.h"
#include "host/chunk_header.h"
#include "host/machine_core.h"

namespace lumo::diagram {
namespace {

// Checks no bounds: the caller must ensure that four bytes follow offset. The bytes 00 00 01 02
// give 258.
std::int32_t bigEndianAt(std::span<const unsigned char> bytes, std::size_t offset) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(bytes[offset]) << 24) |
                                   (static_cast<std::uint32_t>(bytes[offset + 1]) << 16) |
                                   (static_cast<std::uint32_t>(bytes[offset + 2]) << 8) | bytes[offset + 3]);
}

}  // namespace

std::optional<ProgramRecord> decodeProgramChunk(std::span<const unsigned char> chunk) {
  // Must come first, since the header reads below rely on the fixed fields being there.
  if (chunk.size() < static_cast<std::size_t>(kChunkFixedFields)) return std::nullopt;
  if (bigEndianAt(chunk, offsetof(ChunkHeader, magic)) != kUniqueId) return std::nullopt;
  const std::int32_t headerSize = bigEndianAt(chunk, offsetof(ChunkHeader, headerSize));
  // The chunk states its own header length, which places the record. The lower bound also rules
  // out negative values before the cast to size_t below.
  if (headerSize < kChunkFixedFields || headerSize > kChunkHeaderSize) return std::nullopt;
  if (bigEndianAt(chunk, offsetof(ChunkHeader, recordCount)) < 1) return std::nullopt;
  if (bigEndianAt(chunk, offsetof(ChunkHeader, recordSize)) != static_cast<std::int32_t>(kRecordSize)) {
    return std::nullopt;
  }
  // Bytes after the first record are allowed and ignored.
  if (chunk.size() < static_cast<std::size_t>(headerSize) + kRecordSize) return std::nullopt;
  std::uint8_t bytes[kRecordSize];
  std::memcpy(bytes, chunk.data() + headerSize, kRecordSize);
  swapRecordByteOrder(bytes);
  ProgramRecord record;
  // Copied rather than cast, because the chunk's bytes need not be aligned for a ProgramRecord.
  std::memcpy(&record, bytes, kRecordSize);
  return record;
}

void prepareForEngine(ProgramRecord& record, float sampleRate, std::int32_t hostBlockSize) {
  std::int32_t integerSampleRate = record.sampleRate;
  prepareRecord(record, nullptr, nullptr, kEngineOptionWord, sampleRate, integerSampleRate, hostBlockSize);
}

}  // namespace lumo::diagram
