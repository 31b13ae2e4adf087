/*
 * Checks swapRecordByteOrder against a swap worked out separately, and checks the record layout
 * that this rests on. recordMembers lists the members by hand, with offsets and element widths
 * taken from the compiler; expectedSwap walks that list, and two tests compare its answer with the
 * real swap on seeded random bytes. Two others do without the list: one looks for fixed byte
 * values, the other swaps twice. A member added to ProgramRecord must be added to the list too, or
 * the coverage test finds its bytes unowned.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "engine/program_record.h"

namespace lumo {
namespace {

// One member of the record as the compiler lays it out: bytes it spans and the width of one element. Texts and
// padding are bytes, so reversing one of their elements leaves them as they are.
struct Member {
  const char* name;
  std::size_t offset;
  std::size_t size;
  std::size_t width;
};

// The offset is the distance in bytes from the start of a probe record to the member inside it.
// Stripping the array extents gives the width of one element, so a two-dimensional array of 16-bit
// values has width 2, whatever its size.
template <typename T>
Member member(const char* name, T ProgramRecord::*field) {
  static const ProgramRecord probe{};
  const auto* base = reinterpret_cast<const std::uint8_t*>(&probe);
  const auto* at = reinterpret_cast<const std::uint8_t*>(&(probe.*field));
  return {name, static_cast<std::size_t>(at - base), sizeof(T), sizeof(std::remove_all_extents_t<T>)};
}

#define LUMO_MEMBER(field) member(#field, &ProgramRecord::field)

// Built on the first call and shared by the tests after that. The order of the entries does not
// matter, as the offsets come from the members themselves.
const std::vector<Member>& recordMembers() {
  static const std::vector<Member> members = {
      LUMO_MEMBER(formatVersion),
      LUMO_MEMBER(padding0),
      LUMO_MEMBER(recordTag),
      LUMO_MEMBER(channelFlags),
      LUMO_MEMBER(padding1),
      LUMO_MEMBER(sampleRate),
      LUMO_MEMBER(oscPhase),
      LUMO_MEMBER(outGain),
      LUMO_MEMBER(outSend),
      LUMO_MEMBER(addend),
      LUMO_MEMBER(modTarget),
      LUMO_MEMBER(decayCoef),
      LUMO_MEMBER(threshold),
      LUMO_MEMBER(appliedFreqUnit),
      LUMO_MEMBER(filterFreq),
      LUMO_MEMBER(filterQ),
      LUMO_MEMBER(oscFreq),
      LUMO_MEMBER(startPhase),
      LUMO_MEMBER(lineFrames),
      LUMO_MEMBER(modDest),
      LUMO_MEMBER(modAmount),
      LUMO_MEMBER(spare1),
      LUMO_MEMBER(ampPending),
      LUMO_MEMBER(trackedFilterPending),
      LUMO_MEMBER(trackedOscPending),
      LUMO_MEMBER(spare2),
      LUMO_MEMBER(spare3),
      LUMO_MEMBER(active),
      LUMO_MEMBER(shapeAmount),
      LUMO_MEMBER(trackedFreq),
      LUMO_MEMBER(minLag),
      LUMO_MEMBER(trackInterval),
      LUMO_MEMBER(maxLag),
      LUMO_MEMBER(exponent),
      LUMO_MEMBER(procType),
      LUMO_MEMBER(quantStep),
      LUMO_MEMBER(timeSamples),
      LUMO_MEMBER(sourceType),
      LUMO_MEMBER(spare4),
      LUMO_MEMBER(spare5),
      LUMO_MEMBER(spare6),
      LUMO_MEMBER(spare7),
      LUMO_MEMBER(freqUnit),
      LUMO_MEMBER(sliderTarget),
      LUMO_MEMBER(sliderMin),
      LUMO_MEMBER(sliderMax),
      LUMO_MEMBER(sliderValue),
      LUMO_MEMBER(sliderName),
      LUMO_MEMBER(description),
      LUMO_MEMBER(targetScale),
      LUMO_MEMBER(spare8),
      LUMO_MEMBER(padding2),
      LUMO_MEMBER(spare9),
      LUMO_MEMBER(spare10),
      LUMO_MEMBER(collectionTag),
      LUMO_MEMBER(programName),
  };
  return members;
}

#undef LUMO_MEMBER

// Keeps the low byte of each draw. The generator is fully specified by the standard, so a seed
// stands for the same record everywhere.
std::vector<std::uint8_t> randomRecordBytes(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(kRecordSize);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// What a swap limited to `available` bytes must give, worked out from the members alone.
std::vector<std::uint8_t> expectedSwap(const std::vector<std::uint8_t>& bytes, std::size_t available) {
  std::vector<std::uint8_t> expected = bytes;
  for (const Member& m : recordMembers()) {
    // An element is reversed only when its last byte lies within both the member and the limit.
    // For the 4-byte recordTag at offset 4, a limit of 6 fails, since 4 + 4 > 6, and a limit of 8
    // passes.
    for (std::size_t at = m.offset; at + m.width <= m.offset + m.size && at + m.width <= available; at += m.width) {
      std::reverse(expected.begin() + static_cast<std::ptrdiff_t>(at),
                   expected.begin() + static_cast<std::ptrdiff_t>(at + m.width));
    }
  }
  return expected;
}

// A count of 0 is a gap, such as padding the compiler put in or a member left off the list; 2 is
// an overlap. The ASSERT comes before the counting so that a bad offset cannot write past the
// vector.
TEST(ProgramRecordLayout, MembersCoverEveryByteOnce) {
  std::vector<int> owners(kRecordSize, 0);
  for (const Member& m : recordMembers()) {
    ASSERT_LE(m.offset + m.size, kRecordSize) << m.name;
    for (std::size_t at = m.offset; at < m.offset + m.size; ++at) ++owners[at];
  }
  for (std::size_t at = 0; at < kRecordSize; ++at) EXPECT_EQ(owners[at], 1) << "byte " << at;
}

TEST(ProgramRecordSwap, ReversesEachNumericFieldAtItsWidthAndLeavesTextsAndPadding) {
  const std::vector<std::uint8_t> original = randomRecordBytes(7);
  std::vector<std::uint8_t> swapped = original;
  swapRecordByteOrder(swapped.data());
  const std::vector<std::uint8_t> expected = expectedSwap(original, kRecordSize);
  for (std::size_t at = 0; at < kRecordSize; ++at) EXPECT_EQ(swapped[at], expected[at]) << "byte " << at;
}

TEST(ProgramRecordSwap, WritesBigEndianValues) {
  ProgramRecord record{};
  record.recordTag = kRecordTag;
  // Two different bytes, so that a swap left out or done twice shows.
  record.outSend[3][1] = 0x0102;
  record.oscFreq[0] = 1.0f;  // 0x3F800000
  std::strcpy(record.programName, "Lumo");
  auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
  swapRecordByteOrder(bytes);
  const std::uint8_t tag[] = {0x12, 0xB9, 0xB0, 0xA1};
  EXPECT_EQ(std::memcmp(bytes + 4, tag, sizeof tag), 0);
  // Element [3][1] is number 2 * 3 + 1 = 7 in row order, which puts it 14 bytes into outSend.
  const std::size_t send = offsetof(ProgramRecord, outSend) + 2 * (2 * 3 + 1);
  EXPECT_EQ(bytes[send], 0x01);
  EXPECT_EQ(bytes[send + 1], 0x02);
  EXPECT_EQ(bytes[offsetof(ProgramRecord, oscFreq)], 0x3F);
  EXPECT_EQ(bytes[offsetof(ProgramRecord, oscFreq) + 1], 0x80);
  EXPECT_STREQ(record.programName, "Lumo");
}

TEST(ProgramRecordSwap, SwappingTwiceRestoresTheBytes) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    // 451 ends inside lineFrames: a field cut off by the limit has to stay put in both passes for
    // the bytes to come back.
    for (std::size_t available : {kRecordSize, std::size_t{1000}, std::size_t{451}}) {
      const std::vector<std::uint8_t> original = randomRecordBytes(seed);
      std::vector<std::uint8_t> bytes = original;
      swapRecordByteOrder(bytes.data(), available);
      swapRecordByteOrder(bytes.data(), available);
      EXPECT_EQ(bytes, original) << "seed " << seed << ", available " << available;
    }
  }
}

TEST(ProgramRecordSwap, TruncatedRecordConvertsOnlyWholeFields) {
  // Cuts at nothing, inside recordTag, right after it, inside lineFrames, inside an oscPhase element, inside the
  // first slider target, inside spare9, and one byte short of the end of spare10, the last numeric field.
  const std::size_t cuts[] = {0, 6, 8, 450, 17, 1141, 2146, 2151};
  const std::vector<std::uint8_t> original = randomRecordBytes(11);
  for (std::size_t available : cuts) {
    std::vector<std::uint8_t> bytes = original;
    swapRecordByteOrder(bytes.data(), available);
    EXPECT_EQ(bytes, expectedSwap(original, available)) << "available " << available;
    // Checked apart from the expected swap, so that a write past the limit gets its own message.
    // With a limit of 0 this covers the whole record.
    EXPECT_TRUE(std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(available), bytes.end(),
                           original.begin() + static_cast<std::ptrdiff_t>(available)))
        << "bytes past " << available << " changed";
  }
}

}  // namespace
}  // namespace lumo
