// The effect object: construction and destruction, the fixed answers to the host, the audio-block wrappers under
// the one lock, playback preparation and the follow-ups of a program change or a chunk load.
#include "host/machine_plugin.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "engine/numeric.h"

namespace lumo {

namespace {

constexpr float kFallbackSampleRate = 44100.0f;
constexpr const char* kEffectName = "Zorvex Lumo";
constexpr const char* kVendorName = "Quendrel Audio, Inc.";
constexpr const char* kErrorText = "good night";
constexpr const char* kCanDoList[] = {
    "receiveVstEvents", "receiveVstMidiEvent", "plugAsChannelInsert", "plugAsSend", "mixDryWet", "1in2out", "2in2out"};

// ASCII only, so the host process's locale plays no part.
char foldCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return foldCase(x) == foldCase(y); });
}

// A host text answer, bounded to the host buffer size even if the host forgot the terminator.
std::string_view boundedText(const char* text) {
  return {text, strnlen(text, vst::kMaxHostText)};
}

bool pinProperties(vst::Int32 index, vst::VstPinProperties* properties, const char* label, const char* shortLabel) {
  if (index != 0 && index != 1) return false;
  std::snprintf(properties->label, sizeof properties->label, label, static_cast<long>(index + 1));
  std::snprintf(properties->shortLabel, sizeof properties->shortLabel, shortLabel, static_cast<long>(index + 1));
  properties->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
  return true;
}

// Some settings are unstable (a resonance fed back through itself grows without bound) and overflow after a while.
// The host gets silence in place of infinities and NaN, which would spread through its mix.
bool isNonNumber(float x) {
  return (std::bit_cast<std::uint32_t>(x) & 0x7F800000u) == 0x7F800000u;
}

// x - x is NaN exactly where x is infinite or NaN, and a sum with a NaN in it stays NaN. The sums run side by side
// in vector lanes, none waiting for another.
bool anyNonNumber(const float* samples, vst::Int32 count) {
  constexpr int kLanes = 16;
  float sums[kLanes] = {};
  vst::Int32 i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    for (int k = 0; k < kLanes; ++k) sums[k] += samples[i + k] - samples[i + k];
  }
  float sum = 0.0f;
  for (; i < count; ++i) sum += samples[i] - samples[i];
  for (const float lane : sums) sum += lane;
  return std::isnan(sum);
}

void silenceNonNumbers(float* samples, vst::Int32 count) {
  if (!anyNonNumber(samples, count)) return;
  for (vst::Int32 i = 0; i < count; ++i) {
    if (isNonNumber(samples[i])) samples[i] = 0.0f;
  }
}

}  // namespace

