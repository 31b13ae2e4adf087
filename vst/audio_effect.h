// Plug-in side of the VST 2 interface: the effect base class with its dispatcher, and the editor base it routes
// window opcodes to. Knows nothing of any particular plug-in.
#pragma once

#include <cstddef>

#include "vst/vst2_abi.h"

namespace vst {

// Text answers are produced into a zeroed buffer this large before at most kMaxHostText bytes reach the host; host
// queries (vendor and product strings) are answered into one too.
constexpr std::size_t kTextScratchSize = 256;

class AudioEffect;

class AEffEditor {
 public:
  explicit AEffEditor(AudioEffect* effect) : effect(effect) {}
  virtual ~AEffEditor() = default;
  AEffEditor(const AEffEditor&) = delete;
  AEffEditor& operator=(const AEffEditor&) = delete;

  virtual bool getRect(ERect** rect) = 0;
  virtual bool open(void* parentWindow) {
    systemWindow = parentWindow;
    return true;
  }
  virtual void close() { systemWindow = nullptr; }
  virtual void idle() {}
  // Answer true when the key was used.
  virtual bool onKeyDown(VstKeyCode&) { return false; }
  virtual bool onKeyUp(VstKeyCode&) { return false; }

  AudioEffect* getEffect() const { return effect; }

 protected:
  AudioEffect* effect;
  void* systemWindow = nullptr;
};

class AudioEffect {
 public:
  AudioEffect(HostCallback host, Int32 numPrograms, Int32 numParams);
  // Deletes the editor, if one was set.
  virtual ~AudioEffect();
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  AEffect* getAeffect() { return &effect; }
  // Takes ownership; a non-null editor sets effFlagsHasEditor.
  void setEditor(AEffEditor* newEditor);
  AEffEditor* getEditor() const { return editor; }

  virtual IntPtr dispatcher(Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt);

  virtual void setParameter(Int32 index, float value);
  virtual float getParameter(Int32 index);
  // setParameter, then audioMasterAutomate so the host records the change.
  virtual void setParameterAutomated(Int32 index, float value);
  virtual void process(float** inputs, float** outputs, Int32 sampleFrames);
  virtual void processReplacing(float** inputs, float** outputs, Int32 sampleFrames);

  virtual Int32 getProgram() { return curProgram; }
  virtual void setProgram(Int32 program) { curProgram = program; }
  virtual void setProgramName(char* name);
  virtual void getProgramName(char* name);
  virtual void getParameterLabel(Int32 index, char* label);
  virtual void getParameterDisplay(Int32 index, char* text);
  virtual void getParameterName(Int32 index, char* text);
  virtual Int32 getChunk(void** data, bool isPreset);
  virtual Int32 setChunk(void* data, Int32 byteSize, bool isPreset);
  virtual void setSampleRate(float newRate) { sampleRate = newRate; }
  virtual void setBlockSize(Int32 newSize) { blockSize = newSize; }
  virtual void suspend() {}
  virtual void resume() {}
  virtual void open() {}
  virtual void close() {}

  float getSampleRate() const { return sampleRate; }
  Int32 getBlockSize() const { return blockSize; }

  void setNumInputs(Int32 count) { effect.numInputs = count; }
  void setNumOutputs(Int32 count) { effect.numOutputs = count; }
  void setUniqueID(Int32 id) { effect.uniqueID = id; }
  void canProcessReplacing(bool state);
  void programsAreChunks(bool state);
  void setInitialDelay(Int32 samples) { effect.initialDelay = samples; }

  // Host callbacks answer 0 when the host gave no callback.
  IntPtr callHost(Int32 opcode, Int32 index = 0, IntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);

 protected:
  void setFlag(Int32 flag, bool state);

  HostCallback audioMaster;
  AEffEditor* editor = nullptr;
  float sampleRate = 44100.0f;
  Int32 blockSize = 1024;
  Int32 numPrograms;
  Int32 numParams;
  Int32 curProgram = 0;
  AEffect effect;
};

}  // namespace vst
