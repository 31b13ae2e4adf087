#include "formats/lv2/x11_child_window.h"

#include <X11/Xlib.h>

namespace lumo::lv2 {

unsigned long newestChildWindow(unsigned long parent) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  Window root = 0;
  Window parentOfParent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  unsigned long child = 0;
  // Children come bottom to top in stacking order; a new window is created on top.
  if (XQueryTree(display, parent, &root, &parentOfParent, &children, &count) != 0 && count > 0) {
    child = children[count - 1];
  }
  if (children != nullptr) XFree(children);
  XCloseDisplay(display);
  return child;
}

}  // namespace lumo::lv2
