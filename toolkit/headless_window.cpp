#include "toolkit/headless_window.h"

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
  if (!frame) return CColor{0, 0, 0, 0};
  const PixelRows picture = frame->getBackBuffer();
  if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return CColor{0, 0, 0, 0};
  const std::uint32_t value = picture.rgb(x, y);
  return CColor{static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 8),
                static_cast<unsigned char>(value), 255};
}

}  // namespace vst
