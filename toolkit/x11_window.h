// The X11 backend (toolkit internal): a child window of the host's window. Xlib stays inside x11_window.cpp.
#pragma once

#include <memory>

#include "toolkit/platform_window.h"

namespace vst {

// Null when no display can be opened or the parent (an X Window id cast to a pointer) is not a window.
std::unique_ptr<PlatformWindow> createX11Window(void* parentWindow, int width, int height);

}  // namespace vst
