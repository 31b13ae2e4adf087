// A window in memory only: the frame's back buffer is the picture, the pointer follows a script, the clock is
// advanced by hand. Used by tests, and by a frame that has no window system to show on.
#pragma once

#include <deque>
#include <initializer_list>

#include "toolkit/platform_window.h"

namespace vst {

class HeadlessWindow : public PlatformWindow {
 public:
  bool isOpen() const override { return true; }
  void present(const PixelRows&, const CRect& area) override { presented = presented.united(area); }
  void dispatchEvents() override {}

  PointerState pointer() override { return current; }
  PointerState nextPointer() override;
  void pause() override {}

  int doubleClickTime() const override { return clickTime; }
  void setDoubleClickTime(int ms) { clickTime = ms; }
  void beginTextInput() override { textInput = true; }
  void endTextInput() override { textInput = false; }
  bool hasTextInput() const { return textInput; }

  // A press at `where` with `buttons` (CButton bits), delivered to the frame at once. Each position read of a
  // tracking loop then takes the next of `moves`; after the last one the buttons are released where it was.
  void press(const CPoint& where, int buttons, std::initializer_list<PointerState> moves = {});
  // Moves the pointer without a press (no buttons).
  void moveTo(const CPoint& where) { current = PointerState{where, 0}; }
  void advanceClock(unsigned long ms) { clock += ms; }

  // The area shown since the last call.
  CRect takePresented();
  // A pixel of the frame's picture.
  CColor pixel(int x, int y) const;

 private:
  PointerState current;
  std::deque<PointerState> script;
  unsigned long clock = 0;
  int clickTime = 400;
  bool textInput = false;
  CRect presented;
};

}  // namespace vst
