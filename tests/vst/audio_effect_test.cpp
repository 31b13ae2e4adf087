/*
 * Calls an effect through the C record a host sees and checks the answers, the bytes written and
 * the operations reached. In most tests a fresh ProbeEffect reports each operation into a Log, the
 * test calls an entry of the record, and the whole log is compared, so an extra call fails as
 * surely as a wrong argument. Effect, editor and host callback write to the same log, which lets
 * one comparison fix the order between them. Tables of cases feed the parameterised suites, and
 * the exception test walks the route table a second time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

#include "tests/vst/probe_effect.h"
#include "vst/audio_effect_x.h"

namespace vst::test {
namespace {

// Neither zero nor a character of the test texts, so both a stray terminator and an overlong copy
// show up as changed bytes.
constexpr unsigned char kSentinel = 0x7f;

// A host buffer far larger than the interface allows, pre-filled so every byte the effect writes shows.
struct HostBuffer {
  // The routing tests also pass these bytes to opcodes that store a pointer or fill a struct, so
  // the array needs more than character alignment.
  alignas(16) unsigned char bytes[512];
  HostBuffer() { std::memset(bytes, kSentinel, sizeof(bytes)); }
  // The sentinel fill runs first and the text with its terminator replaces only the start. A null
  // text leaves pure sentinel. Text and terminator must fit in the 512 bytes.
  explicit HostBuffer(const char* text) : HostBuffer() {
    if (text) std::memcpy(bytes, text, std::strlen(text) + 1);
  }
  char* text() { return reinterpret_cast<char*>(bytes); }
  // Gives the index of the first changed byte at or after offset, or the full size if there is
  // none. If byte 70 was overwritten, untouchedFrom(64) returns 70, so a failed comparison with
  // sizeof(bytes) also tells where the write happened.
  std::size_t untouchedFrom(std::size_t offset) const {
    std::size_t i = offset;
    while (i < sizeof(bytes) && bytes[i] == kSentinel) ++i;
    return i;
  }
};

class EffectTest : public ::testing::Test {
 protected:
  // Goes through the function pointer in the record, as a host does, so the step from opcode to
  // operation and the handling of exceptions are tested too.
  IntPtr dispatch(Int32 opcode, Int32 index = 0, IntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) {
    AEffect* aeffect = effect->getAeffect();
    return aeffect->dispatcher(aeffect, opcode, index, value, ptr, opt);
  }
  // The effect owns the editor from setEditor on. The returned pointer is borrowed and ends with
  // the effect or when another editor is set.
  ProbeEditor* attachEditor() {
    auto* editor = new ProbeEditor(effect.get(), log);
    effect->setEditor(editor);
    return editor;
  }

  // Must be declared before effect: members are destroyed in reverse order, and the destructors of
  // effect and editor still write to the log.
  Log log;
  std::unique_ptr<ProbeEffect> effect = std::make_unique<ProbeEffect>(ProbeEffect::host, log);
};

TEST_F(EffectTest, PublishesTheEffectRecord) {
  const AEffect& record = *effect->getAeffect();
  EXPECT_EQ(record.magic, 0x56737450);
  EXPECT_NE(record.dispatcher, nullptr);
  EXPECT_NE(record.process, nullptr);
  EXPECT_NE(record.processReplacing, nullptr);
  EXPECT_NE(record.setParameter, nullptr);
  EXPECT_NE(record.getParameter, nullptr);
  EXPECT_EQ(record.processDoubleReplacing, nullptr);
  EXPECT_EQ(record.numPrograms, ProbeEffect::kPrograms);
  EXPECT_EQ(record.numParams, ProbeEffect::kParams);
  EXPECT_EQ(record.flags, 0);
  EXPECT_EQ(record.ioRatio, 1.0f);
  // The cast compares the address of the AudioEffect base, which C++ does not promise to equal
  // that of the derived object.
  EXPECT_EQ(record.object, static_cast<AudioEffect*>(effect.get()));
  EXPECT_EQ(record.version, 1);
  EXPECT_EQ(record.resvd1, 0);
  EXPECT_EQ(record.resvd2, 0);
  for (char byte : record.future) EXPECT_EQ(byte, 0);
  EXPECT_EQ(effect->getSampleRate(), 44100.0f);
  EXPECT_EQ(effect->getBlockSize(), 1024);
}

TEST_F(EffectTest, FlagSettersSetAndClearOnlyTheirBit) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, so different member
    // functions can share one table.
    void (*set)(ProbeEffect&, bool);
    Int32 flag;
  };
  const Case cases[] = {
      {"canProcessReplacing", [](ProbeEffect& e, bool on) { e.canProcessReplacing(on); }, effFlagsCanReplacing},
      {"programsAreChunks", [](ProbeEffect& e, bool on) { e.programsAreChunks(on); }, effFlagsProgramChunks},
      {"canMono", [](ProbeEffect& e, bool on) { e.canMono(on); }, effFlagsCanMono},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An unrelated bit stays on throughout, so a setter that assigns the whole field instead of
    // changing its own bit fails both when setting and when clearing.
    effect->setFlag(effFlagsIsSynth, true);
    c.set(*effect, true);
    EXPECT_EQ(effect->getAeffect()->flags, effFlagsIsSynth | c.flag);
    c.set(*effect, false);
    EXPECT_EQ(effect->getAeffect()->flags, effFlagsIsSynth);
  }
}

TEST_F(EffectTest, RecordSettersReachTheHostVisibleFields) {
  effect->setNumInputs(2);
  effect->setNumOutputs(1);
  effect->setUniqueID(fourCharCode("Zorv"));
  effect->setInitialDelay(480);
  const AEffect& record = *effect->getAeffect();
  EXPECT_EQ(record.numInputs, 2);
  EXPECT_EQ(record.numOutputs, 1);
  // The first character lands in the highest byte: 'Z' is 0x5a, 'o' 0x6f, 'r' 0x72 and 'v' 0x76.
  EXPECT_EQ(record.uniqueID, 0x5a6f7276);
  EXPECT_EQ(record.initialDelay, 480);
}

// One dispatcher call with the single log entry and the answer it must produce. ptrText is copied
// to the start of the host buffer; null there means a buffer full of sentinel, not a null pointer
// argument.
struct RouteCase {
  const char* name;
  Int32 opcode;
  Int32 index;
  IntPtr value;
  float opt;
  const char* ptrText;
  // Empty: the opcode must reach no operation of the effect.
  const char* event;
  IntPtr answer;
};

// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of the
// type. Without it a failure would print the raw bytes of the struct.
void PrintTo(const RouteCase& c, std::ostream* out) {
  *out << c.name;
}

class DispatcherRouting : public EffectTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(DispatcherRouting, ReachesTheOperationWithItsArguments) {
  const RouteCase& c = GetParam();
  HostBuffer buffer(c.ptrText);
  EXPECT_EQ(dispatch(c.opcode, c.index, c.value, buffer.bytes, c.opt), c.answer);
  if (std::string(c.event).empty()) {
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(log.empty()) << log.front();
  } else {
    EXPECT_EQ(log, Log{c.event});
  }
}

// Where index and value both matter they differ, so that a swap shows: GetProgramNameIndexed sends
// index 3 and value 7 and must arrive as category 7, program 3. For the chunk opcodes index 1
// selects the program and 0 the bank. Opcodes outside the known range, such as -1 and 1000, must
// answer 0 without reaching the effect. effClose cannot have a row, because it would delete the
// effect that the fixture still owns.
const RouteCase kRoutes[] = {
    {"Open", effOpen, 0, 0, 0, nullptr, "open", 0},
    {"SetProgram", effSetProgram, 0, 3, 0, nullptr, "setProgram 3", 0},
    {"GetProgram", effGetProgram, 0, 0, 0, nullptr, "getProgram", 4},
    {"SetProgramName", effSetProgramName, 0, 0, 0, "Lead", "setProgramName Lead", 0},
    {"GetProgramName", effGetProgramName, 0, 0, 0, nullptr, "getProgramName", 1},
    {"GetParamLabel", effGetParamLabel, 2, 0, 0, nullptr, "getParameterLabel 2", 1},
    {"GetParamDisplay", effGetParamDisplay, 3, 0, 0, nullptr, "getParameterDisplay 3", 1},
    {"GetParamName", effGetParamName, 1, 0, 0, nullptr, "getParameterName 1", 1},
    {"SetSampleRate", effSetSampleRate, 0, 0, 48000.0f, nullptr, "setSampleRate 48000", 0},
    {"SetBlockSize", effSetBlockSize, 0, 512, 0, nullptr, "setBlockSize 512", 0},
    {"MainsOn", effMainsChanged, 0, 1, 0, nullptr, "resume", 0},
    {"MainsOnAnyNonzero", effMainsChanged, 0, 2, 0, nullptr, "resume", 0},
    {"MainsOff", effMainsChanged, 0, 0, 0, nullptr, "suspend", 0},
    {"GetProgramChunk", effGetChunk, 1, 0, 0, nullptr, "getChunk program", ProbeEffect::kChunkSize},
    {"GetBankChunk", effGetChunk, 0, 0, 0, nullptr, "getChunk bank", ProbeEffect::kChunkSize},
    {"SetProgramChunk", effSetChunk, 1, 10, 0, nullptr, "setChunk 10 program", 1},
    {"SetBankChunk", effSetChunk, 0, 47252, 0, nullptr, "setChunk 47252 bank", 1},
    {"CanBeAutomated", effCanBeAutomated, 2, 0, 0, nullptr, "canParameterBeAutomated 2", 1},
    {"GetProgramNameIndexed", effGetProgramNameIndexed, 3, 7, 0, nullptr, "getProgramNameIndexed category 7 program 3",
     1},
    {"CopyProgram", effCopyProgram, 4, 0, 0, nullptr, "copyProgram 4", 1},
    {"GetInputProperties", effGetInputProperties, 1, 0, 0, nullptr, "getInputProperties 1", 1},
    {"GetOutputProperties", effGetOutputProperties, 0, 0, 0, nullptr, "getOutputProperties 0", 1},
    {"GetPlugCategory", effGetPlugCategory, 0, 0, 0, nullptr, "getPlugCategory", kPlugCategEffect},
    {"GetEffectName", effGetEffectName, 0, 0, 0, nullptr, "getEffectName", 1},
    {"GetErrorText", effGetErrorText, 0, 0, 0, nullptr, "getErrorText", 1},
    {"GetVendorString", effGetVendorString, 0, 0, 0, nullptr, "getVendorString", 1},
    {"GetProductString", effGetProductString, 0, 0, 0, nullptr, "getProductString", 1},
    {"GetVendorVersion", effGetVendorVersion, 0, 0, 0, nullptr, "getVendorVersion", 0x10003},
    {"CanDoYes", effCanDo, 0, 0, 0, "yes", "canDo yes", 1},
    {"CanDoNo", effCanDo, 0, 0, 0, "sendVstEvents", "canDo sendVstEvents", -1},
    {"GetTailSize", effGetTailSize, 0, 0, 0, nullptr, "getGetTailSize", ProbeEffect::kTail},
    {"GetVstVersion", effGetVstVersion, 0, 0, 0, nullptr, "", 2300},
    {"SetBlockSizeAndSampleRate", effSetBlockSizeAndSampleRate, 0, 256, 96000.0f, nullptr, "", 0},
    {"EditorOpcodeWithoutEditor", effEditOpen, 0, 0, 0, nullptr, "", 0},
    {"Unassigned9", 9, 0, 0, 0, nullptr, "", 0},
    {"String2Parameter", effString2Parameter, 0, 0, 0, "0.5", "", 0},
    {"SetBypass", effSetBypass, 0, 1, 0, nullptr, "", 0},
    {"Idle", effIdle, 0, 0, 0, nullptr, "", 0},
    {"StartProcess", effStartProcess, 0, 0, 0, nullptr, "", 0},
    {"Negative", -1, 0, 0, 0, nullptr, "", 0},
    {"BeyondTable", 1000, 0, 0, 0, nullptr, "", 0},
};

// The name becomes part of the test's name, so within a table it must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Opcodes, DispatcherRouting, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EffectTest, ProcessEventsHandsTheHostListOver) {
  VstEvents events = {};
  // The probe reads this count through the pointer, which is why the opcode is tested apart from
  // the route table, where it would find sentinel bytes instead of a real list.
  events.numEvents = 2;
  EXPECT_EQ(dispatch(effProcessEvents, 0, 0, &events), 1);
  EXPECT_EQ(log, Log{"processEvents 2"});
}

// The host passes the address of its own pointer. The effect stores the location of its data there
// and answers the size, so the host reads the effect's memory and gets no copy.
TEST_F(EffectTest, GetChunkStoresTheEffectsPointer) {
  void* data = nullptr;
  EXPECT_EQ(dispatch(effGetChunk, 1, 0, &data), ProbeEffect::kChunkSize);
  EXPECT_EQ(data, effect->chunk);
}

TEST_F(EffectTest, SampleRateAndBlockSizeAreStored) {
  dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  dispatch(effSetBlockSize, 0, 512);
  EXPECT_EQ(effect->getSampleRate(), 48000.0f);
  EXPECT_EQ(effect->getBlockSize(), 512);

  // The two calls above went through the setters and left their entries; without clearing them the
  // check for an empty log would fail.
  log.clear();
  dispatch(effSetBlockSizeAndSampleRate, 0, 64, nullptr, 22050.0f);
  EXPECT_EQ(effect->getSampleRate(), 22050.0f);
  EXPECT_EQ(effect->getBlockSize(), 64);
  EXPECT_TRUE(log.empty()) << "only stores, reaches neither setter";
}

TEST_F(EffectTest, SetProgramReachesOnlyProgramsInRange) {
  struct Case {
    IntPtr value;
    bool reached;
  };
  // The range has to be checked on the full IntPtr. The last value has 32 zero bits at its low
  // end, so cutting it first would turn it into the valid program 0. The shifts need a 64-bit
  // IntPtr.
  const Case cases[] = {
      {0, true},
      {ProbeEffect::kPrograms - 1, true},
      {ProbeEffect::kPrograms, false},
      {-1, false},
      {std::numeric_limits<Int32>::min(), false},
      // Would look like program 1 if cut to 32 bits first.
      {(IntPtr{1} << 32) + 1, false},
      {-(IntPtr{1} << 32), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    log.clear();
    dispatch(effSetProgram, 0, c.value);
    EXPECT_EQ(log.size(), c.reached ? 1u : 0u);
    if (c.reached) {
      EXPECT_EQ(log[0], describe("setProgram", c.value));
    }
  }
}

TEST_F(EffectTest, AudioAndParameterEntriesReachTheirOperations) {
  AEffect* aeffect = effect->getAeffect();
  float left[4] = {}, right[4] = {};
  float* channels[2] = {left, right};
  effect->lastInputs = channels;
  aeffect->process(aeffect, channels, channels, 4);
  // The count differs from the one given to process, so the log would show if the two entries were
  // swapped or a count got lost.
  aeffect->processReplacing(aeffect, channels, channels, 3);
  aeffect->setParameter(aeffect, 2, 0.25f);
  EXPECT_EQ(aeffect->getParameter(aeffect, 1), 0.5f);
  EXPECT_EQ(log, (Log{"process 1 4", "processReplacing 1 3", "setParameter 2 0.25", "getParameter 1"}));
}

// Every text answer of the effect, in the form the host asks for it.
struct TextCase {
  const char* name;
  Int32 opcode;
  Int32 index;
  IntPtr value;
};

void PrintTo(const TextCase& c, std::ostream* out) {
  *out << c.name;
}

// A new text opcode needs a row here as well as in the route table, since this table brings the
// tests for length, null buffer and failure.
const TextCase kTextAnswers[] = {
    {"ProgramName", effGetProgramName, 0, 0},
    {"ParamLabel", effGetParamLabel, 1, 0},
    {"ParamDisplay", effGetParamDisplay, 2, 0},
    {"ParamName", effGetParamName, 3, 0},
    {"ProgramNameIndexed", effGetProgramNameIndexed, 4, 0},
    {"EffectName", effGetEffectName, 0, 0},
    {"ErrorText", effGetErrorText, 0, 0},
    {"VendorString", effGetVendorString, 0, 0},
    {"ProductString", effGetProductString, 0, 0},
};

class TextAnswer : public EffectTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextAnswer, ShortTextArrivesWholeAndTerminated) {
  const TextCase& c = GetParam();
  effect->text = "Zorvex Lumo";
  HostBuffer buffer;
  dispatch(c.opcode, c.index, c.value, buffer.bytes);
  EXPECT_STREQ(buffer.text(), "Zorvex Lumo");
  // The check starts at 64 and not right behind the terminator at index 11: bytes 12 to 63 belong
  // to the field the effect may fill, for instance with zero padding.
  EXPECT_EQ(buffer.untouchedFrom(64), sizeof(buffer.bytes));
}

TEST_P(TextAnswer, LongTextIsCutToSixtyFourBytes) {
  const TextCase& c = GetParam();
  effect->text = std::string(200, 'x');
  HostBuffer buffer;
  dispatch(c.opcode, c.index, c.value, buffer.bytes);
  // Of the 200 characters 63 remain, the terminator takes index 63, and byte 64 is the first that
  // must still hold the sentinel.
  EXPECT_EQ(std::string(buffer.text()), std::string(63, 'x'));
  EXPECT_EQ(buffer.untouchedFrom(64), sizeof(buffer.bytes));
}

TEST_P(TextAnswer, NullBufferWritesNothingAndAnswersZero) {
  const TextCase& c = GetParam();
  EXPECT_EQ(dispatch(c.opcode, c.index, c.value, nullptr), 0);
  // An empty log shows that the operation is not even called, rather than called with its result
  // thrown away.
  EXPECT_TRUE(log.empty());
}

TEST_P(TextAnswer, AFailingOperationLeavesTheBufferAlone) {
  const TextCase& c = GetParam();
  effect->throwing = true;
  HostBuffer buffer;
  EXPECT_EQ(dispatch(c.opcode, c.index, c.value, buffer.bytes), 0);
  // Checked from byte 0: not even a terminator may be written before the operation has succeeded.
  EXPECT_EQ(buffer.untouchedFrom(0), sizeof(buffer.bytes));
}

INSTANTIATE_TEST_SUITE_P(Opcodes, TextAnswer, ::testing::ValuesIn(kTextAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// For these opcodes the operation itself can refuse. With textResult false, the 1 that the route
// table expects has to become 0.
TEST_F(EffectTest, BooleanTextQueriesAnswerTheOperationsResult) {
  effect->textResult = false;
  for (Int32 opcode :
       {effGetEffectName, effGetErrorText, effGetVendorString, effGetProductString, effGetProgramNameIndexed}) {
    SCOPED_TRACE(opcode);
    HostBuffer buffer;
    EXPECT_EQ(dispatch(opcode, 0, 0, buffer.bytes), 0);
  }
}

TEST_F(EffectTest, OtherPointerOpcodesIgnoreANullPointer) {
  // Without an editor effEditGetRect would answer 0 anyway. Attaching one leaves the null pointer
  // as the only reason for the refusal.
  attachEditor();
  log.clear();
  for (Int32 opcode : {effSetProgramName, effGetChunk, effSetChunk, effProcessEvents, effCanDo, effGetInputProperties,
                       effGetOutputProperties, effEditGetRect}) {
    SCOPED_TRACE(opcode);
    EXPECT_EQ(dispatch(opcode, 0, 16, nullptr), 0);
  }
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(EffectTest, PinPropertiesKeepBothLabelsInsideTheirFields) {
  for (Int32 opcode : {effGetInputProperties, effGetOutputProperties}) {
    SCOPED_TRACE(opcode);
    VstPinProperties pin;
    std::memset(&pin, kSentinel, sizeof(pin));
    EXPECT_EQ(dispatch(opcode, 0, 0, &pin), 1);
    // Building a string stops at the first zero byte, so lengths of exactly 63 and 7 also prove
    // that both labels are terminated, at index 63 and index 7.
    EXPECT_EQ(std::string(pin.label), std::string(63, 'L'));
    EXPECT_EQ(std::string(pin.shortLabel), std::string(7, 'S'));
    EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
    EXPECT_EQ(pin.arrangementType, 7);
    // The reserved bytes keep what the host put there, so the struct has to be filled field by
    // field; copying a zeroed one over it would fail here.
    for (char byte : pin.future) EXPECT_EQ(static_cast<unsigned char>(byte), kSentinel);
  }
}

TEST_F(EffectTest, RefusedPinLeavesThePropertiesUntouched) {
  effect->pinResult = false;
  VstPinProperties pin;
  std::memset(&pin, kSentinel, sizeof(pin));
  EXPECT_EQ(dispatch(effGetInputProperties, 5, 0, &pin), 0);
  // Compares raw bytes instead of fields, which covers padding and the reserved area as well.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&pin);
  for (std::size_t i = 0; i < sizeof(pin); ++i) EXPECT_EQ(bytes[i], kSentinel) << i;
}

TEST_F(EffectTest, SetProgramNamePassesTheHostsTextThrough) {
  std::string name(40, 'n');
  dispatch(effSetProgramName, 0, 0, name.data());
  // Text coming from the host has to arrive with all of its 40 characters.
  EXPECT_EQ(log, Log{"setProgramName " + name});
}

// Uses AudioEffectX itself, with no host, 3 programs and 2 parameters, to fix what an effect
// inherits when it overrides nothing. Parameters 0 and 1 can therefore be automated, while 2 and
// -1 are out of range.
TEST(BaseDefaults, AnswerNeutrallyToEveryQuery) {
  AudioEffectX bare(nullptr, 3, 2);
  AEffect* aeffect = bare.getAeffect();
  auto dispatch = [aeffect](Int32 opcode, Int32 index = 0, void* ptr = nullptr) {
    return aeffect->dispatcher(aeffect, opcode, index, 0, ptr, 0.0f);
  };
  char text[64] = "unchanged";
  char canDoText[] = "receiveVstEvents";
  EXPECT_EQ(dispatch(effCanBeAutomated, 0), 1);
  EXPECT_EQ(dispatch(effCanBeAutomated, 1), 1);
  EXPECT_EQ(dispatch(effCanBeAutomated, 2), 0);
  EXPECT_EQ(dispatch(effCanBeAutomated, -1), 0);
  EXPECT_EQ(dispatch(effGetVstVersion), 2300);
  EXPECT_EQ(dispatch(effGetPlugCategory), kPlugCategUnknown);
  // 0 is the neutral answer, distinct from the 1 for yes and the -1 for no in the route table.
  EXPECT_EQ(dispatch(effCanDo, 0, canDoText), 0);
  EXPECT_EQ(dispatch(effGetEffectName, 0, text), 0);
  // The query answers 0 and still empties the text. An operation that returns false thus differs
  // from one that throws, which leaves the buffer as it was.
  EXPECT_STREQ(text, "");
  EXPECT_EQ(dispatch(effGetTailSize), 0);
  EXPECT_EQ(dispatch(effGetChunk, 0, text), 0);
  EXPECT_EQ(dispatch(effEditGetRect, 0, text), 0);
  aeffect->dispatcher(aeffect, effSetProgram, 0, 2, nullptr, 0.0f);
  EXPECT_EQ(dispatch(effGetProgram), 2);
  aeffect->dispatcher(aeffect, effSetProgram, 0, 3, nullptr, 0.0f);
  // Program 3 is one past the last, so the request is ignored and program 2 stays selected.
  EXPECT_EQ(dispatch(effGetProgram), 2);
}

// Host callbacks, each through the operation the effect uses.
struct HostCallCase {
  const char* name;
  bool (*call)(ProbeEffect&);
  // The numbers are opcode, index, value and opt, in that order: beginEdit(3) sends its argument
  // as index and gives "host 43 3 0 0", while wantEvents(1) sends it as value and gives "host 6 0
  // 1 0".
  const char* hostEvent;
};

void PrintTo(const HostCallCase& c, std::ostream* out) {
  *out << c.name;
}

const HostCallCase kHostCalls[] = {
    {"WantEvents", [](ProbeEffect& e) { return e.wantEvents(1); }, "host 6 0 1 0"},
    {"UpdateDisplay", [](ProbeEffect& e) { return e.updateDisplay(); }, "host 42 0 0 0"},
    {"BeginEdit", [](ProbeEffect& e) { return e.beginEdit(3); }, "host 43 3 0 0"},
    {"EndEdit", [](ProbeEffect& e) { return e.endEdit(3); }, "host 44 3 0 0"},
    {"HostVendorString",
     [](ProbeEffect& e) {
       // Gives the call a place to write to; the text ends with the lambda, and only the answer
       // and the log entry count here.
       char text[64] = {};
       return e.getHostVendorString(text);
     },
     "host 32 0 0 0"},
    {"HostProductString",
     [](ProbeEffect& e) {
       char text[64] = {};
       return e.getHostProductString(text);
     },
     "host 33 0 0 0"},
    {"CallHost", [](ProbeEffect& e) { return e.callHost(audioMasterVersion) != 0; }, "host 1 0 0 0"},
};

class HostCall : public EffectTest, public ::testing::WithParamInterface<HostCallCase> {};

TEST_P(HostCall, SendsItsOpcodeAndAnswersTrueOnlyForANonzeroAnswer) {
  const HostCallCase& c = GetParam();
  // -1 is included because any nonzero answer means yes; a test for 1 or for a positive number
  // would fail on it.
  for (IntPtr answer : {IntPtr{1}, IntPtr{0}, IntPtr{-1}}) {
    SCOPED_TRACE(answer);
    log.clear();
    effect->hostAnswers.answer = answer;
    EXPECT_EQ(c.call(*effect), answer != 0);
    EXPECT_EQ(log, Log{c.hostEvent});
  }
}

TEST_P(HostCall, WithoutAHostCallbackAnswersFalse) {
  // A second effect that shares the fixture's log. It lives until the end of the test, so its
  // destructor's entry comes after the check for an empty log.
  ProbeEffect orphan(nullptr, log);
  EXPECT_FALSE(GetParam().call(orphan));
  EXPECT_TRUE(log.empty());
}

INSTANTIATE_TEST_SUITE_P(Operations, HostCall, ::testing::ValuesIn(kHostCalls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EffectTest, SetParameterAutomatedSetsFirstThenTellsTheHost) {
  effect->setParameterAutomated(2, 0.25f);
  // The order matters to a host that reads the parameter back during the callback: it must already
  // see the new value. The host receives the parameter number as index and the value as opt.
  EXPECT_EQ(log, (Log{"setParameter 2 0.25", "host 0 2 0 0.25"}));
}

TEST_F(EffectTest, SetParameterAutomatedWithoutAHostStillSets) {
  ProbeEffect orphan(nullptr, log);
  orphan.setParameterAutomated(1, 0.75f);
  EXPECT_EQ(log, Log{"setParameter 1 0.75"});
}

TEST_F(EffectTest, HostStringsAreCutToSixtyFourBytes) {
  effect->hostAnswers.text = std::string(200, 'h');
  for (bool vendor : {true, false}) {
    SCOPED_TRACE(vendor);
    HostBuffer buffer;
    EXPECT_TRUE(vendor ? effect->getHostVendorString(buffer.text()) : effect->getHostProductString(buffer.text()));
    EXPECT_EQ(std::string(buffer.text()), std::string(63, 'h'));
    EXPECT_EQ(buffer.untouchedFrom(64), sizeof(buffer.bytes));
  }
}

TEST_F(EffectTest, HostStringNotAnsweredLeavesTheCallersTextAlone) {
  effect->hostAnswers.answer = 0;
  // The host supplies text although it answers 0. Its text therefore cannot go straight into the
  // caller's buffer, but has to be held back until the answer is known.
  effect->hostAnswers.text = "written anyway";
  HostBuffer buffer;
  EXPECT_FALSE(effect->getHostVendorString(buffer.text()));
  EXPECT_EQ(buffer.untouchedFrom(0), sizeof(buffer.bytes));
}

TEST_F(EffectTest, HostStringAnsweredWithoutTextIsEmpty) {
  // Starts with old text, so that an effect which skips the copy for an empty host string would
  // leave "stale" behind and fail.
  HostBuffer buffer("stale");
  EXPECT_TRUE(effect->getHostProductString(buffer.text()));
  EXPECT_STREQ(buffer.text(), "");
}

TEST_F(EffectTest, HostStringIntoNullIsRefusedWithoutAsking) {
  EXPECT_FALSE(effect->getHostVendorString(nullptr));
  // The empty log shows that the null pointer is refused before the host is called.
  EXPECT_TRUE(log.empty());
}

TEST_F(EffectTest, HostCallbackSeesTheEffectRecord) {
  AEffect* seen = nullptr;
  // The callback must be a plain function pointer, so its lambda cannot capture seen and reaches
  // it through a static. The static is assigned in a separate statement, because an initialiser
  // would run only once and leave a dangling pointer when the test is repeated in the same
  // process.
  static AEffect** target;
  target = &seen;
  ProbeEffect witness(
      [](AEffect* e, Int32, Int32, IntPtr, void*, float) -> IntPtr {
        *target = e;
        return 0;
      },
      log);
  witness.updateDisplay();
  EXPECT_EQ(seen, witness.getAeffect());
}

TEST(EffectLifetime, CloseCallsCloseThenDeletesTheEffectAndItsEditor) {
  Log log;
  // Made with a bare new because effClose deletes it. After that call neither effect nor aeffect
  // may be used; the log is a separate object and stays valid.
  auto* effect = new ProbeEffect(nullptr, log);
  effect->setEditor(new ProbeEditor(effect, log));
  AEffect* aeffect = effect->getAeffect();
  EXPECT_EQ(aeffect->dispatcher(aeffect, effClose, 0, 0, nullptr, 0.0f), 1);
  // The editor goes only after the probe's destructor has written its entry, so an editor's
  // destructor must not count on the derived effect still being whole.
  EXPECT_EQ(log, (Log{"close", "effect destroyed", "editor destroyed"}));
}

TEST(EffectLifetime, CloseDeletesTheEffectEvenWhenCloseFails) {
  Log log;
  auto* effect = new ProbeEffect(nullptr, log);
  effect->throwing = true;
  AEffect* aeffect = effect->getAeffect();
  EXPECT_NO_THROW(aeffect->dispatcher(aeffect, effClose, 0, 0, nullptr, 0.0f));
  // The throwing probe fails before it logs "close", so only the destructor's entry is left. The
  // deletion must not depend on close succeeding, since the host gives up the effect with this
  // call.
  EXPECT_EQ(log, Log{"effect destroyed"});
}

TEST(EffectLifetime, ReplacingTheEditorDeletesTheOldOne) {
  Log log;
  ProbeEffect effect(nullptr, log);
  auto* first = new ProbeEditor(&effect, log);
  effect.setEditor(first);
  EXPECT_EQ(effect.getAeffect()->flags & effFlagsHasEditor, effFlagsHasEditor);
  // Without a check for the same pointer, this call would delete the editor and then keep a
  // dangling pointer to it.
  effect.setEditor(first);
  EXPECT_TRUE(log.empty()) << "setting the same editor again keeps it";
  effect.setEditor(nullptr);
  EXPECT_EQ(log, Log{"editor destroyed"});
  EXPECT_EQ(effect.getAeffect()->flags & effFlagsHasEditor, 0);
  EXPECT_EQ(effect.getEditor(), nullptr);
}

struct EditorCase {
  const char* name;
  Int32 opcode;
  const char* event;
};

void PrintTo(const EditorCase& c, std::ostream* out) {
  *out << c.name;
}

const EditorCase kEditorOpcodes[] = {
    {"GetRect", effEditGetRect, "editor getRect"}, {"Open", effEditOpen, "editor open"},
    {"Close", effEditClose, "editor close"},       {"Idle", effEditIdle, "editor idle"},
    {"KeyDown", effEditKeyDown, "editor keyDown"}, {"KeyUp", effEditKeyUp, "editor keyUp"},
};

class EditorRouting : public EffectTest, public ::testing::WithParamInterface<EditorCase> {};

TEST_P(EditorRouting, ReachesTheEditor) {
  attachEditor();
  ERect* rect = nullptr;
  // The same argument serves opcodes with different uses: effEditGetRect stores a rectangle
  // pointer at this address, while effEditOpen takes the address itself as the parent window.
  EXPECT_EQ(dispatch(GetParam().opcode, 0, 0, &rect), 1);
  EXPECT_EQ(log, Log{GetParam().event});
}

TEST_P(EditorRouting, WithoutAnEditorAnswersZero) {
  ERect* rect = nullptr;
  EXPECT_EQ(dispatch(GetParam().opcode, 0, 0, &rect), 0);
  EXPECT_TRUE(log.empty());
  // With no editor to ask, the host's pointer must keep its value.
  EXPECT_EQ(rect, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Opcodes, EditorRouting, ::testing::ValuesIn(kEditorOpcodes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EffectTest, EditorRectAndParentWindowPassThrough) {
  ProbeEditor* editor = attachEditor();
  ERect* rect = nullptr;
  dispatch(effEditGetRect, 0, 0, &rect);
  // The host gets the address of the editor's own rectangle, not of a temporary, so it can still
  // read it after the call has returned.
  EXPECT_EQ(rect, &editor->area);

  // The number belongs to no real window; the test only compares it.
  void* window = reinterpret_cast<void*>(IntPtr{0x2a00001});
  dispatch(effEditOpen, 0, 0, window);
  EXPECT_EQ(editor->parent(), window);
  dispatch(effEditClose);
  EXPECT_EQ(editor->parent(), nullptr);
}

TEST_F(EffectTest, KeyOpcodesCarryCharacterVirtualKeyAndModifiers) {
  ProbeEditor* editor = attachEditor();
  struct Case {
    Int32 opcode;
    Int32 character;
    IntPtr virt;
    float opt;
    bool used;
    VstKeyCode expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The character travels as index, the virtual key as value and the modifier bits as a float in
  // opt: shift with control goes out as 9.0 and must arrive as 9. Keys that do not fit the
  // one-byte field must become 0 and not be cut, which would turn 300 into 44. NaN, -1 and 1e9
  // have no defined conversion to a modifier byte, so the range has to be checked while the value
  // is still a float. The last row shows that a bad modifier does not cost a valid key.
  const Case cases[] = {
      {effEditKeyDown, 'a', 0, 0.0f, true, {'a', 0, 0}},
      {effEditKeyDown, 0, VKEY_RETURN, MODIFIER_SHIFT | MODIFIER_CONTROL, true, {0, VKEY_RETURN, 9}},
      {effEditKeyUp, 'Z', VKEY_DELETE, MODIFIER_ALTERNATE, false, {'Z', VKEY_DELETE, MODIFIER_ALTERNATE}},
      {effEditKeyUp, 0, VKEY_ESCAPE, MODIFIER_COMMAND, true, {0, VKEY_ESCAPE, MODIFIER_COMMAND}},
      // Nonsense from a host carries no modifier and no virtual key.
      {effEditKeyDown, 'q', 300, nan, true, {'q', 0, 0}},
      {effEditKeyDown, 'q', -4, -1.0f, true, {'q', 0, 0}},
      {effEditKeyDown, 'q', VKEY_TAB, 1e9f, true, {'q', VKEY_TAB, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.opcode << " " << c.character << " " << c.virt << " " << c.opt);
    editor->usesKeys = c.used;
    // The answer tells the host whether the editor used the key. The key must reach the editor in
    // both cases, which the next three checks confirm.
    EXPECT_EQ(dispatch(c.opcode, c.character, c.virt, nullptr, c.opt), c.used ? 1 : 0);
    EXPECT_EQ(editor->lastKey.character, c.expected.character);
    EXPECT_EQ(editor->lastKey.virt, c.expected.virt);
    EXPECT_EQ(editor->lastKey.modifier, c.expected.modifier);
  }
}

TEST_F(EffectTest, NothingThrownCrossesTheInterface) {
  effect->throwing = true;
  AEffect* aeffect = effect->getAeffect();
  float sample = 0.0f;
  float* channels[2] = {&sample, &sample};
  char text[] = "receiveVstEvents";
  VstEvents events = {};
  void* chunk = nullptr;
  for (const RouteCase& c : kRoutes) {
    // Rows without an event reach no operation that could throw, and GetVstVersion would still
    // answer 2300 instead of 0.
    if (std::string(c.event).empty()) continue;
    SCOPED_TRACE(c.name);
    HostBuffer buffer(c.ptrText);
    // A failed operation answers 0 whatever its row says, even for opcodes that normally return a
    // size or a version.
    EXPECT_EQ(aeffect->dispatcher(aeffect, c.opcode, c.index, c.value, buffer.bytes, c.opt), 0);
  }
  EXPECT_EQ(aeffect->dispatcher(aeffect, effProcessEvents, 0, 0, &events, 0.0f), 0);
  EXPECT_EQ(aeffect->dispatcher(aeffect, effCanDo, 0, 0, text, 0.0f), 0);
  EXPECT_EQ(aeffect->dispatcher(aeffect, effGetChunk, 0, 0, &chunk, 0.0f), 0);
  EXPECT_NO_THROW(aeffect->process(aeffect, channels, channels, 1));
  EXPECT_NO_THROW(aeffect->processReplacing(aeffect, channels, channels, 1));
  EXPECT_NO_THROW(aeffect->setParameter(aeffect, 0, 1.0f));
  EXPECT_EQ(aeffect->getParameter(aeffect, 0), 0.0f);
  // A throwing probe logs nothing, so the log stays empty although its operations were called.
  EXPECT_TRUE(log.empty());
}

TEST(EffectEntries, NullRecordOrObjectIsIgnored) {
  Log log;
  ProbeEffect effect(nullptr, log);
  // The copy keeps the entry pointers but can lose its object without harming the real record. The
  // route table expects 0x10003 from effGetVendorVersion, so a 0 here can only mean that the
  // effect was not asked.
  AEffect copy = *effect.getAeffect();
  copy.object = nullptr;
  EXPECT_EQ(copy.dispatcher(nullptr, effGetVendorVersion, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(copy.dispatcher(&copy, effGetVendorVersion, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(copy.getParameter(&copy, 0), 0.0f);
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace vst::test
