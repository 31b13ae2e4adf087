// The VST 2 answers: construction through the entry point, the fixed answers to the host, and each host call
// passed on to the core.
#include "formats/vst2/machine_plugin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace lumo {

namespace {

// Joins the VST 2 SDK's effect class to the format-independent core: one object is both, and its
// Vst2Host part carries the core's requests back to the host. Host calls arrive through dispatcher
// and the process methods, and many overrides just forward to the core. A latency change takes a
// detour: latencyChanged stores the new delay and raises a flag, and dispatcher tells the host
// later.
constexpr const char* kErrorText = "good night";
constexpr const char* kCanDoList[] = {
    "receiveVstEvents", "receiveVstMidiEvent", "plugAsChannelInsert", "plugAsSend", "mixDryWet", "1in2out", "2in2out"};

// ASCII only, so the host process's locale plays no part.
char foldCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has. "ABC"
  // matches "abc", but "abcd" fails on 4 against 3 before any character is read.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return foldCase(x) == foldCase(y); });
}

// A host text answer, bounded to the host buffer size even if the host forgot the terminator.
std::string_view boundedText(const char* text) {
  return {text, strnlen(text, vst::kMaxHostText)};
}

bool pinProperties(vst::Int32 index, vst::VstPinProperties* properties, const char* label, const char* shortLabel) {
  if (index != 0 && index != 1) return false;
  // The index counts from 0 and the label from 1, so index 0 with "in %ld" gives "in 1". The cast
  // to long matches %ld, and snprintf cuts a label that is too long for its field.
  std::snprintf(properties->label, sizeof properties->label, label, static_cast<long>(index + 1));
  std::snprintf(properties->shortLabel, sizeof properties->shortLabel, shortLabel, static_cast<long>(index + 1));
  properties->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
  return true;
}

}  // namespace