vst::AEffect* createMachinePlugin(vst::HostCallback host, EditorFactory makeEditor) {
  if (host == nullptr || host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  try {
    return (new MachinePlugin(host, makeEditor))->getAeffect();
  } catch (...) {
    return nullptr;
  }
}

MachinePlugin::MachinePlugin(vst::HostCallback host, EditorFactory makeEditor)
    : vst::AudioEffectX(host, kPrograms, kSliders) {
  bankTable = std::make_unique<ProgramCollection[]>(1);
  bank = std::make_unique<ProgramRecord[]>(kPrograms);
  fillBank();

  initChunkHeader();
  chunkBuffer = std::make_unique<std::uint8_t[]>(kBankChunkSize);

  state = std::make_unique<EngineState>();

  engineOptionWord = kEngineOptionWord;
  integerSampleRate = truncToInt32(sampleRateInUse());
  engineBlockSize = getBlockSize();

  // Starting from the last slot makes selecting slot 0 a change, so it is fully prepared.
  currentIndex.store(kPrograms - 1, std::memory_order_relaxed);
  current.store(&bank[kPrograms - 1], std::memory_order_relaxed);
  selectProgram(0);
  updateLatency();
  updateTail();

  setLearnMode(false);
  random.seedFromClock();

  setNumInputs(2);
  setNumOutputs(2);
  canMono(true);
  canProcessReplacing(true);
  setUniqueID(kUniqueId);
  programsAreChunks(true);

  createEngine();

  if (makeEditor != nullptr) editorView = makeEditor(this);
  if (editorView != nullptr) {
    char product[vst::kMaxHostText];
    product[0] = 0;
    const bool named = getHostProductString(product) && product[0] != 0;
    editorView->setEditStyle(named ? kDoubleClickStyle : 0);
  }
}

MachinePlugin::~MachinePlugin() {
  engine.reset();
  bankTable.reset();
  bank.reset();
  chunkBuffer.reset();
  state.reset();
  // The effect base deletes the editor afterwards.
}

void MachinePlugin::createEngine() {
  if (!engine) {
    // Without its memory the plug-in still answers the host; blocks then only apply pending sliders.
    try {
      engine = std::make_unique<ModularEngine>(state.get());
    } catch (const std::bad_alloc&) {
      engine.reset();
    }
  }
  if (engine) engine->program = currentRecord();
  sizeDelayMemory();
  preparePlayback();
}

void MachinePlugin::preparePlayback() {
  engineBlockSize = getBlockSize();
  adaptBlockSize();
  if (engine) engine->clear();
  resetRunningState();
  rescaleToSampleRate(*currentRecord());
  engineBlockSize = getBlockSize();
  updateLatency();
  updateTail();
}

void MachinePlugin::adaptBlockSize() {
  if (engine && engine->setBlockSize(getBlockSize())) engine->clear();
}

void MachinePlugin::setBlockSize(vst::Int32 newSize) {
  vst::AudioEffectX::setBlockSize(newSize);
  adaptBlockSize();
}

void MachinePlugin::resume() {
  preparePlayback();
  wantEvents(1);
}

float MachinePlugin::sampleRateInUse() const {
  const float rate = getSampleRate();
  return rate > 0.0f ? rate : kFallbackSampleRate;
}

void MachinePlugin::process(float** inputs, float** outputs, vst::Int32 sampleFrames) {
  processBlock(inputs, outputs, sampleFrames, false);
}

void MachinePlugin::processReplacing(float** inputs, float** outputs, vst::Int32 sampleFrames) {
  processBlock(inputs, outputs, sampleFrames, true);
}

void MachinePlugin::processBlock(float** inputs, float** outputs, vst::Int32 sampleFrames, bool replacing) {
  std::lock_guard<std::mutex> guard(engineLock);
  applyPendingSliders();
  if (!engine || engine->bufferFrames <= 0) return;
  const float rate = sampleRateInUse();
  // A host may send more frames than it announced; the engine's buffers take at most bufferFrames at a time.
  for (vst::Int32 done = 0; done < sampleFrames;) {
    const vst::Int32 frames = std::min(sampleFrames - done, engine->bufferFrames);
    float* in[2] = {inputs[0] + done, inputs[1] + done};
    float* out[2] = {outputs[0] + done, outputs[1] + done};
    engine->process(in, out, 2, static_cast<std::uint32_t>(frames), rate, replacing);
    for (float* channel : out) silenceNonNumbers(channel, frames);
    done += frames;
  }
}

void MachinePlugin::afterProgramChange() {
  updateLatency();
  updateTail();
  refreshHostDisplay();
  if (editorView != nullptr) editorView->refreshAll();
}

void MachinePlugin::afterChunkLoad() {
  updateLatency();
  updateTail();
  if (editorView != nullptr) editorView->refreshAll();
}

void MachinePlugin::refreshHostDisplay() {
  char vendor[vst::kMaxHostText];
  vendor[0] = 0;
  if (getHostVendorString(vendor) && equalsIgnoringCase(boundedText(vendor), "Ableton")) updateDisplay();
}

bool MachinePlugin::getInputProperties(vst::Int32 index, vst::VstPinProperties* properties) {
  return pinProperties(index, properties, "Zorvex input %ld", "in %ld");
}

bool MachinePlugin::getOutputProperties(vst::Int32 index, vst::VstPinProperties* properties) {
  return pinProperties(index, properties, "Zorvex output %ld", "out %ld");
}

vst::Int32 MachinePlugin::getPlugCategory() {
  return vst::kPlugCategEffect;
}

bool MachinePlugin::getEffectName(char* name) {
  std::strcpy(name, kEffectName);
  return true;
}

bool MachinePlugin::getErrorText(char* text) {
  std::strcpy(text, kErrorText);
  return true;
}

bool MachinePlugin::getVendorString(char* text) {
  std::strcpy(text, kVendorName);
  return true;
}

bool MachinePlugin::getProductString(char* text) {
  std::strcpy(text, kEffectName);
  return true;
}

vst::Int32 MachinePlugin::getVendorVersion() {
  return kVendorVersion;
}

vst::Int32 MachinePlugin::canDo(char* text) {
  if (text == nullptr) return -1;
  for (const char* capability : kCanDoList) {
    if (std::strcmp(text, capability) == 0) return 1;
  }
  return -1;
}

}  // namespace lumo
