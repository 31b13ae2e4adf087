// The state chunk: the header template (whose map arrays are the live MIDI map), writing the bank or the current
// program big-endian, and reading a chunk back with every size, count and offset checked before any byte is read.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "host/machine_core.h"
#include "host/shared_fields.h"

namespace lumo {

namespace {

// Saves and restores the core's state as one block: fixed header fields, a controller array, a
// channel array of equal length, a check byte, then records a fixed stride apart. initChunkHeader
// fills the constant fields and must run before a chunk is written. getChunk copies the records
// into chunkBuffer under engineLock, then adds the header and the big-endian order once the lock
// is released. setChunk does all its checks first, so a refused chunk changes nothing; it then
// loads the records under the lock and the map and selection after it.
static_assert(std::endian::native == std::endian::little, "records are swapped from little-endian");

constexpr std::int32_t kMapCount = kMapEntries;
// Only the first map array has a fixed place. The channels start mapCount bytes further on, so a
// chunk with a map of another length can still be read.
constexpr std::uint64_t kControllerOffset = offsetof(ChunkHeader, controller);

std::uint32_t readBigEndian(const std::uint8_t* at) {
  return (static_cast<std::uint32_t>(at[0]) << 24) | (static_cast<std::uint32_t>(at[1]) << 16) |
         (static_cast<std::uint32_t>(at[2]) << 8) | static_cast<std::uint32_t>(at[3]);
}

void writeBigEndian(std::uint8_t* at, std::int32_t value) {
  // Shifting the unsigned form gives negative values a plain bit pattern: -1 is written as four FF
  // bytes.
  const auto bits = static_cast<std::uint32_t>(value);
  at[0] = static_cast<std::uint8_t>(bits >> 24);
  at[1] = static_cast<std::uint8_t>(bits >> 16);
  at[2] = static_cast<std::uint8_t>(bits >> 8);
  at[3] = static_cast<std::uint8_t>(bits);
}

}  // namespace

void MachineCore::initChunkHeader() {
  chunkHeader.magic = kUniqueId;
  chunkHeader.version = kVendorVersion;
  chunkHeader.headerSize = kChunkHeaderSize;
  chunkHeader.recordSize = static_cast<std::int32_t>(kRecordSize);
  chunkHeader.mapCount = kMapCount;
  // Each entry starts without a controller. recordCount and currentProgram are not set here
  // because writeChunkHeader takes them as arguments.
  for (int j = 0; j < kMapEntries; ++j) storeMapping(j, kNoController, 0);
}

void MachineCore::writeChunkHeader(std::uint8_t* out, std::int32_t recordCount, std::int32_t currentProgram) {
  writeBigEndian(out + offsetof(ChunkHeader, magic), chunkHeader.magic);
  writeBigEndian(out + offsetof(ChunkHeader, version), chunkHeader.version);
  writeBigEndian(out + offsetof(ChunkHeader, headerSize), chunkHeader.headerSize);
  writeBigEndian(out + offsetof(ChunkHeader, recordCount), recordCount);
  writeBigEndian(out + offsetof(ChunkHeader, recordSize), chunkHeader.recordSize);
  writeBigEndian(out + offsetof(ChunkHeader, currentProgram), currentProgram);
  writeBigEndian(out + offsetof(ChunkHeader, mapCount), chunkHeader.mapCount);
  for (int j = 0; j < kMapEntries; ++j) {
    out[offsetof(ChunkHeader, controller) + j] = mappedController(j);
    out[offsetof(ChunkHeader, channel) + j] = mappedChannel(j);
  }
  // The random bits may differ from save to save, but the marker bits are forced on, and those are
  // all that setChunk tests.
  out[offsetof(ChunkHeader, checkByte)] = static_cast<std::uint8_t>(random.next() & 0xFF) | kCheckByteMarker;
  std::memcpy(out + offsetof(ChunkHeader, padding), chunkHeader.padding, sizeof chunkHeader.padding);
}

std::int32_t MachineCore::getChunk(void** data, bool isPreset) {
  std::uint8_t* const records = chunkBuffer.get() + kChunkHeaderSize;
  std::int32_t count;
  std::int32_t selected;
  {
    std::lock_guard<std::mutex> guard(engineLock);
    applyPendingSliders();
    if (isPreset) {
      ProgramRecord& record = *currentRecord();
      record.formatVersion = kFormatVersion;
      readRecord(record, records);
      count = 1;
      selected = 0;
    } else {
      for (std::int32_t slot = 0; slot < kPrograms; ++slot) {
        bank[slot].formatVersion = kFormatVersion;
        readRecord(bank[slot], records + slot * kRecordSize);
      }
      count = kPrograms;
      selected = currentProgramIndex();
    }
  }
  updateLatencyAfterSliders();
  writeChunkHeader(chunkBuffer.get(), count, selected);
  // The swap works on the copies in chunkBuffer, not on the live bank, so it can run outside
  // engineLock. The caller receives a pointer into that buffer, which the next getChunk
  // overwrites.
  for (std::int32_t i = 0; i < count; ++i) swapRecordByteOrder(records + i * kRecordSize);
  *data = chunkBuffer.get();
  return isPreset ? programChunkSize : bankChunkSize;
}

std::int32_t MachineCore::setChunk(const void* data, std::int32_t byteSize, bool isPreset) {
  if (data == nullptr || byteSize < kChunkFixedFields) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const auto available = static_cast<std::uint64_t>(byteSize);

  if (static_cast<std::int32_t>(readBigEndian(bytes + offsetof(ChunkHeader, magic))) != kUniqueId) return 0;
  const std::uint64_t headerSize = readBigEndian(bytes + offsetof(ChunkHeader, headerSize));
  if (headerSize > kChunkHeaderSize) return 0;

  const auto mapCount = static_cast<std::int32_t>(readBigEndian(bytes + offsetof(ChunkHeader, mapCount)));
  if (mapCount < 0) return 0;
  // With a map of 10 entries the check byte lies 20 bytes past kControllerOffset. The 64-bit sum
  // keeps a huge mapCount from wrapping round and passing the next test.
  const std::uint64_t checkAt = kControllerOffset + 2 * static_cast<std::uint64_t>(mapCount);
  if (checkAt + 1 > headerSize || checkAt >= available) return 0;
  if ((bytes[checkAt] & kCheckByteMarker) != kCheckByteMarker) return 0;

  const auto recordCount = static_cast<std::int32_t>(readBigEndian(bytes + offsetof(ChunkHeader, recordCount)));
  const std::int32_t count = std::min(recordCount, isPreset ? 1 : kPrograms);
  if (count < 0) return 0;
  // Records lie `stride` apart; at most one record's worth of each is taken, and never more than one slot.
  const std::uint64_t stride = readBigEndian(bytes + offsetof(ChunkHeader, recordSize));
  const std::uint64_t taken = std::min<std::uint64_t>(stride, kRecordSize);
  // The last record needs only its taken bytes, not a full stride: three records end at headerSize
  // + 2 * stride + taken. With no records the header alone must fit.
  const std::uint64_t recordsEnd =
      count == 0 ? headerSize : headerSize + static_cast<std::uint64_t>(count - 1) * stride + taken;
  if (recordsEnd > available) return 0;

  const auto selected = static_cast<std::int32_t>(readBigEndian(bytes + offsetof(ChunkHeader, currentProgram)));
  std::uint64_t programSource = headerSize;
  // When one program is loaded, currentProgram chooses the record: number 3 of 8 lies at
  // headerSize + 3 * stride. A number out of range falls back to the first record.
  if (isPreset && selected > 0 && selected < recordCount) {
    programSource = headerSize + static_cast<std::uint64_t>(selected) * stride;
    if (programSource + taken > available) return 0;
  }

  bool selectStored = false;
  {
    std::uint8_t record[kRecordSize];
    std::lock_guard<std::mutex> guard(engineLock);
    for (std::int32_t i = 0; i < count; ++i) {
      ProgramRecord& destination = isPreset ? *currentRecord() : bank[i];
      const std::uint64_t source = isPreset ? programSource : headerSize + static_cast<std::uint64_t>(i) * stride;
      // A shorter record leaves the rest of the slot as it was.
      readRecord(destination, record);
      std::memcpy(record, bytes + source, taken);
      swapRecordByteOrder(record, taken);
      writeRecord(destination, record);
    }
    // Only a bank chunk changes the selection; for a single program the stored number merely
    // picked the source record.
    selectStored = !isPreset && selected >= 0 && selected < kPrograms;
    prepareProgram();
  }

  // Entries beyond the stored map keep their present assignment, and surplus stored entries are
  // ignored.
  const std::int32_t restored = std::min(mapCount, kMapCount);
  for (std::int32_t j = 0; j < restored; ++j) {
    storeMapping(j, bytes[kControllerOffset + j], bytes[kControllerOffset + mapCount + j]);
  }
  if (selectStored) selectProgram(selected);
  afterChunkLoad();
  return 1;
}

}  // namespace lumo
