// The MIDI learn button: its lamp shows whether learn is armed (the editor keeps the value in step); a completed
// press on it while armed makes the editor erase the armed slider's controller. Never reports a value.
#pragma once

#include "toolkit/controls.h"

namespace lumo {

class LearnButton : public vst::COnOffButton {
 public:
  LearnButton(const vst::CRect& size, vst::CControlListener* listener, int tag, vst::CBitmap* background);

  void draw(vst::CDrawContext* context) override;
  void mouse(vst::CDrawContext* context, vst::CPoint& where) override;

  bool isPressedInside() const { return pressedInside; }

 private:
  bool pressedInside = false;
};

}  // namespace lumo
