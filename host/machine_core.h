// The plug-in's behaviour, whatever the format a host loads it through: the bank and the current program, the six
// sliders and their curves, MIDI learn and program change, the state chunk, preparation, latency and tail, and the
// engine under the one lock. Each format's adapter turns its host's calls into these operations and implements the
// HostLink the core calls back through.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/modular_engine.h"
#include "engine/program_record.h"
#include "host/chunk_header.h"
#include "host/editor_link.h"
#include "host/host_link.h"
#include "host/plugin_random.h"

namespace lumo {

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

// The four characters "Zorv", the first in the most significant byte.
constexpr std::int32_t kUniqueId = ('Z' << 24) | ('o' << 16) | ('r' << 8) | 'v';
constexpr std::int32_t kVendorVersion = 0x10003;
constexpr std::uint16_t kEngineOptionWord = 0x0300;
constexpr float kFallbackSampleRate = 44100.0f;
constexpr const char* kEffectName = "Zorvex Lumo";
constexpr const char* kVendorName = "Quendrel Audio, Inc.";
// Every text the core answers (slider names, labels, displays, program names) fits this, terminator included.
constexpr std::size_t kMaxTextAnswer = 64;

class MachineCore {
 public:
  // The host link must outlive the core; it is called during construction already.
  explicit MachineCore(HostLink& host);
  ~MachineCore();
  MachineCore(const MachineCore&) = delete;
  MachineCore& operator=(const MachineCore&) = delete;

  // Audio blocks, playback preparation and the follow-ups of a program change or a chunk load.
  void process(float** inputs, float** outputs, std::int32_t sampleFrames, bool replacing);
  void resume();
  void adaptBlockSize();
  float sampleRateInUse() const;
  std::int32_t computeTailSize();
  void afterProgramChange();
  void afterChunkLoad();
  void refreshHostDisplay();

  // Program bank and selection.
  bool selectProgram(std::int32_t index);
  void setProgramName(const char* name);
  void getProgramName(char* name) const;
  bool getProgramNameIndexed(std::int32_t index, char* text) const;
  bool copyProgram(std::int32_t destination);
  std::int32_t currentCollection() const;
  const ProgramCollection& collection(std::int32_t index) const { return bankTable[index]; }
  std::int32_t collectionCount() const { return 1; }
  ProgramRecord& program(std::int32_t slot) { return bank[slot]; }
  ProgramRecord& currentProgram() { return *currentRecord(); }
  std::int32_t currentProgramIndex() const { return currentIndex.load(std::memory_order_relaxed); }

  // Sliders, on the host's 0..1 scale.
  void setParameter(std::int32_t index, float value);
  // setParameter, then the host is told, as for a change the user made in the window.
  void setParameterAutomated(std::int32_t index, float value);
  float getParameter(std::int32_t index) const;
  void getParameterLabel(std::int32_t index, char* label) const;
  void getParameterDisplay(std::int32_t index, char* text) const;
  void getParameterName(std::int32_t index, char* text) const;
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

  // MIDI control: one short message (status byte and two data bytes) from the host's MIDI input.
  void handleMidiMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  void handleController(std::int32_t channel, std::int32_t controller, std::int32_t value);
  void setLearnMode(bool on);
  void toggleLearn(std::int32_t slider);
  void forgetLearned();
  bool learnArmed() const;
  std::int32_t learnSlider() const;
  std::uint8_t mappedController(std::int32_t slider) const;
  std::uint8_t mappedChannel(std::int32_t slider) const;

  // State chunk: a bank chunk, or a program chunk when isPreset. getChunk's buffer stays valid until the next call.
  std::int32_t getChunk(void** data, bool isPreset);
  std::int32_t setChunk(const void* data, std::int32_t byteSize, bool isPreset);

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
  std::int32_t latencySamples() const;

  // The window, when one is open on this core; null detaches it.
  void attachEditor(EditorLink* editor) { editorView.store(editor, std::memory_order_release); }
  EditorLink* editorLink() const { return editorView.load(std::memory_order_acquire); }
  ModularEngine* modularEngine() const { return engine.get(); }
  EngineState& engineState() { return *state; }
  std::mutex& lock() { return engineLock; }

 private:
  void fillBank();
  void processUnderLock(float** inputs, float** outputs, std::int32_t sampleFrames, bool replacing);
  // A slider on a delay time, a send or an output gain can change the latency.
  void updateLatencyAfterSliders();
  void createEngine();
  void preparePlayback();
  void initChunkHeader();
  void writeChunkHeader(std::uint8_t* out, std::int32_t recordCount, std::int32_t currentProgram);
  void storeMapping(std::int32_t slider, std::uint8_t controller, std::uint8_t channel);
  ProgramRecord* currentRecord() const { return current.load(std::memory_order_relaxed); }

  HostLink& host;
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
  // Written without the lock from any thread. A bit per slider whose value waits for the next block: set by a
  // release read-modify-write, so that the block's one acquiring exchange sees every value stored before its bit.
  std::atomic<std::uint8_t> pendingSliders{0};
  static_assert(kSliders <= 8);
  // Written without the lock from any thread; each element is one relaxed store.
  std::atomic<std::uint8_t> sliderRandom[kSliders] = {};
  std::atomic<float> savedSliderValue[kSliders] = {};
  std::atomic<std::int32_t> sliderCurve[kSliders] = {};
  std::atomic<std::int32_t> currentIndex{0};
  std::atomic<bool> learnIsArmed{false};
  std::atomic<std::int32_t> learnSliderIndex{-1};
  // Computed under the lock, read by the window without it.
  std::atomic<double> latencySeconds{0.0};
  std::atomic<double> tailSeconds{0.0};
  // Raised under the lock when slider values reached the module fields; the latency is computed again after it.
  std::atomic<bool> slidersApplied{false};
  std::mutex engineLock;
  PluginRandom random;
  std::atomic<EditorLink*> editorView{nullptr};
};

}  // namespace lumo
