/*
 * Connects the C function table a VST 2 host calls to the virtual methods of a C++ object. The
 * constructor fills the AEffect record with free entry functions and a pointer back to the object;
 * each entry recovers the object from that pointer, forwards the call and stops exceptions.
 * Opcodes go through dispatcher, where text answers are built in a scratch buffer before the
 * host's buffer is written. Calls towards the host take the opposite path, through callHost. The
 * object has to be created with new, because effClose ends in delete this.
 */
#include "vst/audio_effect.h"

#include "vst/text_scratch.h"

namespace vst {
namespace {

// The constructor stored `this` as an AudioEffect pointer, so the cast must name that same type. A
// null effect or a null object gives null, which the entries treat as nothing to call.
AudioEffect* objectOf(AEffect* effect) {
  return effect ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

// Nothing thrown inside the plug-in may reach the host.
IntPtr dispatchEntry(AEffect* effect, Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt) {
  AudioEffect* object = objectOf(effect);
  if (!object) return 0;
  try {
    return object->dispatcher(opcode, index, value, ptr, opt);
  } catch (...) {
    // The same answer as for an unknown opcode, so the host cannot tell the two apart.
    return 0;
  }
}

void processEntry(AEffect* effect, float** inputs, float** outputs, Int32 sampleFrames) {
  AudioEffect* object = objectOf(effect);
  if (!object) return;
  try {
    object->process(inputs, outputs, sampleFrames);
  } catch (...) {
  }
}

void processReplacingEntry(AEffect* effect, float** inputs, float** outputs, Int32 sampleFrames) {
  AudioEffect* object = objectOf(effect);
  if (!object) return;
  try {
    object->processReplacing(inputs, outputs, sampleFrames);
  } catch (...) {
  }
}

void setParameterEntry(AEffect* effect, Int32 index, float value) {
  AudioEffect* object = objectOf(effect);
  if (!object) return;
  try {
    object->setParameter(index, value);
  } catch (...) {
  }
}

float getParameterEntry(AEffect* effect, Int32 index) {
  AudioEffect* object = objectOf(effect);
  if (!object) return 0.0f;
  try {
    return object->getParameter(index);
  } catch (...) {
    return 0.0f;
  }
}

}  // namespace

AudioEffect::AudioEffect(HostCallback host, Int32 numPrograms, Int32 numParams)
    : audioMaster(host), numPrograms(numPrograms), numParams(numParams), effect() {
  // effect() in the initializer list zeroes the record first, so flags, uniqueID and initialDelay
  // start at 0 until their setters run.
  effect.magic = kEffectMagic;
  effect.dispatcher = dispatchEntry;
  effect.process = processEntry;
  effect.setParameter = setParameterEntry;
  effect.getParameter = getParameterEntry;
  effect.numPrograms = numPrograms;
  effect.numParams = numParams;
  // Stereo in and out is the default; a derived class changes it with setNumInputs and
  // setNumOutputs.
  effect.numInputs = 2;
  effect.numOutputs = 2;
  effect.ioRatio = 1.0f;
  effect.object = this;
  effect.version = 1;
  effect.processReplacing = processReplacingEntry;
  effect.processDoubleReplacing = nullptr;
}

// Runs after the derived class's destructor, so the editor's destructor must not use members of
// the derived effect.
AudioEffect::~AudioEffect() {
  delete editor;
}

void AudioEffect::setEditor(AEffEditor* newEditor) {
  // Setting the current editor again must not delete it. Passing null deletes the old editor and
  // clears the flag.
  if (newEditor != editor) delete editor;
  editor = newEditor;
  setFlag(effFlagsHasEditor, editor != nullptr);
}

IntPtr AudioEffect::dispatcher(Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt) {
  switch (opcode) {
    case effOpen:
      open();
      return 0;
    case effClose:
      // The host lets go of the effect here: it is deleted even when close() fails.
      try {
        close();
      } catch (...) {
      }
      // The AEffect record is a member, so the host's pointer dies with the object. Nothing may
      // touch a member after this line, hence the constant answer.
      delete this;
      return 1;
    case effSetProgram:
      // Checked at full width before the cast, so a huge value cannot wrap into range. With 4
      // programs, 0 to 3 are accepted while -1 and 4 leave the program as it is.
      if (value < 0 || value >= numPrograms) return 0;
      setProgram(static_cast<Int32>(value));
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName:
      if (!ptr) return 0;
      setProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetProgramName:
      // The answer is 1 even when the method writes nothing; the host then receives an empty
      // string from the zeroed scratch buffer.
      return answerText(ptr, [this](char* text) {
        getProgramName(text);
        return 1;
      });
    case effGetParamLabel:
      return answerText(ptr, [this, index](char* text) {
        getParameterLabel(index, text);
        return 1;
      });
    case effGetParamDisplay:
      return answerText(ptr, [this, index](char* text) {
        getParameterDisplay(index, text);
        return 1;
      });
    case effGetParamName:
      return answerText(ptr, [this, index](char* text) {
        getParameterName(index, text);
        return 1;
      });
    case effSetSampleRate:
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      setBlockSize(static_cast<Int32>(value));
      return 0;
    case effSetBlockSizeAndSampleRate:
      blockSize = static_cast<Int32>(value);
      sampleRate = opt;
      return 0;
    case effMainsChanged:
      if (value != 0) {
        resume();
      } else {
        suspend();
      }
      return 0;
    case effEditGetRect:
      // Tested left to right: getRect runs only with an editor and a place to store the
      // rectangle's address.
      return editor && ptr && editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
      return editor && editor->open(ptr) ? 1 : 0;
    case effEditClose:
      if (!editor) return 0;
      editor->close();
      return 1;
    case effEditIdle:
      if (!editor) return 0;
      editor->idle();
      return 1;
    case effGetChunk:
      // The effect stores the address of its data through ptr and answers the byte count. A
      // non-zero index asks for one preset instead of the whole bank.
      return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
      return ptr ? setChunk(ptr, static_cast<Int32>(value), index != 0) : 0;
    default:
      return 0;
  }
}

// The defaults from here on do nothing, so a derived class overrides just what it supports.
void AudioEffect::setParameter(Int32, float) {}

float AudioEffect::getParameter(Int32) {
  return 0.0f;
}

void AudioEffect::setParameterAutomated(Int32 index, float value) {
  // The value is stored before the host hears of it, so a host that calls getParameter from inside
  // the callback reads the new one.
  setParameter(index, value);
  callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::process(float**, float**, Int32) {}

void AudioEffect::processReplacing(float**, float**, Int32) {}

void AudioEffect::setProgramName(char*) {}

void AudioEffect::getProgramName(char*) {}

void AudioEffect::getParameterLabel(Int32, char*) {}

void AudioEffect::getParameterDisplay(Int32, char*) {}

void AudioEffect::getParameterName(Int32, char*) {}

Int32 AudioEffect::getChunk(void**, bool) {
  return 0;
}

Int32 AudioEffect::setChunk(void*, Int32, bool) {
  return 0;
}

void AudioEffect::canProcessReplacing(bool state) {
  setFlag(effFlagsCanReplacing, state);
}

void AudioEffect::programsAreChunks(bool state) {
  setFlag(effFlagsProgramChunks, state);
}

// The address of the effect record tells the host which instance is calling.
IntPtr AudioEffect::callHost(Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt) {
  return audioMaster ? audioMaster(&effect, opcode, index, value, ptr, opt) : 0;
}

// Other bits stay as they are: clearing flag 1 in flags 5 leaves 4, and clearing it again changes
// nothing.
void AudioEffect::setFlag(Int32 flag, bool state) {
  if (state) {
    effect.flags |= flag;
  } else {
    effect.flags &= ~flag;
  }
}

}  // namespace vst
