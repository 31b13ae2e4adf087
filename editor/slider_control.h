// The editor's vertical slider: the column sliders (value 0 at the bottom) and the program list's scroll bar (value 0
// at the top). Draws background, track and handle in one offscreen step, can be shown inactive, keeps the grabbed
// point under the pointer, jumps a page, resets to its default with Control and starts MIDI learn with the right
// button.
#pragma once

#include "toolkit/controls.h"

namespace lumo {

class SliderControl : public vst::CVerticalSlider {
 public:
  SliderControl(const vst::CRect& size, vst::CControlListener* listener, int tag, int iMinPos, int iMaxPos,
                vst::CBitmap* handle, vst::CBitmap* track, const vst::CPoint& offset, int style);

  void draw(vst::CDrawContext* context) override;
  void mouse(vst::CDrawContext* context, vst::CPoint& where) override;

  // Drawn first, seen from the control's own top-left window position.
  void setWindowBackground(vst::CBitmap* bitmap) { windowBackground = bitmap; }
  vst::CBitmap* getWindowBackground() const { return windowBackground; }
  // Inactive: the inactive track, no handle, presses ignored.
  void setActive(bool state) { active = state; }
  bool isActive() const { return active; }
  void setInactiveTrack(vst::CBitmap* bitmap) { inactiveTrack = bitmap; }
  vst::CBitmap* getInactiveTrack() const { return inactiveTrack; }
  // A press off the handle sets the value to 0 or 1 instead of dragging.
  void setPageJump(bool state) { pageJump = state; }
  bool getPageJump() const { return pageJump; }

 private:
  // The value whose handle lies under window row y.
  double valueUnder(int y) const;

  vst::CBitmap* windowBackground = nullptr;
  bool active = true;
  vst::CBitmap* inactiveTrack = nullptr;
  bool pageJump = false;
};

}  // namespace lumo
