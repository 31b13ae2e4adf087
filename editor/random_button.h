// The random button: a kick button with the left button (the editor randomises the sliders), and the same with the
// right button (the editor swaps random and saved values), shown with a frame of its own.
#pragma once

#include "editor/arrow_button.h"

namespace lumo {

class RandomButton : public ArrowButton {
 public:
  RandomButton(const vst::CRect& size, vst::CControlListener* listener, int tag, int heightOfOneImage,
               vst::CBitmap* background, const vst::CPoint& offset = vst::CPoint());

  void draw(vst::CDrawContext* context) override;
  void mouse(vst::CDrawContext* context, vst::CPoint& where) override;

  // The current (or last) press is with the right button.
  bool isRightButtonMode() const { return rightButtonMode; }

 private:
  bool rightButtonMode = false;
};

}  // namespace lumo
