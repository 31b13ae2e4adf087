// In-process doubles for the plug-in object's tests: a host callback whose answers the test sets and whose calls it
// counts, and a window that records what the plug-in tells it.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/vst2/machine_plugin.h"

namespace lumo::test {

struct FakeHost {
  vst::Int32 version = 2400;
  std::optional<std::string> vendor = std::string("Lumo Test Host");
  std::optional<std::string> product = std::string("Lumo Tests");
  std::vector<vst::Int32> calls;

  int count(vst::Int32 opcode) const {
    int n = 0;
    for (vst::Int32 call : calls) n += call == opcode ? 1 : 0;
    return n;
  }
};

inline FakeHost& fakeHost() {
  static FakeHost host;
  return host;
}

inline vst::IntPtr fakeHostCallback(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void* ptr, float) {
  FakeHost& host = fakeHost();
  host.calls.push_back(opcode);
  switch (opcode) {
    case vst::audioMasterVersion:
      return host.version;
    case vst::audioMasterGetVendorString:
    case vst::audioMasterGetProductString: {
      const std::optional<std::string>& text = opcode == vst::audioMasterGetVendorString ? host.vendor : host.product;
      if (!text) return 0;
      std::strncpy(static_cast<char*>(ptr), text->c_str(), vst::kMaxHostText - 1);
      return 1;
    }
    default:
      return 0;
  }
}

struct EditorCalls {
  std::vector<std::int32_t> editStyles;
  int refreshes = 0;
  std::vector<std::pair<std::int32_t, std::string>> names;
  std::vector<std::pair<std::int32_t, float>> parameters;
};

inline EditorCalls& editorCalls() {
  static EditorCalls calls;
  return calls;
}

// Registers itself with the effect base, which deletes it with the plug-in, as the real window does.
class FakeEditor : public vst::AEffEditor, public EditorLink {
 public:
  explicit FakeEditor(vst::AudioEffect* effect) : vst::AEffEditor(effect) { effect->setEditor(this); }
  bool getRect(vst::ERect**) override { return false; }
  void setEditStyle(std::int32_t style) override { editorCalls().editStyles.push_back(style); }
  void refreshAll() override { ++editorCalls().refreshes; }
  void setParameter(std::int32_t index, float value) override { editorCalls().parameters.emplace_back(index, value); }
  void programNameChanged(std::int32_t index, const char* name) override {
    editorCalls().names.emplace_back(index, name);
  }
};

inline EditorLink* makeFakeEditor(MachineCore*, vst::AudioEffect* effect) {
  return new FakeEditor(effect);
}

// A fresh host and window log for every test.
inline void resetDoubles() {
  fakeHost() = FakeHost{};
  editorCalls() = EditorCalls{};
}

inline std::unique_ptr<MachinePlugin> makePlugin(bool withEditor = true) {
  return std::make_unique<MachinePlugin>(fakeHostCallback, withEditor ? makeFakeEditor : nullptr);
}

inline bool sameBytes(const ProgramRecord& a, const ProgramRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Gives slider s of the record one target, the left output gain of module 0, and the range 0..100: once the record is
// prepared the slider is active and linear.
inline void makeGainSlider(ProgramRecord& record, std::int32_t s) {
  record.sliderTarget[s][0] = 8 + 25;
  record.sliderTarget[s][1] = 0;
  record.targetScale[s][0] = 1.0f;
  record.sliderMin[s] = 0.0f;
  record.sliderMax[s] = 100.0f;
  record.sliderValue[s] = 0.0f;
}

}  // namespace lumo::test
