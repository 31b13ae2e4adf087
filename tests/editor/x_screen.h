// Pictures of windows on an X display, for the end-to-end test. Xlib stays inside x_screen.cpp.
#pragma once

#include <string>

#include "tests/editor/picture.h"

namespace lumo::test {

// The window (children included) as the X server shows it; empty when the display or the window cannot be read.
Picture grabWindow(const std::string& display, unsigned long window, int width, int height);

}  // namespace lumo::test
