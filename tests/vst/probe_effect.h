// An effect and an editor that write every call the interface layer makes into a shared log, so tests can see
// what the dispatcher reached, in which order, and what outlived what.
#pragma once

#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "vst/audio_effect_x.h"

namespace vst::test {

using Log = std::vector<std::string>;

// Joins the parts with single spaces, so describe("setParameter", 2, 0.5f) gives "setParameter 2
// 0.5". A bool is written as 1 or 0. The separator is empty for the first part and becomes a space
// after it, so there is no leading or trailing space.
template <typename... Parts>
std::string describe(const Parts&... parts) {
  std::ostringstream text;
  const char* separator = "";
  ((text << separator << parts, separator = " "), ...);
  return text.str();
}

// Logs its calls straight into the shared log, which it holds by reference; the log must therefore
// outlive the editor, whose destructor still writes to it.
class ProbeEditor : public AEffEditor {
 public:
  ProbeEditor(AudioEffect* effect, Log& log) : AEffEditor(effect), log(log) {}
  ~ProbeEditor() override { log.push_back("editor destroyed"); }

  bool getRect(ERect** rect) override {
    log.push_back("editor getRect");
    *rect = &area;
    return true;
  }
  // The entry is written before the base class runs, so it comes ahead of anything the base call
  // may log.
  bool open(void* parent) override {
    log.push_back("editor open");
    return AEffEditor::open(parent);
  }
  void close() override {
    log.push_back("editor close");
    AEffEditor::close();
  }
  void idle() override { log.push_back("editor idle"); }
  bool onKeyDown(VstKeyCode& key) override { return recordKey("editor keyDown", key); }
  bool onKeyUp(VstKeyCode& key) override { return recordKey("editor keyUp", key); }

  void* parent() const { return systemWindow; }

  ERect area = {10, 20, 310, 420};
  VstKeyCode lastKey = {};
  // What both key handlers answer; a test clears it to play an editor that leaves keys unused.
  bool usesKeys = true;

 private:
  // Keeps a copy of the key, since the reference need not stay valid after the call.
  bool recordKey(const char* event, const VstKeyCode& key) {
    log.push_back(event);
    lastKey = key;
    return usesKeys;
  }
  Log& log;
};

// Host answers for the probe's own host callback (see ProbeEffect::host).
struct ProbeHostAnswers {
  // Returned for each opcode, whether or not a text was written, so a test can combine a filled
  // buffer with an answer of 0.
  IntPtr answer = 1;
  // Written into the buffer of a vendor or product query when set.
  std::optional<std::string> text;
};

// Overrides log through note() and then give fixed answers, so a test can compare both the log and
// the value that came back. Text operations share answer() and pin queries share pin(). The log is
// held by reference and must outlive the probe.
class ProbeEffect : public AudioEffectX {
 public:
  static constexpr Int32 kPrograms = 5;
  static constexpr Int32 kParams = 4;
  static constexpr Int32 kTail = 4321;
  static constexpr Int32 kChunkSize = 3;

  ProbeEffect(HostCallback host, Log& log) : AudioEffectX(host, kPrograms, kParams), log(log) {}
  // Logs directly and not through note(), which may throw; an exception leaving a destructor would
  // end the program.
  ~ProbeEffect() override { log.push_back("effect destroyed"); }

  // A host callback that logs each call into the calling probe's log and answers from its `hostAnswers`.
  static IntPtr host(AEffect* effect, Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt);

  using AudioEffect::callHost;
  using AudioEffect::canProcessReplacing;
  using AudioEffect::programsAreChunks;
  using AudioEffect::setFlag;

  void setParameter(Int32 index, float value) override { note("setParameter", index, value); }
  float getParameter(Int32 index) override {
    note("getParameter", index);
    return 0.5f;
  }
  // The log shows 1 when the caller passed the very array stored in lastInputs and 0 otherwise, as
  // in "process 1 64" for 64 frames.
  void process(float** inputs, float**, Int32 frames) override { note("process", inputs == lastInputs, frames); }
  void processReplacing(float** inputs, float**, Int32 frames) override {
    note("processReplacing", inputs == lastInputs, frames);
  }
  // Stays 4, the last of the five programs counted from zero, whatever setProgram was given.
  Int32 getProgram() override {
    note("getProgram");
    return 4;
  }
  void setProgram(Int32 program) override { note("setProgram", program); }
  void setProgramName(char* name) override { note("setProgramName", name); }
  void getProgramName(char* name) override { answer("getProgramName", name); }
  void getParameterLabel(Int32 index, char* text) override { answer(describe("getParameterLabel", index), text); }
  void getParameterDisplay(Int32 index, char* text) override { answer(describe("getParameterDisplay", index), text); }
  void getParameterName(Int32 index, char* text) override { answer(describe("getParameterName", index), text); }
  // Hands out a pointer to the probe's own array, so the data lives as long as the probe and the
  // caller must not free it.
  Int32 getChunk(void** data, bool isPreset) override {
    note("getChunk", isPreset ? "program" : "bank");
    *data = chunk;
    return kChunkSize;
  }
  Int32 setChunk(void*, Int32 byteSize, bool isPreset) override {
    note("setChunk", byteSize, isPreset ? "program" : "bank");
    return 1;
  }
  // The rate is also passed to the base class, so its own handling still takes place; setBlockSize
  // does the same.
  void setSampleRate(float rate) override {
    note("setSampleRate", rate);
    AudioEffectX::setSampleRate(rate);
  }
  void setBlockSize(Int32 frames) override {
    note("setBlockSize", frames);
    AudioEffectX::setBlockSize(frames);
  }
  // This and the next three overrides are logged without calling the base class.
  void suspend() override { note("suspend"); }
  void resume() override { note("resume"); }
  void open() override { note("open"); }
  void close() override { note("close"); }

