/*
 * Checks the bank of 21 programs: selecting, naming and copying slots, and how the factory
 * programs and fresh ones fill it. Selecting the current slot only resets running state, whereas
 * selecting another slot prepares its record in full, and several tests tell the two apart by
 * planting values that preparation would correct. The fill tests run the factory builder a second
 * time into a scratch bank and compare the slots byte for byte. Refused calls must leave the
 * selection, the buffers and the window log as they were.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "engine/program_preparation.h"
#include "factory/factory_bank.h"
#include "tests/host/host_fixture.h"

namespace lumo {
namespace {

using test::editorCalls;

class ProgramBankTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::resetDoubles();
    plugin = test::makePlugin();
  }

  std::unique_ptr<MachinePlugin> plugin;
};

TEST_F(ProgramBankTest, SelectingTheCurrentProgramOnlyResetsItsRunningState) {
  plugin->initProgram(plugin->program(5), 2);
  ASSERT_TRUE(plugin->selectProgram(5));
  ProgramRecord& record = plugin->program(5);
  // A full preparation would turn the zero step into 0.05.
  record.quantStep[0] = 0.0f;
  // Turns module 0 into a delay behind the plug-in's back. The latency of 441 / 44100 = 0.01 s
  // checked below proves that selecting the same slot again still recomputes it.
  record.procType[0] = proc::Delay;
  record.timeSamples[0] = 441.0f;
  plugin->engineState().writeIndex = 99;
  plugin->engineState().clearRequest = 0;
  const int refreshes = editorCalls().refreshes;

  EXPECT_TRUE(plugin->selectProgram(5));

  EXPECT_EQ(record.quantStep[0], 0.0f);
  EXPECT_EQ(plugin->engineState().writeIndex, 0);
  EXPECT_EQ(plugin->engineState().clearRequest, 1);
  EXPECT_NEAR(plugin->latency(), 0.01, 1e-9);
  EXPECT_EQ(editorCalls().refreshes, refreshes + 1);
}

TEST_F(ProgramBankTest, SelectingAnotherProgramPreparesItFully) {
  plugin->initProgram(plugin->program(6), 2);
  // Three things for preparation to correct: a zero step becomes 0.05, the rate goes from 48000 to
  // 44100, and 4800 samples, which are 100 ms, become 4410. With no delay module in the program
  // the line shrinks to one frame.
  plugin->program(6).quantStep[2] = 0.0f;
  plugin->program(6).sampleRate = 48000;
  plugin->program(6).timeSamples[1] = 4800.0f;

  ASSERT_TRUE(plugin->selectProgram(6));

  EXPECT_EQ(plugin->currentProgramIndex(), 6);
  EXPECT_EQ(plugin->getProgram(), 6);
  EXPECT_EQ(&plugin->currentProgram(), &plugin->program(6));
  EXPECT_EQ(plugin->modularEngine()->program, &plugin->program(6));
  EXPECT_FLOAT_EQ(plugin->program(6).quantStep[2], 0.05f);
  EXPECT_EQ(plugin->program(6).sampleRate, 44100);
  EXPECT_FLOAT_EQ(plugin->program(6).timeSamples[1], 4410.0f);
  EXPECT_EQ(plugin->program(6).lineFrames, 1);
}

TEST_F(ProgramBankTest, OutOfRangeSelectionChangesNothing) {
  ASSERT_TRUE(plugin->selectProgram(4));
  // Even selecting slot 4 again would reset this to 0, so 99 shows that a refused index causes no
  // work at all.
  plugin->engineState().writeIndex = 99;
  const int refreshes = editorCalls().refreshes;
  // 21 is the first index past the bank, and the integer limits would expose arithmetic done
  // before the range check. setProgram is tried as well; it returns nothing, so only the unchanged
  // state shows its refusal.
  for (std::int32_t index : {-1, 21, 127, INT_MIN, INT_MAX}) {
    EXPECT_FALSE(plugin->selectProgram(index)) << index;
    plugin->setProgram(index);
    EXPECT_EQ(plugin->currentProgramIndex(), 4);
    EXPECT_EQ(plugin->getProgram(), 4);
    EXPECT_EQ(&plugin->currentProgram(), &plugin->program(4));
    EXPECT_EQ(plugin->engineState().writeIndex, 99);
  }
  EXPECT_EQ(editorCalls().refreshes, refreshes);
}

TEST_F(ProgramBankTest, ProgramNamesKeepAtMost63Characters) {
  ASSERT_TRUE(plugin->selectProgram(2));
  std::string longName(70, 'n');
  longName[0] = 'L';
  plugin->setProgramName(longName.data());

  char text[128];
  // Filling the buffer with a visible character makes a missing terminator show up in the
  // comparison.
  std::memset(text, 'x', sizeof text);
  plugin->getProgramName(text);
  EXPECT_EQ(std::string(text), longName.substr(0, 63));
  EXPECT_EQ(plugin->program(2).programName[63], 0);

  ASSERT_EQ(editorCalls().names.size(), 1u);
  EXPECT_EQ(editorCalls().names[0].first, 2);
  // The window receives the text as it was passed in, all 70 characters, not the 63 that the
  // record keeps.
  EXPECT_EQ(editorCalls().names[0].second, longName);
}

TEST_F(ProgramBankTest, IndexedNamesAnswerOnlyForSlotsOfTheBank) {
  std::strcpy(plugin->program(20).programName, "Last One");
  char text[128];
  EXPECT_TRUE(plugin->getProgramNameIndexed(0, 20, text));
  EXPECT_STREQ(text, "Last One");
  EXPECT_TRUE(plugin->getProgramNameIndexed(7, 20, text)) << "the category is ignored";

  // A refused index leaves the caller's text untouched rather than emptying it. A null buffer is
  // refused too, even for a slot that exists.
  for (std::int32_t index : {21, -1}) {
    std::strcpy(text, "untouched");
    EXPECT_FALSE(plugin->getProgramNameIndexed(0, index, text));
    EXPECT_STREQ(text, "untouched");
  }
  EXPECT_FALSE(plugin->getProgramNameIndexed(0, 3, nullptr));
}

TEST_F(ProgramBankTest, AnUnterminatedNameIsCutAt63Characters) {
  // The whole field is filled, leaving no terminator for a plain string copy to stop at.
  std::memset(plugin->program(3).programName, 'q', kProgramNameSize);
  char text[128];
  std::memset(text, 'x', sizeof text);
  ASSERT_TRUE(plugin->getProgramNameIndexed(0, 3, text));
  EXPECT_EQ(std::string(text), std::string(63, 'q'));
  // The 63 characters and their terminator occupy text[0] to text[63], so the next byte must be
  // untouched.
  EXPECT_EQ(text[64], 'x');
}

TEST_F(ProgramBankTest, CopyProgramCopiesTheWholeCurrentRecord) {
  ProgramRecord& source = plugin->currentProgram();
  std::strcpy(source.programName, "Original");
  source.oscFreq[4] = 123.0f;
  // A copy by value, so that the refused calls can be checked against the slot's earlier bytes.
  const ProgramRecord target = plugin->program(3);
  const int refreshes = editorCalls().refreshes;

  // 0 is refused because it is the current program, which cannot be its own target; the other two
  // are outside the bank.
  for (vst::Int32 refused : {0, -1, 21}) {
    EXPECT_FALSE(plugin->copyProgram(refused)) << refused;
  }
  EXPECT_TRUE(test::sameBytes(plugin->program(3), target));

  EXPECT_TRUE(plugin->copyProgram(3));
  EXPECT_TRUE(test::sameBytes(plugin->program(3), plugin->program(0)));
  EXPECT_STREQ(plugin->program(3).programName, "Original");
  EXPECT_EQ(plugin->currentProgramIndex(), 0);
  // A copy changes neither the selection nor the current name, so the window hears nothing of it.
  EXPECT_EQ(editorCalls().refreshes, refreshes);
  EXPECT_TRUE(editorCalls().names.empty());
}

class BankFillTest : public ProgramBankTest {
 protected:
  // What the factory builder writes, on its own, into a scratch bank.
  std::int32_t buildScratch() {
    // The records start out zeroed, and the builder returns how many slots it wrote, counted from
    // slot 0. The tests take that number from here instead of fixing it.
    scratch = std::make_unique<ProgramRecord[]>(kPrograms);
    return buildFactoryBank(scratch.get(), 0);
  }

  std::unique_ptr<ProgramRecord[]> scratch;
};

TEST_F(BankFillTest, TheCollectionCoversTheSlotsTheFactoryWrote) {
  const std::int32_t written = buildScratch();
  const ProgramCollection& entry = plugin->collection(0);
  EXPECT_STREQ(entry.name, "Lumo Collection");
  EXPECT_EQ(entry.firstProgram, 0);
  EXPECT_EQ(entry.programCount, written);
  EXPECT_EQ(plugin->collectionCount(), 1);
  for (std::int32_t slot = 0; slot < kPrograms; ++slot) {
    ASSERT_TRUE(plugin->selectProgram(slot));
    // Slots past those the factory wrote belong to no collection, which is reported as -1.
    EXPECT_EQ(plugin->currentCollection(), slot < written ? 0 : -1) << slot;
  }
}

TEST_F(BankFillTest, FactorySlotsHoldTheTidiedFactoryProgramsAndTheRestAreFresh) {
  const std::int32_t written = buildScratch();
  // The plug-in tidies the texts when it fills its bank, so the scratch bank needs the same step
  // before its bytes can match.
  tidyBankTexts(scratch.get(), written);
  ProgramRecord fresh = {};
  // The bytes are compared raw, so the record is zeroed first and then initialised with the free
  // function, independently of the plug-in under test.
  lumo::initProgram(fresh, 2, 44100, kEngineOptionWord, nullptr, nullptr);
  // Slot 0 was prepared at construction; every other slot is as the fill left it.
  for (std::int32_t slot = 1; slot < kPrograms; ++slot) {
    const ProgramRecord& expected = slot < written ? scratch[slot] : fresh;
    EXPECT_TRUE(test::sameBytes(plugin->program(slot), expected)) << "slot " << slot;
  }
}

TEST(TidyBankTexts, EmptiesNamesOfInactiveSlidersAndConvertsDegreeSigns) {
  ProgramRecord records[2] = {};
  for (ProgramRecord& record : records) {
    std::strcpy(record.sliderName[0], "Gone ms");
    std::strcpy(record.sliderName[1], "Kept ms");
    // Gives slider 1 a first target, which makes it active. Slider 0 gets only a second one and
    // stays inactive.
    record.sliderTarget[1][0] = 8 + 13;
    // A slider is active by its first target only.
    record.sliderTarget[0][1] = 8 + 13;
    std::memset(record.description, 'a', kDescriptionSize);
    // The marked positions lie on both sides of the end of the conversion: 157 is the last one
    // converted, while 158 and 159 keep their byte.
    for (int at : {0, 100, 157, 158, 159}) record.description[at] = static_cast<char>(0xA1);
  }
  tidyBankTexts(records, 2);
  for (const ProgramRecord& record : records) {
    EXPECT_EQ(record.sliderName[0][0], 0);
    // Only the first character is cleared, so the rest of the old name is still there behind the
    // terminator.
    EXPECT_STREQ(record.sliderName[0] + 1, "one ms");
    EXPECT_STREQ(record.sliderName[1], "Kept ms");
    for (int at = 0; at < static_cast<int>(kDescriptionSize); ++at) {
      const auto byte = static_cast<unsigned char>(record.description[at]);
      if (at == 0 || at == 100 || at == 157) {
        EXPECT_EQ(byte, 0xB0) << at;
      } else if (at >= 158) {
        EXPECT_EQ(byte, 0xA1) << at;
      } else {
        EXPECT_EQ(byte, 'a') << at;
      }
    }
  }
}

}  // namespace
}  // namespace lumo
