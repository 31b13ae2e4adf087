// The top-level X11 window lumo-window gives the plug-in as its parent. Xlib stays inside host_window.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vst/vst2_abi.h"

namespace lumo::window {

class HostWindow {
 public:
  // Null when no X display can be opened.
  static std::unique_ptr<HostWindow> open(int width, int height, const std::string& title);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // The X Window id as the pointer effEditOpen takes.
  void* parentPointer() const;
  void resize(int width, int height);

  struct Handlers {
    std::function<void(const vst::VstKeyCode&, bool down)> key;
  };
  // Handles what is queued; false once the user closed the window.
  bool dispatchEvents(const Handlers& handlers);
  // Waits up to `ms` milliseconds for X input.
  void wait(int ms);
  // The window as it is shown, child windows included.
  bool writeScreenshot(const std::string& path);

 private:
  struct State;
  explicit HostWindow(std::unique_ptr<State> state);
  std::unique_ptr<State> state;
};

}  // namespace lumo::window
