// The seam between the frame and the window system: where pixels are shown, where input comes from and what the
// pointer is doing. Backends: X11 (a child window of the host's window) and headless (memory only, for tests).
#pragma once

#include "toolkit/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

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
  virtual void present(cairo_surface_t* backBuffer, const CRect& area) = 0;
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

}  // namespace vst
