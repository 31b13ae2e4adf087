/*
 * Checks how a plug-in's state survives the trip through its binary chunk. A source plug-in writes
 * a bank or single-program chunk, the test may edit the raw bytes, and a target plug-in loads
 * them; the comparison is then made on record bytes, current index, controller map and the calls
 * seen by the fake host and editor. SetUp gives the two plug-ins different contents, so a value
 * found in the target shows which side it came from. Expected sizes follow from a 44-byte header
 * plus 2248 bytes per record, 21 records for a bank and one for a program.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "tests/host/host_fixture.h"

namespace lumo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::editorCalls;
using test::fakeHost;

constexpr std::size_t kHeader = 44;
constexpr std::size_t kRecord = kRecordSize;

// Copies the chunk out of the memory getChunk points to, so a test can keep it while the plug-in
// writes another, and can spoil its bytes without touching the plug-in.
Bytes chunkOf(MachinePlugin& plugin, bool isPreset) {
  void* data = nullptr;
  const vst::Int32 size = plugin.getChunk(&data, isPreset);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return Bytes(bytes, bytes + size);
}

// The length passed on is the vector's current size, so a test that resizes a chunk also tells the
// loader the shortened length. The tests expect 1 for an accepted chunk and 0 for a refused one.
vst::Int32 load(MachinePlugin& plugin, Bytes& chunk, bool isPreset) {
  return plugin.setChunk(chunk.data(), static_cast<vst::Int32>(chunk.size()), isPreset);
}

std::uint32_t be32(const Bytes& chunk, std::size_t at) {
  return (std::uint32_t{chunk[at]} << 24) | (std::uint32_t{chunk[at + 1]} << 16) | (std::uint32_t{chunk[at + 2]} << 8) |
         chunk[at + 3];
}

// Takes a signed value so that tests can plant negative fields: -1 is stored as FF FF FF FF. The
// shift runs 24, 16, 8, 0, which puts the highest byte first whatever the machine's own order.
void putBe32(Bytes& chunk, std::size_t at, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) chunk[at + i] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
}

const std::uint8_t* bytesOf(const ProgramRecord& record) {
  return reinterpret_cast<const std::uint8_t*>(&record);
}

// The state a refused load must leave alone. The plug-in's own index and the program number
// reported to the host are kept separately, so a change to just one of them still breaks equality.
struct Snapshot {
  Bytes bank;
  std::int32_t current;
  std::int32_t hostProgram;
  Bytes map;

  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(MachinePlugin& plugin) {
  Snapshot s;
  // Reads the whole bank in one run from slot 0, which relies on the records lying next to each
  // other in memory. Slot n then starts at n * kRecord in the copy, and tests index it that way.
  s.bank.assign(bytesOf(plugin.program(0)), bytesOf(plugin.program(0)) + kPrograms * kRecord);
  s.current = plugin.currentProgramIndex();
  s.hostProgram = plugin.getProgram();
  for (int j = 0; j < kMapEntries; ++j) {
    s.map.push_back(plugin.mappedController(j));
    s.map.push_back(plugin.mappedChannel(j));
  }
  return s;
}

// Arms learning for one slider, then sends a controller event for it to pick up. The order
// matters, since the event is what fills the armed slider's map entry: learn(plugin, 1, 4, 20)
// leaves controller 20 on channel 4 in entry 1.
void learn(MachinePlugin& plugin, int slider, int channel, int controller) {
  plugin.toggleLearn(slider);
  plugin.handleController(channel, controller, 0);
}

// Two plug-ins with different banks, current programs and maps: `source` writes chunks, `target` reads them.
class StateChunkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shared host and editor doubles are reset before the plug-ins are made, so that calls
    // counted in an earlier test don't carry over.
    test::resetDoubles();
    source = test::makePlugin();
    target = test::makePlugin();
    mark(*source, "Source", 1000);
    mark(*target, "Target", 2000);
    // Slot 9 is selected before 7, so both are prepared in the source as the target will prepare them.
    ASSERT_TRUE(source->selectProgram(9));
    // Leaves the source on program 7 while the target stays on 9, so a restored index can be told
    // from an untouched one. The maps differ too: entry 5 is controller 64 on channel 9 in the
    // source, but 50 on channel 6 in the target.
    ASSERT_TRUE(source->selectProgram(7));
    learn(*source, 1, 4, 20);
    learn(*source, 5, 9, 64);
    ASSERT_TRUE(target->selectProgram(9));
    learn(*target, 5, 6, 50);
  }

  // Fields that preparation leaves alone, different in every slot.
  static void mark(MachinePlugin& plugin, const char* name, std::int32_t base) {
    // The base makes each value traceable: slot 3 gets 1003 in the source and 2003 in the target.
    // The version starts at 3 so that tests can see it become 6 when a chunk is written.
    for (std::int32_t slot = 0; slot < kPrograms; ++slot) {
      ProgramRecord& record = plugin.program(slot);
      std::snprintf(record.programName, sizeof record.programName, "%s %d", name, slot);
      record.spare9 = base + slot;
      record.oscFreq[3] = static_cast<float>(base + slot);
      record.formatVersion = 3;
    }
  }

  void expectMapOf(const MachinePlugin& expected, const MachinePlugin& actual) {
    for (int j = 0; j < kMapEntries; ++j) {
      EXPECT_EQ(actual.mappedController(j), expected.mappedController(j)) << j;
      EXPECT_EQ(actual.mappedChannel(j), expected.mappedChannel(j)) << j;
    }
  }

  std::unique_ptr<MachinePlugin> source;
  std::unique_ptr<MachinePlugin> target;
};

TEST_F(StateChunkTest, BankChunkRestoresEveryProgramTheIndexAndTheMap) {
  Bytes chunk = chunkOf(*source, false);
  ASSERT_EQ(chunk.size(), 47252u);
  // Writing the chunk also updates the source's own records from version 3 to 6. The byte
  // comparison below depends on this, because the loaded records carry 6 as well.
  for (std::int32_t slot = 0; slot < kPrograms; ++slot) EXPECT_EQ(source->program(slot).formatVersion, 6);

  EXPECT_EQ(load(*target, chunk, false), 1);

  for (std::int32_t slot = 0; slot < kPrograms; ++slot) {
    EXPECT_TRUE(test::sameBytes(target->program(slot), source->program(slot))) << "slot " << slot;
  }
  EXPECT_EQ(target->currentProgramIndex(), 7);
  EXPECT_EQ(target->getProgram(), 7);
  // The engine must point at the target's own slot 7 record, not at a temporary copy or at the
  // slot that was current before.
  EXPECT_EQ(target->modularEngine()->program, &target->program(7));
  expectMapOf(*source, *target);
}

TEST_F(StateChunkTest, ProgramChunkReplacesOnlyTheCurrentProgram) {
  // The source writes slot 4 and the target is on 9, so the record has to land in the target's
  // current slot rather than in the slot it came from.
  ASSERT_TRUE(source->selectProgram(4));
  Bytes chunk = chunkOf(*source, true);
  ASSERT_EQ(chunk.size(), 2292u);
  const Snapshot before = snapshot(*target);

  EXPECT_EQ(load(*target, chunk, true), 1);

  EXPECT_TRUE(test::sameBytes(target->program(9), source->program(4)));
  EXPECT_EQ(target->program(9).formatVersion, 6);
  EXPECT_EQ(target->currentProgramIndex(), 9);
  const Snapshot after = snapshot(*target);
  for (std::int32_t slot = 0; slot < kPrograms; ++slot) {
    if (slot == 9) continue;
    EXPECT_EQ(std::memcmp(&after.bank[slot * kRecord], &before.bank[slot * kRecord], kRecord), 0) << slot;
  }
  expectMapOf(*source, *target);
}

TEST_F(StateChunkTest, HeaderIsBigEndianWithTheMarkedCheckByte) {
  for (bool isPreset : {false, true}) {
    const Bytes chunk = chunkOf(*source, isPreset);
    ASSERT_EQ(chunk.size(), isPreset ? 2292u : 47252u);
    EXPECT_EQ(std::memcmp(chunk.data(), "Zorv", 4), 0);
    EXPECT_EQ(be32(chunk, 4), 0x10003u);
    const Bytes headerSize(chunk.begin() + 8, chunk.begin() + 12);
    EXPECT_EQ(headerSize, (Bytes{0x00, 0x00, 0x00, 0x2C}));
    EXPECT_EQ(be32(chunk, 12), isPreset ? 1u : 21u);
    EXPECT_EQ(be32(chunk, 16), 2248u);
    // A program chunk stores index 0 although the source is on 7, because its only record is
    // number 0 within the chunk.
    EXPECT_EQ(be32(chunk, 20), isPreset ? 0u : 7u);
    EXPECT_EQ(be32(chunk, 24), 6u);
    const Bytes controllers(chunk.begin() + 28, chunk.begin() + 34);
    const Bytes channels(chunk.begin() + 34, chunk.begin() + 40);
    // Six controllers come first, then six channels, not pairs. Entries 1 and 5 were learned in
    // SetUp; the others show 123 and channel 0, the values of an unlearned slider.
    EXPECT_EQ(controllers, (Bytes{123, 20, 123, 123, 123, 64}));
    EXPECT_EQ(channels, (Bytes{0, 4, 0, 0, 0, 9}));
    EXPECT_EQ(chunk[40] & kCheckByteMarker, kCheckByteMarker);

    // The first record: the current program alone, or slot 0 of the bank.
    const ProgramRecord& first = source->program(isPreset ? 7 : 0);
    // Numeric fields are swapped to big-endian inside the record, while the name at offset 2184 is
    // compared as plain characters and must keep its order.
    EXPECT_EQ(be32(chunk, kHeader + 12), static_cast<std::uint32_t>(first.sampleRate));
    EXPECT_EQ(be32(chunk, kHeader + 2144), static_cast<std::uint32_t>(first.spare9));
    EXPECT_EQ(std::memcmp(&chunk[kHeader + 2184], first.programName, kProgramNameSize), 0);
    // Swapping a copy of the stored record back must give the in-memory record byte for byte,
    // which covers the fields not checked one by one above.
    Bytes native(chunk.begin() + kHeader, chunk.begin() + kHeader + kRecord);
    swapRecordByteOrder(native.data());
    EXPECT_EQ(std::memcmp(native.data(), &first, kRecord), 0);
  }
}

TEST_F(StateChunkTest, ChunksInARowDifferOnlyInTheRandomBitsOfTheCheckByte) {
  const Bytes first = chunkOf(*source, false);
  std::set<std::uint8_t> checkBytes;
  for (int i = 0; i < 32; ++i) {
    const Bytes next = chunkOf(*source, false);
    ASSERT_EQ(next.size(), first.size());
    for (std::size_t at = 0; at < next.size(); ++at) {
      if (at == 40) continue;
      ASSERT_EQ(next[at], first[at]) << "byte " << at;
    }
    EXPECT_EQ(next[40] & kCheckByteMarker, kCheckByteMarker);
    checkBytes.insert(next[40]);
  }
  // Repeats among the 32 check bytes are allowed; it is enough that two of them differ.
  EXPECT_GT(checkBytes.size(), 1u);
}

TEST_F(StateChunkTest, PendingSlidersAreAppliedBeforeTheRecordsAreCopied) {
  // A fresh program, so that no other slider (the learning in SetUp left two pending) drives the same gain.
  source->initProgram(source->program(4), 2);
  test::makeGainSlider(source->program(4), 0);
  ASSERT_TRUE(source->selectProgram(4));
  ProgramRecord& current = source->currentProgram();
  source->setParameter(0, 0.5f);
  const Bytes chunk = chunkOf(*source, true);
  // The slider value must have reached the live record, not just the written copy. The comparison
  // after it then shows that the chunk was taken after that change.
  EXPECT_FLOAT_EQ(current.outGain[0][0], 0.5f);
  Bytes native(chunk.begin() + kHeader, chunk.end());
  swapRecordByteOrder(native.data());
  EXPECT_EQ(std::memcmp(native.data(), &current, kRecord), 0);
}

TEST_F(StateChunkTest, RefusedChunksChangeNothing) {
  // Each case names how the chunk is written and how it is loaded, because the two may differ;
  // spoil damages an otherwise valid chunk in one way.
  struct Case {
    const char* what;
    bool writtenAsPreset;
    bool loadAsPreset;
    std::function<void(Bytes&)> spoil;
  };
  // Some cases sit right at a limit. 27 bytes is one short of the 28 bytes of fixed fields. A map
  // count of 8 needs 28 + 16 = 44 bytes, leaving no room for the check byte in a 44-byte header.
  // Five records end before record 7, which the stored index selects. A record size of -8 reads as
  // 4294967288 unsigned, and seven times that wraps in 32 bits to -56, so a wrapped offset would
  // point 12 bytes before the chunk.
  const Case cases[] = {
      {"shorter than the fixed header fields", false, false, [](Bytes& c) { c.resize(27); }},
      {"wrong magic", false, false, [](Bytes& c) { c[0] = 'z'; }},
      {"header size 45", false, false, [](Bytes& c) { putBe32(c, 8, 45); }},
      {"negative header size", true, true, [](Bytes& c) { putBe32(c, 8, -1); }},
      {"map not fitting the header", false, false, [](Bytes& c) { putBe32(c, 24, 8); }},
      {"negative map count", true, true, [](Bytes& c) { putBe32(c, 24, -1); }},
      {"huge map count", false, false, [](Bytes& c) { putBe32(c, 24, 0x7FFFFFFF); }},
      {"check byte without marker", false, false,
       [](Bytes& c) { c[40] = static_cast<std::uint8_t>(~kCheckByteMarker); }},
      {"check byte missing one marker bit", true, true, [](Bytes& c) { c[40] = kCheckByteMarker & 0xFE; }},
      {"header beyond the bytes", true, true, [](Bytes& c) { c.resize(40); }},
      {"negative record count", false, false, [](Bytes& c) { putBe32(c, 12, -1); }},
      {"bank one byte short", false, false, [](Bytes& c) { c.pop_back(); }},
      {"program one byte short", true, true, [](Bytes& c) { c.pop_back(); }},
      {"program one byte short read as bank", true, false, [](Bytes& c) { c.pop_back(); }},
      {"selected record outside", false, true, [](Bytes& c) { c.resize(kHeader + 5 * kRecord); }},
      {"longer records beyond the bytes", false, false, [](Bytes& c) { putBe32(c, 16, 3000); }},
      {"selected record beyond the bytes at a huge stride", false, true, [](Bytes& c) { putBe32(c, 16, -8); }},
  };
  // With this same vendor, LoadsNotifyTheWindowAndOnlyAProgramChangeRefreshesTheHost sees a
  // display update after a successful bank load, so a count of zero here comes from the refusal
  // and not from the host's identity.
  fakeHost().vendor = "Ableton";
  for (const Case& c : cases) {
    Bytes chunk = chunkOf(*source, c.writtenAsPreset);
    c.spoil(chunk);
    const Snapshot before = snapshot(*target);
    const int refreshes = editorCalls().refreshes;
    fakeHost().calls.clear();

    EXPECT_EQ(load(*target, chunk, c.loadAsPreset), 0) << c.what;

    EXPECT_TRUE(snapshot(*target) == before) << c.what;
    EXPECT_EQ(editorCalls().refreshes, refreshes) << c.what;
    EXPECT_EQ(fakeHost().count(vst::audioMasterUpdateDisplay), 0) << c.what;
  }
  // Null data and a negative length are passed directly, since load always takes both from a
  // vector.
  const Snapshot before = snapshot(*target);
  Bytes chunk = chunkOf(*source, false);
  EXPECT_EQ(target->setChunk(nullptr, 47252, false), 0);
  EXPECT_EQ(target->setChunk(chunk.data(), -1, false), 0);
  EXPECT_TRUE(snapshot(*target) == before);
}

TEST_F(StateChunkTest, ProgramChunkLoadedAsBankFillsSlotZeroAndSelectsIt) {
  ASSERT_TRUE(source->selectProgram(4));
  Bytes chunk = chunkOf(*source, true);
  const Snapshot before = snapshot(*target);

  EXPECT_EQ(load(*target, chunk, false), 1);

  // The chunk's record count of 1 means just slot 0 is filled, and its stored index 0 moves the
  // target from program 9 to 0. Slots 1 to 20 must keep their bytes.
  EXPECT_TRUE(test::sameBytes(target->program(0), source->program(4)));
  EXPECT_EQ(target->currentProgramIndex(), 0);
  EXPECT_EQ(target->getProgram(), 0);
  const Snapshot after = snapshot(*target);
  for (std::int32_t slot = 1; slot < kPrograms; ++slot) {
    EXPECT_EQ(std::memcmp(&after.bank[slot * kRecord], &before.bank[slot * kRecord], kRecord), 0) << slot;
  }
}

TEST_F(StateChunkTest, BankChunkLoadedAsProgramTakesTheRecordOfItsStoredIndex) {
  struct Case {
    std::int32_t stored;
    std::int32_t record;
  };
  // Stored indices 0 to 20 pick that record; 21, 30 and -3 lie outside the bank and fall back to
  // record 0 instead of refusing the chunk. The target's own index stays at 9 throughout.
  const Case cases[] = {{7, 7}, {0, 0}, {20, 20}, {21, 0}, {30, 0}, {-3, 0}};
  // Every slot prepared in the source, so the target's preparation of what it loads changes nothing.
  for (std::int32_t slot = 0; slot < kPrograms; ++slot) ASSERT_TRUE(source->selectProgram(slot));
  for (const Case& c : cases) {
    Bytes chunk = chunkOf(*source, false);
    putBe32(chunk, 20, c.stored);
    EXPECT_EQ(load(*target, chunk, true), 1) << c.stored;
    EXPECT_TRUE(test::sameBytes(target->program(9), source->program(c.record))) << c.stored;
    EXPECT_EQ(target->currentProgramIndex(), 9);
  }
}

TEST_F(StateChunkTest, MapCountFourCarriesTheCheckByteAtOffset36) {
  const Bytes written = chunkOf(*source, true);
  Bytes chunk(written.begin(), written.begin() + 28);
  putBe32(chunk, 24, 4);
  // Four controllers, four channels, then the check byte at 28 + 4 + 4 = 36. Seven zero bytes pad
  // the header to the same 44 bytes, so the record still starts where it did.
  const Bytes map = {10, 11, 12, 13, 1, 2, 3, 4, kCheckByteMarker, 0, 0, 0, 0, 0, 0, 0};
  chunk.insert(chunk.end(), map.begin(), map.end());
  chunk.insert(chunk.end(), written.begin() + kHeader, written.end());
  ASSERT_EQ(chunk.size(), written.size());

  // The marker placed at offset 40, right for six entries, must be refused with four: the check
  // byte's position follows from the map count. This load comes first, while the target is still
  // as SetUp left it.
  Bytes misplaced = chunk;
  misplaced[36] = 0;
  misplaced[40] = kCheckByteMarker;
  EXPECT_EQ(load(*target, misplaced, true), 0);

  EXPECT_EQ(load(*target, chunk, true), 1);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(target->mappedController(j), 10 + j);
    EXPECT_EQ(target->mappedChannel(j), 1 + j);
  }
  // Entries beyond the stored count keep what the target had: 4 was never learned, and 5 still
  // holds the controller and channel from SetUp.
  EXPECT_EQ(target->mappedController(4), kNoController);
  EXPECT_EQ(target->mappedController(5), 50);
  EXPECT_EQ(target->mappedChannel(5), 6);
}

// A bank chunk of the source laid out with another distance between records.
Bytes withRecordSize(const Bytes& bank, std::size_t recordSize, std::uint8_t filler) {
  Bytes chunk(bank.begin(), bank.begin() + kHeader);
  putBe32(chunk, 16, static_cast<std::int32_t>(recordSize));
  for (int i = 0; i < kPrograms; ++i) {
    const auto record = bank.begin() + kHeader + i * kRecord;
    // Longer records are copied whole and then padded with filler: 2300 gives 52 extra bytes.
    // Shorter ones lose their tail and get no filler: 2000 drops the last 248 bytes.
    const std::size_t kept = std::min(recordSize, kRecord);
    chunk.insert(chunk.end(), record, record + kept);
    chunk.insert(chunk.end(), recordSize - kept, filler);
  }
  return chunk;
}

TEST_F(StateChunkTest, LongerRecordsGiveEachSlotItsFirst2248Bytes) {
  // The 0xEE filler exposes a wrong step: a loader advancing by 2248 instead of the stored 2300
  // would start slot 1 on filler bytes.
  Bytes chunk = withRecordSize(chunkOf(*source, false), 2300, 0xEE);
  EXPECT_EQ(load(*target, chunk, false), 1);
  for (std::int32_t slot = 0; slot < kPrograms; ++slot) {
    EXPECT_TRUE(test::sameBytes(target->program(slot), source->program(slot))) << "slot " << slot;
  }
}

TEST_F(StateChunkTest, ShorterRecordsStayWithinTheirSlots) {
  constexpr std::size_t kShort = 2000;
  Bytes chunk = withRecordSize(chunkOf(*source, false), kShort, 0);
  const Snapshot before = snapshot(*target);
  EXPECT_EQ(load(*target, chunk, false), 1);
  // Slots 9 (current before the load) and 7 (selected by it) are prepared afterwards.
  for (std::int32_t slot = 0; slot < kPrograms; ++slot) {
    if (slot == 7 || slot == 9) continue;
    const std::uint8_t* loaded = bytesOf(target->program(slot));
    EXPECT_EQ(std::memcmp(loaded, bytesOf(source->program(slot)), kShort), 0) << "slot " << slot;
    // The last 248 bytes of each slot must be the target's old ones. Were full records copied,
    // they would hold the start of the next stored record.
    EXPECT_EQ(std::memcmp(loaded + kShort, &before.bank[slot * kRecord + kShort], kRecord - kShort), 0)
        << "slot " << slot;
  }
  // Both sides meet in one slot: 1003 is the source's value from the first 2000 bytes, while the
  // name, at offset 2184, lies past the cut and stays the target's.
  EXPECT_EQ(target->program(3).oscFreq[3], 1003.0f);
  EXPECT_STREQ(target->program(3).programName, "Target 3");
}

TEST_F(StateChunkTest, LoadsNotifyTheWindowAndOnlyAProgramChangeRefreshesTheHost) {
  fakeHost().vendor = "Ableton";
  // Both chunks are made before the counters are read, so only the loads fall inside the counted
  // span.
  Bytes program = chunkOf(*source, true);
  Bytes bank = chunkOf(*source, false);

  int refreshes = editorCalls().refreshes;
  fakeHost().calls.clear();
  ASSERT_EQ(load(*target, program, true), 1);
  EXPECT_EQ(fakeHost().count(vst::audioMasterUpdateDisplay), 0);
  EXPECT_EQ(editorCalls().refreshes, refreshes + 1);

  refreshes = editorCalls().refreshes;
  fakeHost().calls.clear();
  // The bank's stored index moves the target from 9 to 7. That program change accounts for the
  // display update and for one more editor refresh than the program load caused.
  ASSERT_EQ(load(*target, bank, false), 1);
  EXPECT_EQ(fakeHost().count(vst::audioMasterUpdateDisplay), 1);
  EXPECT_EQ(editorCalls().refreshes, refreshes + 2);
}

TEST_F(StateChunkTest, LatencyIsReportedForTheLoadedProgram) {
  ProgramRecord& current = source->currentProgram();
  source->initProgram(current, 2);
  current.procType[0] = proc::Delay;
  current.timeSamples[0] = 441.0f;
  Bytes chunk = chunkOf(*source, true);
  ASSERT_EQ(load(*target, chunk, true), 1);
  // Both checks describe one delay: 441 samples are 0.01 seconds at 44100 samples per second. The
  // plug-in gives seconds, while the host's field holds whole samples.
  EXPECT_NEAR(target->latency(), 0.01, 1e-9);
  EXPECT_EQ(target->getAeffect()->initialDelay, 441);
}

}  // namespace
}  // namespace lumo
