// The program list's scroll arrows: a kick button that tells the editor of each press first.
#pragma once

#include "toolkit/controls.h"

namespace lumo {

class ArrowButton : public vst::CKickButton {
 public:
  ArrowButton(const vst::CRect& size, vst::CControlListener* listener, int tag, int heightOfOneImage,
              vst::CBitmap* background, const vst::CPoint& offset = vst::CPoint());

  void mouse(vst::CDrawContext* context, vst::CPoint& where) override;
};

}  // namespace lumo
