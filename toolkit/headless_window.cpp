/*
 * Plays a scripted pointer against the frame and reads the resulting picture from its back buffer.
 * press loads the script and calls the frame, whose tracking loop takes it through nextPointer,
 * while presented areas add up until takePresented empties them.
 */
#include "toolkit/headless_window.h"

#include <cairo.h>

#include <cstdint>

#include "toolkit/frame.h"

namespace vst {

PointerState HeadlessWindow::nextPointer() {
  if (script.empty()) {
    // The last position stays and only the buttons drop, so a loop waiting for the release can
    // end.
    current.buttons = 0;
  } else {
    current = script.front();
    script.pop_front();
  }
  return current;
}

void HeadlessWindow::press(const CPoint& where, int buttons, std::initializer_list<PointerState> moves) {
  current = PointerState{where, buttons};
  script.assign(moves.begin(), moves.end());
  if (frame) frame->onMouseDown(where, clock);
  // Moves the frame did not read are dropped, so they cannot leak into later reads.
  script.clear();
  current.buttons = 0;
}

CRect HeadlessWindow::takePresented() {
  const CRect result = presented;
  presented = CRect();
  return result;
}

CColor HeadlessWindow::pixel(int x, int y) const {
  cairo_surface_t* surface = frame ? frame->getBackBuffer() : nullptr;
  if (!surface || x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
      y >= cairo_image_surface_get_height(surface)) {
    return CColor{0, 0, 0, 0};
  }
  cairo_surface_flush(surface);
  const unsigned char* row =
      cairo_image_surface_get_data(surface) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
  // Red sits in bits 16 to 23: 0x00FF8000 reads as red 255, green 128, blue 0.
  const std::uint32_t value = reinterpret_cast<const std::uint32_t*>(row)[x];
  return CColor{static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 8),
                static_cast<unsigned char>(value), 255};
}

bool HeadlessWindow::writePng(const char* path) const {
  cairo_surface_t* surface = frame ? frame->getBackBuffer() : nullptr;
  return surface && cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
}

}  // namespace vst