vst::AEffect* createMachinePlugin(vst::HostCallback host, EditorFactory makeEditor) {
  // The version query passes a null effect since none exists yet; a host that answers 0 gets no
  // plug-in.
  if (host == nullptr || host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  try {
    return (new MachinePlugin(host, makeEditor))->getAeffect();
  } catch (...) {
    return nullptr;
  }
}

void Vst2Host::automate(std::int32_t slider, float value) {
  effect.callHost(vst::audioMasterAutomate, slider, 0, nullptr, value);
}

void Vst2Host::refreshDisplay() {
  char vendor[vst::kMaxHostText];
  // Keeps the buffer a valid empty text if the host answers true without writing to it.
  vendor[0] = 0;
  if (effect.getHostVendorString(vendor) && equalsIgnoringCase(boundedText(vendor), "Ableton")) effect.updateDisplay();
}

void Vst2Host::latencyChanged(std::int32_t samples) {
  // A repeated value raises no flag: with a stored delay of 64, another report of 64 ends here,
  // while 128 is stored and left pending.
  if (samples == effect.getAeffect()->initialDelay) return;
  effect.setInitialDelay(samples);
  latencyChangePending.store(true, std::memory_order_relaxed);
}

void Vst2Host::announceLatencyChange() {
  // The exchange reads and clears the flag in one step. Several changes before this call give one
  // announcement, and a change that comes just after it raises the flag again for the next call.
  if (latencyChangePending.exchange(false, std::memory_order_relaxed)) effect.callHost(vst::audioMasterIOChanged);
}

void Vst2Host::forgetLatencyChange() {
  // Drops only the announcement; the delay already stored in the effect stays.
  latencyChangePending.store(false, std::memory_order_relaxed);
}

// The object hands itself to its own bases: Vst2Host gets the SDK effect to call the host with,
// and the core gets the HostLink to report to. The bases are built in the order the class declares
// them, whatever the order of this list.
MachinePlugin::MachinePlugin(vst::HostCallback host, EditorFactory makeEditor)
    : vst::AudioEffectX(host, kPrograms, kSliders),
      Vst2Host(static_cast<vst::AudioEffectX&>(*this)),
      MachineCore(static_cast<HostLink&>(*this)) {
  setNumInputs(2);
  setNumOutputs(2);
  canMono(true);
  canProcessReplacing(true);
  setUniqueID(kUniqueId);
  programsAreChunks(true);

  // Without a factory there is no editor, and the core is then attached to null. Both arguments
  // are this same object, seen through different bases.
  EditorLink* editor = makeEditor != nullptr ? makeEditor(this, this) : nullptr;
  attachEditor(editor);
  if (editor != nullptr) {
    char product[vst::kMaxHostText];
    product[0] = 0;
    // A host that answers true but leaves the name empty counts as unnamed and gets edit style 0.
    const bool named = getHostProductString(product) && product[0] != 0;
    editor->setEditStyle(named ? kDoubleClickStyle : 0);
  }
  // Comes last so that it also drops a change flagged during the construction above; the host has
  // not received the effect yet.
  forgetLatencyChange();
}

// Hosts take ioChanged on their user-interface thread. A change made on the audio thread (a MIDI program change,
// sliders moved by automation) waits there for the next of these calls, the window's idle call among them.
vst::IntPtr MachinePlugin::dispatcher(vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr, float opt) {
  // The base class runs first because it calls the overrides, such as setProgram and setChunk. A
  // latency change they cause is then announced within the same host call instead of waiting for a
  // later one.
  const vst::IntPtr answer = vst::AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
  switch (opcode) {
    case vst::effSetProgram:
    case vst::effGetChunk:
    case vst::effSetChunk:
    case vst::effEditOpen:
    case vst::effEditIdle:
    case vst::effIdle:
      announceLatencyChange();
      break;
    default:
      break;
  }
  return answer;
}

void MachinePlugin::process(float** inputs, float** outputs, vst::Int32 sampleFrames) {
  // In VST 2, process adds to the output buffers and processReplacing overwrites them; the last
  // argument is the only difference between the two calls.
  MachineCore::process(inputs, outputs, sampleFrames, false);
}

void MachinePlugin::processReplacing(float** inputs, float** outputs, vst::Int32 sampleFrames) {
  MachineCore::process(inputs, outputs, sampleFrames, true);
}

void MachinePlugin::setBlockSize(vst::Int32 newSize) {
  // The base class stores the new size before the core adapts to it.
  vst::AudioEffectX::setBlockSize(newSize);
  adaptBlockSize();
}

void MachinePlugin::resume() {
  MachineCore::resume();
  // Must follow the core's resume, so that a change flagged there is dropped too.
  forgetLatencyChange();
  wantEvents(1);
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
  // In VST 2, 1 means yes, -1 no and 0 unknown, so whatever is not in the list gets a firm no. The
  // match is exact, including case.
  if (text == nullptr) return -1;
  for (const char* capability : kCanDoList) {
    if (std::strcmp(text, capability) == 0) return 1;
  }
  return -1;
}

vst::Int32 MachinePlugin::getGetTailSize() {
  return computeTailSize();
}

void MachinePlugin::setProgram(vst::Int32 program) {
  selectProgram(program);
}

vst::Int32 MachinePlugin::getProgram() {
  return currentProgramIndex();
}

void MachinePlugin::setProgramName(char* name) {
  // The base must be named here: a plain setProgramName(name) would call this override again
  // without end. The same holds for the other forwards to a core method of the same name.
  MachineCore::setProgramName(name);
}

void MachinePlugin::getProgramName(char* name) {
  MachineCore::getProgramName(name);
}

bool MachinePlugin::getProgramNameIndexed(vst::Int32, vst::Int32 index, char* text) {
  // The category, the unnamed first argument, plays no part in the lookup.
  return MachineCore::getProgramNameIndexed(index, text);
}

bool MachinePlugin::copyProgram(vst::Int32 destination) {
  return MachineCore::copyProgram(destination);
}

void MachinePlugin::setParameter(vst::Int32 index, float value) {
  MachineCore::setParameter(index, value);
}

void MachinePlugin::setParameterAutomated(vst::Int32 index, float value) {
  MachineCore::setParameterAutomated(index, value);
}

float MachinePlugin::getParameter(vst::Int32 index) {
  return MachineCore::getParameter(index);
}

void MachinePlugin::getParameterLabel(vst::Int32 index, char* label) {
  MachineCore::getParameterLabel(index, label);
}

void MachinePlugin::getParameterDisplay(vst::Int32 index, char* text) {
  MachineCore::getParameterDisplay(index, text);
}

void MachinePlugin::getParameterName(vst::Int32 index, char* text) {
  MachineCore::getParameterName(index, text);
}

vst::Int32 MachinePlugin::processEvents(vst::VstEvents* events) {
  if (events == nullptr) return 1;
  for (vst::Int32 i = 0; i < events->numEvents; ++i) {
    const vst::VstEvent* event = events->events[i];
    // The type must be checked before the cast below, as only MIDI events have that layout.
    if (event == nullptr || event->type != vst::kVstMidiType) continue;
    const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
    // The data bytes are char, which may be signed: a status byte of 0x90 could read as -112, and
    // the cast restores 144. The event's time offset within the block is not passed on.
    handleMidiMessage(static_cast<std::uint8_t>(midi->midiData[0]), static_cast<std::uint8_t>(midi->midiData[1]),
                      static_cast<std::uint8_t>(midi->midiData[2]));
  }
  return 1;
}

vst::Int32 MachinePlugin::getChunk(void** data, bool isPreset) {
  return MachineCore::getChunk(data, isPreset);
}

vst::Int32 MachinePlugin::setChunk(void* data, vst::Int32 byteSize, bool isPreset) {
  return MachineCore::setChunk(data, byteSize, isPreset);
}

}  // namespace lumo
