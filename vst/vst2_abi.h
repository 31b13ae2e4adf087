// Binary types, constants and opcodes shared by VST 2 plug-ins and hosts, written from the interface's published
// facts (revision 2.3/2.4). Both our plug-in and our hosts (lumo-render, lumo-window) build on this header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vst {

using Int32 = std::int32_t;
using IntPtr = std::intptr_t;

// Declared ahead because the function types below take an AEffect pointer, while the struct itself
// stores pointers of those types.
struct AEffect;

using HostCallback = IntPtr (*)(AEffect* effect, Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt);
using DispatcherProc = IntPtr (*)(AEffect* effect, Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, Int32 sampleFrames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, Int32 sampleFrames);
using SetParameterProc = void (*)(AEffect* effect, Int32 index, float value);
using GetParameterProc = float (*)(AEffect* effect, Int32 index);
using EntryProc = AEffect* (*)(HostCallback host);

// The array reference accepts exactly four characters plus the terminating zero. The first
// character lands in the top byte, so "VstP" gives 0x56737450 whatever the machine's byte order.
// Going through unsigned char stops a negative char from spreading its sign bits over the other
// bytes.
constexpr Int32 fourCharCode(const char (&text)[5]) {
  return static_cast<Int32>((static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])));
}

constexpr Int32 kEffectMagic = fourCharCode("VstP");

// Plug-in and host are built separately and share this struct in memory, so the order, type and
// size of the fields are fixed. Reordering or resizing one would make each side read the other's
// data at wrong offsets.
struct AEffect {
  Int32 magic;
  // Each function pointer takes the effect itself as its first argument, which is how
  // HostedEffect::dispatch calls this one.
  DispatcherProc dispatcher;
  ProcessProc process;
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  Int32 numPrograms;
  Int32 numParams;
  Int32 numInputs;
  Int32 numOutputs;
  Int32 flags;
  IntPtr resvd1;
  IntPtr resvd2;
  Int32 initialDelay;
  Int32 realQualities;
  Int32 offQualities;
  float ioRatio;
  void* object;
  void* user;
  Int32 uniqueID;
  Int32 version;
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  // Fills the struct up to its fixed size: on 64-bit targets it starts at 136, and 136 + 56 = 192.
  char future[56];
};

#if INTPTR_MAX == INT64_MAX
// These offsets hold for 8-byte pointers only, hence the surrounding condition. They include
// alignment padding: magic ends at 4 but dispatcher starts at 8, and flags ends at 60 but resvd1
// starts at 64.
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);
#endif

// Single bits combined in AEffect::flags; effFlagsCanReplacing with effFlagsIsSynth, for example,
// is 16 + 256 = 272.
enum EffectFlags : Int32 {
  effFlagsHasEditor = 1 << 0,
  effFlagsCanMono = 1 << 3,
  effFlagsCanReplacing = 1 << 4,
  effFlagsProgramChunks = 1 << 5,
  effFlagsIsSynth = 1 << 8,
  effFlagsNoSoundInStop = 1 << 9,
  effFlagsCanDoubleReplacing = 1 << 12,
};

// Requests from host to plug-in, sent through AEffect::dispatcher. The numbers are part of the
// binary interface, so the gaps must stay and no entry may be renumbered.
enum EffectOpcode : Int32 {
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effString2Parameter = 27,
  effGetProgramNameIndexed = 29,
  effCopyProgram = 30,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effSetBlockSizeAndSampleRate = 43,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetErrorText = 46,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51,
  effGetTailSize = 52,
  effIdle = 53,
  effGetParameterProperties = 56,
  effKeysRequired = 57,
  effGetVstVersion = 58,
  effEditKeyDown = 59,
  effEditKeyUp = 60,
  effBeginSetProgram = 67,
  effEndSetProgram = 68,
  effStartProcess = 71,
  effStopProcess = 72,
};

