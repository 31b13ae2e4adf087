// The bank of 21 programs: filling it at construction, selecting the current program, names and copies.
#include <cstring>

#include "factory/factory_bank.h"
#include "host/machine_core.h"
#include "host/shared_fields.h"

namespace lumo {

namespace {

constexpr std::size_t kMaxProgramNameLength = kProgramNameSize - 1;
constexpr std::size_t kDegreeScanBytes = 158;
constexpr unsigned char kMacDegreeSign = 0xA1;
constexpr unsigned char kWindowsDegreeSign = 0xB0;

// A name loaded from a chunk need not be terminated within its field; at most 63 characters leave it.
void copyProgramName(const ProgramRecord& record, char* text) {
  const std::size_t length = strnlen(record.programName, kMaxProgramNameLength);
  std::memcpy(text, record.programName, length);
  text[length] = 0;
}

}  // namespace

void tidyBankTexts(ProgramRecord* programs, std::int32_t count) {
  for (std::int32_t p = 0; p < count; ++p) {
    ProgramRecord& record = programs[p];
    for (std::int32_t s = 0; s < kSliders; ++s) {
      // A target list ends at its first zero, so a zero in the first place means the slider drives
      // nothing.
      if (record.sliderTarget[s][0] == 0) record.sliderName[s][0] = 0;
    }
    for (std::size_t i = 0; i < kDegreeScanBytes; ++i) {
      // The cast matters where char is signed: the byte 0xA1 would read as -95 there and not equal
      // 161.
      if (static_cast<unsigned char>(record.description[i]) == kMacDegreeSign) {
        record.description[i] = static_cast<char>(kWindowsDegreeSign);
      }
    }
  }
}

// buildFactoryBank returns the slot after the last one it filled. If that were 16, the collection
// would count 16 programs and slots 16 to 20 would be initialised as empty ones. The texts are
// tidied last, so that both kinds are covered.
void MachineCore::fillBank() {
  ProgramCollection& entry = bankTable[0];
  // The last byte of the name is not written here, so the terminator of a name that fills the
  // field relies on the table starting zeroed.
  std::strncpy(entry.name, kFactoryCollectionName, sizeof entry.name - 1);
  entry.firstProgram = 0;
  const std::int32_t next = buildFactoryBank(bank.get(), entry.firstProgram);
  entry.programCount = next - entry.firstProgram;
  for (std::int32_t slot = next; slot < kPrograms; ++slot) initProgram(bank[slot], kChannels);
  tidyBankTexts(bank.get(), kPrograms);
}

bool MachineCore::selectProgram(std::int32_t index) {
  if (index < 0 || index >= kPrograms) return false;
  {
    // The index, the record pointer and the engine's program change together under the lock, so
    // code that holds it sees all three on one program. Selecting the current program again only
    // resets its running state; a different one is prepared in full.
    std::lock_guard<std::mutex> guard(engineLock);
    const std::int32_t previous = currentIndex.load(std::memory_order_relaxed);
    currentIndex.store(index, std::memory_order_relaxed);
    current.store(&bank[index], std::memory_order_relaxed);
    if (engine) engine->program = &bank[index];
    if (index == previous) {
      resetRunningState();
    } else {
      prepareProgram();
    }
  }
  // Called after the lock is released. The mutex is not recursive, so a follow-up that came back
  // into selectProgram or copyProgram would otherwise deadlock.
  afterProgramChange();
  return true;
}

void MachineCore::setProgramName(const char* name) {
  const std::size_t length = strnlen(name, kMaxProgramNameLength);
  // One program throughout, even if a MIDI program change selects another meanwhile.
  ProgramRecord& record = *currentRecord();
  std::memcpy(record.programName, name, length);
  record.programName[length] = 0;
  if (EditorLink* editor = editorLink()) editor->programNameChanged(currentProgramIndex(), name);
}

void MachineCore::getProgramName(char* name) const {
  copyProgramName(*currentRecord(), name);
}

bool MachineCore::getProgramNameIndexed(std::int32_t index, char* text) const {
  if (text == nullptr || index < 0 || index >= kPrograms) return false;
  copyProgramName(bank[index], text);
  return true;
}

// The record goes through a byte buffer because setParameter may write its slider values meanwhile
// without the lock; a plain struct assignment would race with that.
bool MachineCore::copyProgram(std::int32_t destination) {
  if (destination < 0 || destination >= kPrograms || destination == currentProgramIndex()) return false;
  std::uint8_t copy[kRecordSize];
  std::lock_guard<std::mutex> guard(engineLock);
  readRecord(*currentRecord(), copy);
  writeRecord(bank[destination], copy);
  return true;
}

// Answers 0 inside the factory collection and -1 for the slots after it. With 16 programs from
// slot 0, index 15 is inside and 16 is not.
std::int32_t MachineCore::currentCollection() const {
  const ProgramCollection& entry = bankTable[0];
  const std::int32_t index = currentProgramIndex();
  const bool inside = index >= entry.firstProgram && index < entry.firstProgram + entry.programCount;
  return inside ? 0 : -1;
}

}  // namespace lumo
