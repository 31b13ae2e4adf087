/*
 * Xlib has one error handler per process, so a trap installs its own and sorts errors by display:
 * those of the trapped display only set a flag, the rest go to the handler that was there before.
 */
#include "toolkit/x11_error_trap.h"

namespace vst {
namespace {

// The innermost trap; traps nest on the user-interface thread only.
X11ErrorTrap* active = nullptr;
XErrorHandler hostHandler = nullptr;
Display* trappedDisplay = nullptr;
bool* trappedErrors = nullptr;

int onError(Display* display, XErrorEvent* error) {
  if (display == trappedDisplay) {
    *trappedErrors = true;
    return 0;
  }
  return hostHandler ? hostHandler(display, error) : 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : display(display), previous(nullptr), outer(active) {
  // Errors of earlier requests must reach the earlier handler, not this trap.
  XSync(display, False);
  previous = XSetErrorHandler(onError);
  // For a nested trap `previous` is onError itself; forwarding to it would recurse without end.
  if (!outer) hostHandler = previous;
  trappedDisplay = display;
  trappedErrors = &errors;
  active = this;
}

X11ErrorTrap::~X11ErrorTrap() {
  XSync(display, False);
  active = outer;
  if (outer) {
    trappedDisplay = outer->display;
    trappedErrors = &outer->errors;
  } else {
    trappedDisplay = nullptr;
    trappedErrors = nullptr;
  }
  XSetErrorHandler(previous);
}

bool X11ErrorTrap::failed() {
  XSync(display, False);
  return errors;
}

}  // namespace vst