// Requests in the other direction, from plug-in to host through HostCallback. The numbering is
// separate from EffectOpcode: 6 means audioMasterWantMidi here but effGetParamLabel there.
enum HostOpcode : Int32 {
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterWantMidi = 6,
  audioMasterGetTime = 7,
  audioMasterProcessEvents = 8,
  audioMasterIOChanged = 13,
  audioMasterSizeWindow = 15,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetCurrentProcessLevel = 23,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterCanDo = 37,
  audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43,
  audioMasterEndEdit = 44,
};

enum PlugCategory : Int32 {
  kPlugCategUnknown = 0,
  kPlugCategEffect = 1,
};

// Official text lengths, terminating zero not included; no write into a host buffer ever exceeds kMaxHostText.
constexpr std::size_t kMaxProgNameLen = 24;
constexpr std::size_t kMaxParamStrLen = 8;
constexpr std::size_t kMaxEffectNameLen = 32;
constexpr std::size_t kMaxVendorStrLen = 64;
// Unlike the lengths above, this is applied as a byte count with the terminating zero included:
// copyBoundedText keeps at most 63 characters, so a 64-character vendor string loses its last one.
constexpr std::size_t kMaxHostText = 64;

// Edges rather than a size: the width is right - left and the height is bottom - top.
struct ERect {
  std::int16_t top;
  std::int16_t left;
  std::int16_t bottom;
  std::int16_t right;
};

enum EventType : Int32 {
  kVstMidiType = 1,
  kVstSysExType = 6,
};

// Common form of an event: type tells which concrete struct the memory really holds, and the first
// four fields sit at the same offsets in VstMidiEvent.
struct VstEvent {
  Int32 type;
  Int32 byteSize;
  Int32 deltaFrames;
  Int32 flags;
  char data[16];
};

struct VstMidiEvent {
  Int32 type;
  Int32 byteSize;
  Int32 deltaFrames;
  Int32 flags;
  Int32 noteLength;
  Int32 noteOffset;
  char midiData[4];
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};
// Six 4-byte integers, four MIDI bytes and four single bytes make 32, the same size as the generic
// VstEvent with its 16 data bytes.
static_assert(sizeof(VstMidiEvent) == 32);

// The array is the start of a variable-length list: numEvents gives the real count and may exceed
// 2, in which case the sender allocates a larger block. sizeof(VstEvents) therefore covers two
// pointers only, and copying the struct by value would drop the rest.
struct VstEvents {
  Int32 numEvents;
  IntPtr reserved;
  VstEvent* events[2];
};

enum PinFlags : Int32 {
  kVstPinIsActive = 1,
  kVstPinIsStereo = 2,
  kVstPinUseSpeaker = 4,
};

struct VstPinProperties {
  char label[64];
  Int32 flags;
  Int32 arrangementType;
  char shortLabel[8];
  char future[48];
};
// 64 + 4 + 4 + 8 + 48 = 128, with no padding between the fields.
static_assert(sizeof(VstPinProperties) == 128);

// Interface values as well; 17, 18 and 20 are left out here, so the list is not contiguous.
enum VirtualKey : Int32 {
  VKEY_BACK = 1,
  VKEY_TAB = 2,
  VKEY_CLEAR = 3,
  VKEY_RETURN = 4,
  VKEY_PAUSE = 5,
  VKEY_ESCAPE = 6,
  VKEY_SPACE = 7,
  VKEY_NEXT = 8,
  VKEY_END = 9,
  VKEY_HOME = 10,
  VKEY_LEFT = 11,
  VKEY_UP = 12,
  VKEY_RIGHT = 13,
  VKEY_DOWN = 14,
  VKEY_PAGEUP = 15,
  VKEY_PAGEDOWN = 16,
  VKEY_ENTER = 19,
  VKEY_INSERT = 21,
  VKEY_DELETE = 22,
};

// Bits that can be held together: shift with control is 1 + 8 = 9.
enum KeyModifier : Int32 {
  MODIFIER_SHIFT = 1,
  MODIFIER_ALTERNATE = 2,
  MODIFIER_COMMAND = 4,
  MODIFIER_CONTROL = 8,
};

// All the VirtualKey values and any KeyModifier combination (at most 15) fit the single bytes used
// here.
struct VstKeyCode {
  Int32 character;
  unsigned char virt;
  unsigned char modifier;
};

}  // namespace vst