  Int32 processEvents(VstEvents* events) override {
    note("processEvents", events->numEvents);
    return 1;
  }
  bool canParameterBeAutomated(Int32 index) override {
    note("canParameterBeAutomated", index);
    return true;
  }
  // Category 0 and index 2 are logged as "getProgramNameIndexed category 0 program 2", which makes
  // swapped arguments visible.
  bool getProgramNameIndexed(Int32 category, Int32 index, char* text) override {
    return answer(describe("getProgramNameIndexed category", category, "program", index), text);
  }
  bool copyProgram(Int32 destination) override {
    note("copyProgram", destination);
    return true;
  }
  bool getInputProperties(Int32 index, VstPinProperties* properties) override {
    return pin(describe("getInputProperties", index), properties);
  }
  bool getOutputProperties(Int32 index, VstPinProperties* properties) override {
    return pin(describe("getOutputProperties", index), properties);
  }
  Int32 getPlugCategory() override {
    note("getPlugCategory");
    return kPlugCategEffect;
  }
  bool getEffectName(char* text) override { return answer("getEffectName", text); }
  bool getErrorText(char* text) override { return answer("getErrorText", text); }
  bool getVendorString(char* text) override { return answer("getVendorString", text); }
  bool getProductString(char* text) override { return answer("getProductString", text); }
  Int32 getVendorVersion() override {
    note("getVendorVersion");
    // Needs more than 16 bits: cut to its low half it would arrive as 3.
    return 0x10003;
  }
  // The text "yes" gives 1 and any other text gives -1, so a test can tell both answers from a
  // plain 0.
  Int32 canDo(char* text) override {
    note("canDo", text);
    return std::string(text) == "yes" ? 1 : -1;
  }
  Int32 getGetTailSize() override {
    note("getGetTailSize");
    return kTail;
  }

  // Every text operation writes this and answers `textResult`.
  std::string text = "probe";
  bool textResult = true;
  // Pin operations fill both labels to the last byte of their fields, without a terminating zero.
  bool pinResult = true;
  // Every overridden operation throws instead of logging.
  bool throwing = false;
  // Nothing in this class sets it; a test stores the array it is about to pass before it calls
  // process or processReplacing.
  float** lastInputs = nullptr;
  ProbeHostAnswers hostAnswers;
  char chunk[kChunkSize] = {1, 2, 3};
  Log& log;

 private:
  // Throws before anything is logged. Callers run it first, so a throwing operation also leaves
  // its output buffer as it was.
  template <typename... Parts>
  void note(const Parts&... parts) {
    if (throwing) throw std::runtime_error("probe failure");
    log.push_back(describe(parts...));
  }
  // The destination must have room for text.size() + 1 bytes, which is 6 for the default "probe".
  // The text is written even when textResult is false.
  bool answer(const std::string& event, char* destination) {
    note(event);
    text.copy(destination, text.size());
    // std::string::copy adds no terminating zero.
    destination[text.size()] = '\0';
    return textResult;
  }
  bool pin(const std::string& event, VstPinProperties* properties);
};

// The query is logged even when pinResult is false, but the properties then stay untouched.
inline bool ProbeEffect::pin(const std::string& event, VstPinProperties* properties) {
  note(event);
  if (!pinResult) return false;
  std::memset(properties->label, 'L', sizeof(properties->label));
  std::memset(properties->shortLabel, 'S', sizeof(properties->shortLabel));
  properties->flags = kVstPinIsActive | kVstPinIsStereo;
  properties->arrangementType = 7;
  return true;
}

// Needs a non-null effect whose object is a ProbeEffect, so it cannot serve a call made before the
// effect exists. It writes to the log directly and thus keeps logging while the probe is set to
// throw.
inline IntPtr ProbeEffect::host(AEffect* effect, Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt) {
  // The void pointer goes back to AudioEffect first and is then cast down; going straight to
  // ProbeEffect would skip any pointer adjustment between the two classes.
  auto& probe = *static_cast<ProbeEffect*>(static_cast<AudioEffect*>(effect->object));
  probe.log.push_back(describe("host", opcode, index, value, opt));
  const bool textQuery = opcode == audioMasterGetVendorString || opcode == audioMasterGetProductString;
  if (textQuery && probe.hostAnswers.text) std::strcpy(static_cast<char*>(ptr), probe.hostAnswers.text->c_str());
  return probe.hostAnswers.answer;
}

}  // namespace vst::test
