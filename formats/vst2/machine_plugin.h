// The VST 2 plug-in: the core with the VST 2 answers. Host calls become core operations, and the core's notices
// reach the host through audioMaster.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/machine_core.h"
#include "vst/audio_effect_x.h"

namespace lumo {

// Creates the window on a core; `effect` is the VST 2 effect that gets it as its editor.
using EditorFactory = EditorLink* (*)(MachineCore* core, vst::AudioEffect* effect);

constexpr std::int32_t kDoubleClickStyle = 0x2000;

// The entry point's work: null when the host answers 0 to audioMasterVersion or construction fails.
vst::AEffect* createMachinePlugin(vst::HostCallback host, EditorFactory makeEditor);

// The core's host link over the effect base's rates and audioMaster callback.
class Vst2Host : public HostLink {
 public:
  explicit Vst2Host(vst::AudioEffectX& effect) : effect(effect) {}
  float hostSampleRate() const override { return effect.getSampleRate(); }
  std::int32_t hostBlockSize() const override { return effect.getBlockSize(); }
  void automate(std::int32_t slider, float value) override;
  // Only the host whose vendor is "Ableton" (in any case) is asked to re-read names and values.
  void refreshDisplay() override;
  // Sets the initial delay at once; the host hears of the change (ioChanged) only from announceLatencyChange.
  void latencyChanged(std::int32_t samples) override;
  // Called where hosts accept ioChanged: at the end of a user-interface call, never on the audio thread.
  void announceLatencyChange();
  // A host reads the initial delay after construction and resume; no announcement is owed for them.
  void forgetLatencyChange();

 private:
  vst::AudioEffectX& effect;
  std::atomic<bool> latencyChangePending{false};
};

// The core is constructed after its host link, which it calls during construction.
class MachinePlugin : public vst::AudioEffectX, private Vst2Host, public MachineCore {
 public:
  MachinePlugin(vst::HostCallback host, EditorFactory makeEditor);

  vst::IntPtr dispatcher(vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr, float opt) override;

  void process(float** inputs, float** outputs, vst::Int32 sampleFrames) override;
  void processReplacing(float** inputs, float** outputs, vst::Int32 sampleFrames) override;
  void setBlockSize(vst::Int32 newSize) override;
  void resume() override;
  bool getInputProperties(vst::Int32 index, vst::VstPinProperties* properties) override;
  bool getOutputProperties(vst::Int32 index, vst::VstPinProperties* properties) override;
  vst::Int32 getPlugCategory() override;
  bool getEffectName(char* name) override;
  bool getErrorText(char* text) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  vst::Int32 getVendorVersion() override;
  vst::Int32 canDo(char* text) override;
  vst::Int32 getGetTailSize() override;

  void setProgram(vst::Int32 program) override;
  vst::Int32 getProgram() override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  bool getProgramNameIndexed(vst::Int32 category, vst::Int32 index, char* text) override;
  bool copyProgram(vst::Int32 destination) override;

  void setParameter(vst::Int32 index, float value) override;
  void setParameterAutomated(vst::Int32 index, float value) override;
  float getParameter(vst::Int32 index) override;
  void getParameterLabel(vst::Int32 index, char* label) override;
  void getParameterDisplay(vst::Int32 index, char* text) override;
  void getParameterName(vst::Int32 index, char* text) override;

  vst::Int32 processEvents(vst::VstEvents* events) override;

  vst::Int32 getChunk(void** data, bool isPreset) override;
  vst::Int32 setChunk(void* data, vst::Int32 byteSize, bool isPreset) override;
};

}  // namespace lumo
