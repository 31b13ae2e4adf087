// The seam between the frame and the window system: where pixels are shown, where input comes from and what the
// pointer is doing. Backends: X11 or Win32 (a child window of the host's window, the build picks one) and headless
// (memory only, for tests).
#pragma once

#include <memory>

#include "toolkit/canvas.h"
#include "toolkit/geometry.h"

namespace vst {

class CFrame;

// One sample of the pointer: position in window pixels and CButton bits.
struct PointerState {
  CPoint where;
  int buttons = 0;
};

class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;

  // Called once by the frame that owns the window.
  virtual void attach(CFrame* owner) { frame = owner; }
  // False once the window system destroyed the window; the frame then draws nothing more.
  virtual bool isOpen() const = 0;
  // Shows `area` of the frame's back buffer.
  virtual void present(const PixelRows& backBuffer, const CRect& area) = 0;
  // Hands pending input to the frame (presses, keys, exposures, focus loss).
  virtual void dispatchEvents() = 0;

  // The pointer sample last taken: at a press, the press itself.
  virtual PointerState pointer() = 0;
  // Takes the next sample: tracking loops advance the pointer each time they read its position.
  virtual PointerState nextPointer() = 0;
  // Lets time pass inside a tracking loop.
  virtual void pause() = 0;

  // Milliseconds within which a second press makes a double click.
  virtual int doubleClickTime() const = 0;
  // Keyboard input goes to the frame while a text edit is open.
  virtual void beginTextInput() = 0;
  virtual void endTextInput() = 0;

 protected:
  CFrame* frame = nullptr;
};

// A child window of the system's window `parent`; null when there is no window system or the parent is not a window.
std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, int width, int height);

// The system's modal message box over the window that holds `parent`; false when it cannot be shown.
bool showSystemMessageBox(void* parent, const char* text, const char* caption);

}  // namespace vst
