/*
 * Owns one X connection and one fixed-size window on it, from open() to the destructor. The caller
 * hands parentPointer() to the plug-in, then alternates dispatchEvents(), which drains the queue
 * without blocking, with wait(), which sleeps until the connection has input. The size kept in
 * State is the one last requested, and writeScreenshot() uses it as the area to read back.
 */
#include "tools/window/host_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <poll.h>

#include <cstdint>
#include <cstdio>

#include "toolkit/x11_keys.h"

namespace lumo::window {
namespace {

// Position of the lowest set bit of a colour mask.
int maskShift(unsigned long mask) {
  // 0xFF00 gives 8; an empty mask skips the loop and gives 0.
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Scales a channel of any width to 0..255: with a 5-bit mask, 31 gives 255 and 16 gives 131. An
// empty mask would make the divisor 0, so it is answered first.
std::uint32_t channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  const unsigned long value = (pixel & mask) >> maskShift(mask);
  const unsigned long maximum = mask >> maskShift(mask);
  return static_cast<std::uint32_t>(value * 255 / maximum);
}

// A failed request (a screenshot of a window partly off the screen, say) is reported where it is made; it
// must not end the process as Xlib's default handler would.
int reportError(Display* display, XErrorEvent* error) {
  char text[256] = {};
  XGetErrorText(display, error->error_code, text, sizeof(text));
  std::fprintf(stderr, "lumo-window: X error: %s\n", text);
  return 0;
}

}  // namespace

struct HostWindow::State {
  Display* display = nullptr;
  Window window = None;
  Atom closeAtom = None;
  int width = 0;
  int height = 0;
};

std::unique_ptr<HostWindow> HostWindow::open(int width, int height, const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  // Xlib keeps one error handler for the whole process, not one for each display.
  XSetErrorHandler(reportError);
  auto state = std::make_unique<State>();
  state->display = display;
  state->width = width;
  state->height = height;
  const int screen = DefaultScreen(display);
  state->window =
      XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, BlackPixel(display, screen), BlackPixel(display, screen));
  XStoreName(display, state->window, title.c_str());
  XClassHint classHint{const_cast<char*>("lumo-window"), const_cast<char*>("Lumo-window")};
  XSetClassHint(display, state->window, &classHint);
  state->closeAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  // With this protocol set, the window manager asks for a close by a ClientMessage, which
  // dispatchEvents recognises by closeAtom, instead of cutting the connection.
  XSetWMProtocols(display, state->window, &state->closeAtom, 1);
  // StructureNotifyMask brings both the MapNotify awaited below and the DestroyNotify that
  // dispatchEvents looks for.
  XSelectInput(display, state->window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  auto window = std::unique_ptr<HostWindow>(new HostWindow(std::move(state)));
  window->resize(width, height);
  XMapRaised(display, window->state->window);
  // The plug-in's window goes into a window that is already shown.
  XEvent event;
  // Blocks until a structure event arrives. Others that come before MapNotify are dropped, while
  // key events stay queued for dispatchEvents.
  XWindowEvent(display, window->state->window, StructureNotifyMask, &event);
  while (event.type != MapNotify) XWindowEvent(display, window->state->window, StructureNotifyMask, &event);
  return window;
}

HostWindow::HostWindow(std::unique_ptr<State> state) : state(std::move(state)) {}

HostWindow::~HostWindow() {
  // The window needs its connection to be destroyed, so the display is closed last.
  XDestroyWindow(state->display, state->window);
  XCloseDisplay(state->display);
}

void* HostWindow::parentPointer() const {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(state->window));
}

void HostWindow::resize(int width, int height) {
  state->width = width;
  state->height = height;
  XSizeHints hints{};
  // Equal minimum and maximum sizes ask the window manager to keep the user from resizing. They
  // are sent before the resize so that the new size does not conflict with the old limits.
  hints.flags = PMinSize | PMaxSize;
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  XSetWMNormalHints(state->display, state->window, &hints);
  XResizeWindow(state->display, state->window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFlush(state->display);
}

bool HostWindow::dispatchEvents(const Handlers& handlers) {
  bool open = true;
  // The queue is emptied even after a close was seen. XPending also flushes requests that are
  // still buffered.
  while (XPending(state->display) > 0) {
    XEvent event;
    XNextEvent(state->display, &event);
    if (event.type == KeyPress || event.type == KeyRelease) {
      char text[8];
      KeySym keysym = NoSymbol;
      XLookupString(&event.xkey, text, sizeof(text), &keysym, nullptr);
      if (handlers.key) handlers.key(vst::translateX11Key(keysym, event.xkey.state), event.type == KeyPress);
    } else if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == state->closeAtom) {
      open = false;
    } else if (event.type == DestroyNotify && event.xdestroywindow.window == state->window) {
      open = false;
    }
  }
  return open;
}

void HostWindow::wait(int ms) {
  // Events Xlib has already read from the socket would not wake poll, so they must be handled
  // first. A negative timeout would make poll wait without limit.
  if (ms <= 0 || XPending(state->display) > 0) return;
  pollfd descriptor{ConnectionNumber(state->display), POLLIN, 0};
  poll(&descriptor, 1, ms);
}

bool HostWindow::writeScreenshot(const std::string& path) {
  // The server must have carried out the earlier drawing requests before the pixels are read back.
  XSync(state->display, False);
  XImage* image = XGetImage(state->display, state->window, 0, 0, static_cast<unsigned>(state->width),
                            static_cast<unsigned>(state->height), AllPlanes, ZPixmap);
  if (!image) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, state->width, state->height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < state->height; ++y) {
    // Rows are found by the stride in bytes, as cairo may pad them beyond four bytes a pixel.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < state->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      row[x] = (channel(pixel, image->red_mask) << 16) | (channel(pixel, image->green_mask) << 8) |
               channel(pixel, image->blue_mask);
    }
  }
  // The pixels were written behind cairo's back, so it has to be told before it uses the surface
  // again.
  cairo_surface_mark_dirty(surface);
  XDestroyImage(image);
  const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

}  // namespace lumo::window
