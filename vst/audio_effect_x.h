// The revision 2 extensions of the effect base: events, pins, identity strings, canDo, tail, and the host
// queries that go with them.
#pragma once

#include "vst/audio_effect.h"

namespace vst {

class AudioEffectX : public AudioEffect {
 public:
  AudioEffectX(HostCallback host, Int32 numPrograms, Int32 numParams) : AudioEffect(host, numPrograms, numParams) {}

  IntPtr dispatcher(Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt) override;

  virtual Int32 processEvents(VstEvents* events);
  virtual bool canParameterBeAutomated(Int32 index);
  virtual bool getProgramNameIndexed(Int32 category, Int32 index, char* text);
  virtual bool copyProgram(Int32 destination);
  virtual bool getInputProperties(Int32 index, VstPinProperties* properties);
  virtual bool getOutputProperties(Int32 index, VstPinProperties* properties);
  virtual Int32 getPlugCategory();
  virtual bool getEffectName(char* name);
  virtual bool getErrorText(char* text);
  virtual bool getVendorString(char* text);
  virtual bool getProductString(char* text);
  virtual Int32 getVendorVersion();
  // 1 yes, -1 no, 0 don't know.
  virtual Int32 canDo(char* text);
  virtual Int32 getGetTailSize();
  virtual Int32 getVstVersion();

  bool wantEvents(Int32 filter = 1);
  void canMono(bool state);
  // Each copies at most kMaxHostText bytes, terminating zero included; false when the host gave nothing.
  bool getHostVendorString(char* text);
  bool getHostProductString(char* text);
  bool updateDisplay();
  bool beginEdit(Int32 index);
  bool endEdit(Int32 index);

 private:
  // The host writes into a zeroed scratch buffer; the caller gets at most kMaxHostText bytes of it.
  bool hostText(Int32 opcode, char* text);
};

}  // namespace vst
