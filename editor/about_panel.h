// The logo area: a press shows the about artwork in the middle of the window as the frame's modal view, a press
// on the artwork hides it again.
#pragma once

#include "toolkit/controls.h"

namespace lumo {

class AboutPanel : public vst::CSplashScreen {
 public:
  AboutPanel(const vst::CRect& size, vst::CControlListener* listener, int tag, vst::CBitmap* background,
             const vst::CRect& toDisplay, const vst::CPoint& offset = vst::CPoint());

  void mouse(vst::CDrawContext* context, vst::CPoint& where) override;
};

}  // namespace lumo
