/*
 * Draws one of three stacked images and runs a plain right-button press itself, leaving other
 * presses to the base class. The mode is recorded before the press is handled, so a listener
 * called during it can ask which button it was.
 */
#include "editor/random_button.h"

#include "editor/editor_hooks.h"
#include "toolkit/frame.h"

namespace lumo {

RandomButton::RandomButton(const vst::CRect& size, vst::CControlListener* listener, int tag, int heightOfOneImage,
                           vst::CBitmap* background, const vst::CPoint& offset)
    : ArrowButton(size, listener, tag, heightOfOneImage, background, offset) {}

void RandomButton::draw(vst::CDrawContext* context) {
  bounceValue();
  // With images 20 high, a right press picks image 2, drawn from 40 rows below the offset.
  const int image = getValue() == 0.0f ? 0 : (rightButtonMode ? 2 : 1);
  drawBitmap(context, background, size, vst::CPoint(offset.x, offset.y + image * heightOfOneImage));
  setDirty(false);
}

void RandomButton::mouse(vst::CDrawContext* context, vst::CPoint& where) {
  rightButtonMode = context->getMouseButtons() == vst::kRButton;
  if (!rightButtonMode) {
    ArrowButton::mouse(context, where);
    return;
  }
  if (EditorHooks* hooks = hooksOf(listener)) hooks->controlPressed(this);
  if (!mouseEnabled) return;
  constexpr int kEitherButton = vst::kLButton | vst::kRButton;
  const float old = getValue();
  if (context->getMouseButtons() & kEitherButton) {
    beginEdit();
    while (context->getMouseButtons() & kEitherButton) {
      setValue(size.isInside(where) ? 1.0f - old : old);
      reportIfDirty(context);
      context->getMouseLocation(where);
      if (frame) frame->doIdleStuff();
    }
    endEdit();
  } else {
    // The button is already up, so there is nothing to track; the value still flips and is
    // reported before the reset.
    setValue(1.0f - old);
    if (listener) listener->valueChanged(context, this);
  }
  setValue(0.0f);
  if (listener) listener->valueChanged(context, this);
}

}  // namespace lumo
