// Why instance access: the window changes far more than the six control ports (slider ranges and names, the
// description, the MIDI learn map, the randomiser's saved values), all of it in the core. Opening it on the one
// core keeps one bank and one set of rules; a mirror of the core in the UI would need a message for each of those
// and could drift. Hosts without instance access (remote UIs) get no window.
#include "formats/lv2/lv2_window.h"

#include <lv2/instance-access/instance-access.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "editor/machine_editor.h"
#include "formats/lv2/lv2_plugin.h"
#include "formats/lv2/x11_child_window.h"
#include "toolkit/view.h"

namespace lumo::lv2 {

namespace {

class Lv2Window final : public ControlWriter {
 public:
  Lv2Window(Lv2Plugin& plugin, LV2UI_Write_Function write, LV2UI_Controller controller)
      : plugin(plugin), write(write), controller(controller), editor(&plugin.machine(), nullptr) {}

  bool open(void* parent, const LV2UI_Resize* resize, LV2UI_Widget* widget) {
    // LV2 hosts all name themselves, so text fields edit on a double click as in a named VST 2 host.
    editor.setEditStyle(vst::kDoubleClickStyle);
    if (!editor.open(parent) || !editor.isOpen()) return false;
    MachineCore& core = plugin.machine();
    core.attachEditor(&editor);
    plugin.attachControlWriter(this);
    vst::ERect* rect = nullptr;
    if (resize != nullptr && editor.getRect(&rect) && rect != nullptr) {
      resize->ui_resize(resize->handle, rect->right - rect->left, rect->bottom - rect->top);
    }
    *widget = reinterpret_cast<LV2UI_Widget>(newestChildWindow(reinterpret_cast<std::uintptr_t>(parent)));
    return true;
  }

  ~Lv2Window() {
    plugin.attachControlWriter(nullptr);
    plugin.machine().attachEditor(nullptr);
    plugin.waitForRunToEnd();
    editor.close();
  }

  void writeControl(std::uint32_t port, float value) override { write(controller, port, sizeof value, 0, &value); }

  // A program selected in the window or by MIDI, or a restored state the host's controls do not show yet (at the
  // first idle call): the host's program and slider controls follow, so that what it saves and shows is what plays.
  int idle() {
    editor.idle();
    MachineCore& core = plugin.machine();
    const std::int32_t current = core.currentProgramIndex();
    if (current != shownProgram) {
      shownProgram = current;
      writeControl(PortProgram, static_cast<float>(current));
      for (std::int32_t s = 0; s < kSliders; ++s) writeControl(PortFirstSlider + s, core.getParameter(s));
    }
    return editor.isOpen() ? 0 : 1;
  }

  void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer) {
    if (format != 0 || size != sizeof(float)) return;
    const float value = *static_cast<const float*>(buffer);
    if (isSliderPort(port)) {
      editor.setParameter(static_cast<std::int32_t>(port - PortFirstSlider), value);
    } else if (port == PortProgram) {
      shownProgram = static_cast<std::int32_t>(value);
    }
  }

 private:
  Lv2Plugin& plugin;
  LV2UI_Write_Function write;
  LV2UI_Controller controller;
  MachineEditor editor;
  std::int32_t shownProgram = -1;
};

Lv2Window* windowOf(LV2UI_Handle handle) {
  return static_cast<Lv2Window*>(handle);
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
  auto* plugin = static_cast<Lv2Plugin*>(const_cast<void*>(featureData(features, LV2_INSTANCE_ACCESS_URI)));
  void* parent = const_cast<void*>(featureData(features, LV2_UI__parent));
  if (plugin == nullptr || parent == nullptr || write == nullptr || widget == nullptr) return nullptr;
  const auto* resize = static_cast<const LV2UI_Resize*>(featureData(features, LV2_UI__resize));
  try {
    auto window = std::make_unique<Lv2Window>(*plugin, write, controller);
    return window->open(parent, resize, widget) ? window.release() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

void cleanup(LV2UI_Handle handle) {
  delete windowOf(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  windowOf(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) {
  return windowOf(handle)->idle();
}

const void* extensionData(const char* uri) {
  static const LV2UI_Idle_Interface idleInterface = {idle};
  return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
}

}  // namespace

const LV2UI_Descriptor* windowDescriptor() {
  static const LV2UI_Descriptor descriptor = {kWindowUri, instantiate, cleanup, portEvent, extensionData};
  return &descriptor;
}

}  // namespace lumo::lv2
