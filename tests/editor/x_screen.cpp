/*
 * Copies a window's pixels from the X server into a Picture, over a connection that lasts for one
 * call.
 */
#include "tests/editor/x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace lumo::test {

namespace {

int ignoreErrors(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

Picture grabWindow(const std::string& displayName, unsigned long window, int width, int height) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (!display) return Picture();
  // Xlib's default handler ends the process on a protocol error such as a bad window; with this
  // one XGetImage returns null and the Picture stays empty.
  const auto previous = XSetErrorHandler(ignoreErrors);
  XImage* image = XGetImage(display, static_cast<Window>(window), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  Picture picture;
  if (image) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
      }
    }
    XDestroyImage(image);
    picture = Picture::fromPixels(width, height, std::move(pixels));
  }
  // Brings in outstanding errors while the ignoring handler is still installed.
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return picture;
}

}  // namespace lumo::test
