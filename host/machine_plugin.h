// The effect object the host loads: owns the bank, the engine and its running state, the slider and learn state,
// the chunk header and buffer, the lock and the window.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/modular_engine.h"
#include "engine/program_record.h"
#include "host/chunk_header.h"
#include "host/editor_link.h"
#include "host/plugin_random.h"
#include "vst/audio_effect_x.h"

namespace lumo {

class MachinePlugin;

// Creates the window for a plug-in; the window registers itself with the effect base as its editor.
using EditorFactory = EditorLink* (*)(MachinePlugin* plugin);

struct ProgramCollection {
  char name[32];
  std::int32_t firstProgram;
  std::int32_t programCount;
};
static_assert(sizeof(ProgramCollection) == 40);

// Clean-up of factory texts: sliders without targets lose their names, and the Mac OS Roman degree sign (0xA1) in
// the first 158 description bytes becomes the Windows-1252 one (0xB0).
void tidyBankTexts(ProgramRecord* programs, std::int32_t count);

enum CurveType : std::int32_t { CurveLinear = 0, CurveCubic = 1, CurveSquare = 2 };

constexpr std::int32_t kUniqueId = vst::fourCharCode("Zorv");
constexpr std::int32_t kVendorVersion = 0x10003;
constexpr std::uint16_t kEngineOptionWord = 0x0300;
constexpr std::int32_t kDoubleClickStyle = 0x2000;

// The entry point's work: null when the host answers 0 to audioMasterVersion or construction fails.
vst::AEffect* createMachinePlugin(vst::HostCallback host, EditorFactory makeEditor);

class MachinePlugin : public vst::AudioEffectX {
 public:
  MachinePlugin(vst::HostCallback host, EditorFactory makeEditor);
  ~MachinePlugin() override;

  // Plug-in object and answers to the host.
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
  virtual std::int32_t computeTailSize();
  float sampleRateInUse() const;
  void afterProgramChange();
  void afterChunkLoad();
  void refreshHostDisplay();

  // Program bank and selection.
  bool selectProgram(std::int32_t index);
  void setProgram(vst::Int32 program) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  bool getProgramNameIndexed(vst::Int32 category, vst::Int32 index, char* text) override;
  bool copyProgram(vst::Int32 destination) override;
  vst::Int32 getProgram() override;
  std::int32_t currentCollection() const;
  const ProgramCollection& collection(std::int32_t index) const { return bankTable[index]; }
  std::int32_t collectionCount() const { return 1; }
  ProgramRecord& program(std::int32_t slot) { return bank[slot]; }
  ProgramRecord& currentProgram() { return *currentRecord(); }
  std::int32_t currentProgramIndex() const { return currentIndex.load(std::memory_order_relaxed); }

  // Sliders.
  void setParameter(vst::Int32 index, float value) override;
  float getParameter(vst::Int32 index) override;
  void getParameterLabel(vst::Int32 index, char* label) override;
  void getParameterDisplay(vst::Int32 index, char* text) override;
  void getParameterName(vst::Int32 index, char* text) override;
  bool isSliderActive(std::int32_t index) const;
  float hostToSlider(std::int32_t index, float x) const;
  float sliderToHost(std::int32_t index, float v) const;
  void applyPendingSliders();
  void applySliderTarget(std::int16_t code, float x);
  bool setSliderMin(std::int32_t index, float v);
  bool setSliderMax(std::int32_t index, float v);
  void randomizeSliders();
  void swapRandomSliders();
  void updateSliderCurves();
  std::int32_t curveType(std::int32_t index) const;

  // MIDI control.
  vst::Int32 processEvents(vst::VstEvents* events) override;
  void handleController(std::int32_t channel, std::int32_t controller, std::int32_t value);
  void setLearnMode(bool on);
  void toggleLearn(std::int32_t slider);
  void forgetLearned();
  bool learnArmed() const;
  std::int32_t learnSlider() const;
  std::uint8_t mappedController(std::int32_t slider) const;
  std::uint8_t mappedChannel(std::int32_t slider) const;

  // State chunk.
  vst::Int32 getChunk(void** data, bool isPreset) override;
  vst::Int32 setChunk(void* data, vst::Int32 byteSize, bool isPreset) override;

  // Program preparation.
  void initProgram(ProgramRecord& record, std::int32_t channels);
  void resetRunningState();
  void sizeDelayMemory();
  void rescaleToSampleRate(ProgramRecord& record);
  void prepareProgram();

  // Latency and tail.
  void updateLatency();
  void updateTail();
  double latency() const { return latencySeconds.load(std::memory_order_relaxed); }
  double tail() const { return tailSeconds.load(std::memory_order_relaxed); }

  EditorLink* editorLink() const { return editorView; }
  ModularEngine* modularEngine() const { return engine.get(); }
  EngineState& engineState() { return *state; }
  std::mutex& lock() { return engineLock; }

 private:
  void fillBank();
  void createEngine();
  void preparePlayback();
  void adaptBlockSize();
  void processBlock(float** inputs, float** outputs, vst::Int32 sampleFrames, bool replacing);
  void initChunkHeader();
  void writeChunkHeader(std::uint8_t* out, std::int32_t recordCount, std::int32_t currentProgram);
  void storeMapping(std::int32_t slider, std::uint8_t controller, std::uint8_t channel);
  ProgramRecord* currentRecord() const { return current.load(std::memory_order_relaxed); }

  // Swapped under the lock, read without it by the slider operations on any thread.
  std::atomic<ProgramRecord*> current{nullptr};
  ChunkHeader chunkHeader = {};
  std::unique_ptr<std::uint8_t[]> chunkBuffer;
  std::int32_t programChunkSize = kProgramChunkSize;
  std::int32_t bankChunkSize = kBankChunkSize;
  std::unique_ptr<ModularEngine> engine;
  std::int32_t engineBlockSize = 0;
  std::uint16_t engineOptionWord = kEngineOptionWord;
  std::int32_t integerSampleRate = 44100;
  std::unique_ptr<ProgramRecord[]> bank;
  std::unique_ptr<EngineState> state;
  std::unique_ptr<ProgramCollection[]> bankTable;
  // Written without the lock from any thread; each element is one relaxed store.
  std::atomic<std::uint8_t> sliderPending[kSliders] = {};
  std::atomic<std::uint8_t> sliderRandom[kSliders] = {};
  std::atomic<float> savedSliderValue[kSliders] = {};
  std::atomic<std::int32_t> sliderCurve[kSliders] = {};
  std::atomic<std::int32_t> currentIndex{0};
  std::atomic<bool> learnIsArmed{false};
  std::atomic<std::int32_t> learnSliderIndex{-1};
  // Computed under the lock, read by the window without it.
  std::atomic<double> latencySeconds{0.0};
  std::atomic<double> tailSeconds{0.0};
  std::mutex engineLock;
  PluginRandom random;
  EditorLink* editorView = nullptr;
};

}  // namespace lumo
