// Catches the X errors of one display for a scope (toolkit internal). The host's own error handler stays in place
// for its displays: a window the host destroyed under us must not end the host's process.
#pragma once

#include <X11/Xlib.h>

namespace vst {

class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Whether an error of this display came in so far; waits for the server to answer what was sent.
  bool failed();

 private:
  Display* display;
  XErrorHandler previous;
  X11ErrorTrap* outer;
  bool errors = false;
};

}  // namespace vst
