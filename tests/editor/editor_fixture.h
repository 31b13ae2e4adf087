// The plug-in constructed in-process with its window, opened on the headless backend: the picture is the frame's
// back buffer and the pointer follows a script.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/list_box.h"
#include "editor/machine_editor.h"
#include "editor/slider_control.h"
#include "editor/value_field.h"
#include "editor/wrap_field.h"
#include "formats/vst2/machine_plugin.h"
#include "tests/editor/picture.h"
#include "toolkit/headless_window.h"

namespace lumo::test {

// A host callback that answers vendor and product strings as the test sets them and records what the plug-in asks.
struct TestHost {
  std::string vendor;
  std::string product;
  std::vector<std::pair<vst::Int32, vst::Int32>> calls;  // opcode, index

  int count(vst::Int32 opcode) const {
    int n = 0;
    for (const auto& call : calls) n += call.first == opcode ? 1 : 0;
    return n;
  }
};

inline TestHost& testHost() {
  static TestHost host;
  return host;
}

inline vst::IntPtr testHostCallback(vst::AEffect*, vst::Int32 opcode, vst::Int32 index, vst::IntPtr, void* ptr, float) {
  TestHost& host = testHost();
  host.calls.emplace_back(opcode, index);
  switch (opcode) {
    case vst::audioMasterVersion:
      return 2400;
    case vst::audioMasterGetVendorString:
    case vst::audioMasterGetProductString: {
      const std::string& text = opcode == vst::audioMasterGetVendorString ? host.vendor : host.product;
      std::strncpy(static_cast<char*>(ptr), text.c_str(), vst::kMaxHostText - 1);
      return text.empty() ? 0 : 1;
    }
    default:
      return 0;
  }
}

// A fresh host with these strings, for the plug-in about to be constructed.
inline vst::HostCallback hostNamed(const std::string& vendor, const std::string& product) {
  testHost() = TestHost{vendor, product, {}};
  return testHostCallback;
}

// Factory programs the tests lean on: all six sliders active, and sliders 4 and 5 (or 2 to 5) without targets.
constexpr std::int32_t kAllActiveProgram = 2;
constexpr std::int32_t kFourSliderProgram = 0;
constexpr std::int32_t kTwoSliderProgram = 8;

inline MachineEditor* editorOf(MachinePlugin& plugin) {
  return static_cast<MachineEditor*>(plugin.getEditor());
}

inline vst::HeadlessWindow* headless(MachineEditor* editor) {
  return editor->getFrame() ? dynamic_cast<vst::HeadlessWindow*>(editor->getFrame()->getPlatformWindow()) : nullptr;
}

inline vst::VstKeyCode virtualKey(unsigned char virt) {
  return vst::VstKeyCode{0, virt, 0};
}

class EditorTest : public ::testing::Test {
 protected:
  // A host without a product string: text fields edit on a single click.
  explicit EditorTest(const std::string& vendor = "", const std::string& product = "")
      : plugin(hostNamed(vendor, product), createMachineEditor) {}

  void SetUp() override { openWindow(); }
  void TearDown() override { editor()->close(); }

  void openWindow() {
    ASSERT_TRUE(editor()->open(nullptr));
    window = headless(editor());
    ASSERT_NE(window, nullptr);
    editor()->idle();
  }

  MachineEditor* editor() { return editorOf(plugin); }
  // The window as the last update left it.
  Picture picture() { return Picture::of(editor()->getFrame()->getBackBuffer()); }
  ProgramRecord& record() { return plugin.currentProgram(); }

  // A press with the pointer script, then the host's idle call.
  void press(int x, int y, int buttons, std::initializer_list<vst::PointerState> moves = {}) {
    window->press(vst::CPoint(x, y), buttons, moves);
    editor()->idle();
  }
  void click(int x, int y) { press(x, y, vst::kLButton); }
  void clickCentre(const vst::CView* view) {
    const vst::CRect& r = view->getViewSize();
    click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  bool key(unsigned char virt) {
    vst::VstKeyCode code = virtualKey(virt);
    return editor()->onKeyDown(code);
  }
  // Types into the field being edited (its whole text is selected when editing starts), then Enter.
  void type(const std::string& text) {
    for (char c : text) {
      vst::VstKeyCode code{static_cast<unsigned char>(c), 0, 0};
      editor()->onKeyDown(code);
    }
    key(vst::VKEY_RETURN);
    editor()->idle();
  }
  // Opens the field's edit box with a click, types the text and ends with Enter.
  void enter(ValueField* field, const std::string& text) {
    clickCentre(field);
    ASSERT_TRUE(field->isEditing());
    type(text);
  }

  MachinePlugin plugin;
  vst::HeadlessWindow* window = nullptr;
};

}  // namespace lumo::test
