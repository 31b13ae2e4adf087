/*
 * Answers the revision 2 opcodes and hands the others to AudioEffect::dispatcher, so a plug-in
 * overrides virtual methods instead of decoding opcodes. Results are shaped on the way out: bool
 * becomes 1 or 0, while text and pin descriptions are written to scratch memory first and then
 * copied to the host within fixed limits. The default methods mostly decline with false or 0.
 * Requests to the host run through callHost, and its strings come back by way of a scratch buffer
 * too.
 */
#include "vst/audio_effect_x.h"

#include <new>

#include "vst/text_scratch.h"

namespace vst {
namespace {

constexpr Int32 kVstVersion = 2300;

// Modifier bits arrive as a float; anything that is not a small non-negative number carries none.
unsigned char modifierBits(float opt) {
  // The range is tested before the cast because converting an out-of-range float is undefined. 3.7
  // becomes 3 and 255.9 becomes 255, while 256, -1 and NaN give 0.
  return opt >= 0.0f && opt < 256.0f ? static_cast<unsigned char>(opt) : 0;
}

VstKeyCode keyCode(Int32 index, IntPtr value, float opt) {
  VstKeyCode key = {};
  key.character = index;
  // An out-of-range code becomes 0 instead of wrapping to a different key: a plain cast would turn
  // 300 into 44.
  key.virt = value >= 0 && value <= 255 ? static_cast<unsigned char>(value) : 0;
  key.modifier = modifierBits(opt);
  return key;
}

// The effect writes the whole pin description into a scratch record with room to spare; the host gets the fields
// back with both labels cut to their field sizes.
IntPtr answerPin(void* destination, bool (AudioEffectX::*query)(Int32, VstPinProperties*), AudioEffectX& effect,
                 Int32 index) {
  if (!destination) return 0;
  // The record sits at the start of the array, which needs its alignment for the placement new.
  // The extra bytes behind it catch a label written past the record's end.
  alignas(VstPinProperties) char scratch[sizeof(VstPinProperties) + kTextScratchSize] = {};
  VstPinProperties* written = new (scratch) VstPinProperties();
  // When the query declines, the host's record is left untouched.
  if (!(effect.*query)(index, written)) return 0;
  scratch[sizeof(scratch) - 1] = '\0';
  auto* pin = static_cast<VstPinProperties*>(destination);
  copyBoundedText(pin->label, written->label, sizeof(pin->label));
  pin->flags = written->flags;
  pin->arrangementType = written->arrangementType;
  copyBoundedText(pin->shortLabel, written->shortLabel, sizeof(pin->shortLabel));
  return 1;
}

}  // namespace

IntPtr AudioEffectX::dispatcher(Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt) {
  switch (opcode) {
    case effProcessEvents:
      return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
      return canParameterBeAutomated(index) ? 1 : 0;
    case effGetProgramNameIndexed:
      // The arguments cross over here: value carries the category and index the program.
      return answerText(ptr, [this, index, value](char* text) {
        return getProgramNameIndexed(static_cast<Int32>(value), index, text) ? 1 : 0;
      });
    case effCopyProgram:
      return copyProgram(index) ? 1 : 0;
    case effGetInputProperties:
      return answerPin(ptr, &AudioEffectX::getInputProperties, *this, index);
    case effGetOutputProperties:
      return answerPin(ptr, &AudioEffectX::getOutputProperties, *this, index);
    case effGetPlugCategory:
      return getPlugCategory();
    case effGetEffectName:
      // A false result still copies the scratch text, so a method that declines without writing
      // gives the host an empty string and the answer 0.
      return answerText(ptr, [this](char* text) { return getEffectName(text) ? 1 : 0; });
    case effGetErrorText:
      return answerText(ptr, [this](char* text) { return getErrorText(text) ? 1 : 0; });
    case effGetVendorString:
      return answerText(ptr, [this](char* text) { return getVendorString(text) ? 1 : 0; });
    case effGetProductString:
      return answerText(ptr, [this](char* text) { return getProductString(text) ? 1 : 0; });
    case effGetVendorVersion:
      return getVendorVersion();
    case effCanDo:
      // Passed on as a number, since -1 and 0 mean different things. A null question counts as
      // don't know.
      return ptr ? canDo(static_cast<char*>(ptr)) : 0;
    case effGetTailSize:
      return getGetTailSize();
    case effGetVstVersion:
      return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp: {
      if (!editor) return 0;
      // The editor gets a reference to this local copy, so changes it makes to the key do not
      // reach the host.
      VstKeyCode key = keyCode(index, value, opt);
      return (opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key)) ? 1 : 0;
    }
    default:
      // effClose takes this route and deletes the object, so no member may be used once this call
      // returns.
      return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}

Int32 AudioEffectX::processEvents(VstEvents*) {
  return 0;
}

bool AudioEffectX::canParameterBeAutomated(Int32 index) {
  // With 3 parameters, 0 to 2 are automatable; override this to exclude some of them.
  return index >= 0 && index < numParams;
}

bool AudioEffectX::getProgramNameIndexed(Int32, Int32, char*) {
  return false;
}

bool AudioEffectX::copyProgram(Int32) {
  return false;
}

bool AudioEffectX::getInputProperties(Int32, VstPinProperties*) {
  return false;
}

bool AudioEffectX::getOutputProperties(Int32, VstPinProperties*) {
  return false;
}

Int32 AudioEffectX::getPlugCategory() {
  return kPlugCategUnknown;
}

bool AudioEffectX::getEffectName(char*) {
  return false;
}

bool AudioEffectX::getErrorText(char*) {
  return false;
}

bool AudioEffectX::getVendorString(char*) {
  return false;
}

bool AudioEffectX::getProductString(char*) {
  return false;
}

Int32 AudioEffectX::getVendorVersion() {
  return 0;
}

Int32 AudioEffectX::canDo(char*) {
  return 0;
}

Int32 AudioEffectX::getGetTailSize() {
  return 0;
}

Int32 AudioEffectX::getVstVersion() {
  return kVstVersion;
}

bool AudioEffectX::wantEvents(Int32 filter) {
  // The filter travels in value, with index 0. Without a host callback the result is false.
  return callHost(audioMasterWantMidi, 0, filter) != 0;
}

void AudioEffectX::canMono(bool state) {
  setFlag(effFlagsCanMono, state);
}

bool AudioEffectX::getHostVendorString(char* text) {
  return hostText(audioMasterGetVendorString, text);
}

bool AudioEffectX::getHostProductString(char* text) {
  return hostText(audioMasterGetProductString, text);
}

bool AudioEffectX::updateDisplay() {
  return callHost(audioMasterUpdateDisplay) != 0;
}

// Tells the host that a parameter gesture starts. Pair it with endEdit for the same index, with
// the setParameterAutomated calls in between.
bool AudioEffectX::beginEdit(Int32 index) {
  return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffectX::endEdit(Int32 index) {
  return callHost(audioMasterEndEdit, index) != 0;
}

bool AudioEffectX::hostText(Int32 opcode, char* text) {
  if (!text) return false;
  TextScratch scratch;
  // On a 0 answer the caller's text stays unchanged. Otherwise the caller's buffer needs room for
  // kMaxHostText bytes.
  if (callHost(opcode, 0, 0, scratch.text) == 0) return false;
  scratch.copyTo(text);
  return true;
}

}  // namespace vst
