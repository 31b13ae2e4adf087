/*
 * Opens its own connection to an X display and maps one 300 by 200 window there. If the connection
 * fails, the window id stays 0 and pointer() gives null.
 */
#include "tests/toolkit/x11_test_window.h"

#include <X11/Xlib.h>

#include <cstdint>

namespace toolkit_test {

struct X11TestWindow::State {
  Display* display = nullptr;
  Window window = 0;
};

X11TestWindow::X11TestWindow(const std::string& display) : state(std::make_unique<State>()) {
  state->display = XOpenDisplay(display.c_str());
  if (!state->display) return;
  state->window = XCreateSimpleWindow(state->display, DefaultRootWindow(state->display), 0, 0, 300, 200, 0, 0, 0);
  XMapWindow(state->display, state->window);
  // Waits until the server has handled the requests, so other connections can use the id.
  XSync(state->display, False);
}

X11TestWindow::~X11TestWindow() {
  if (state->display) XCloseDisplay(state->display);
}

bool X11TestWindow::open() const {
  return state->display != nullptr;
}

void* X11TestWindow::pointer() const {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(state->window));
}

}  // namespace toolkit_test
