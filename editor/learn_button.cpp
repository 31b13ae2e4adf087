/*
 * Draws a lamp of three stacked images and follows a press in a loop of its own. The editor is
 * asked to erase when the mouse button is released inside.
 */
#include "editor/learn_button.h"

#include "editor/editor_hooks.h"
#include "toolkit/frame.h"

namespace lumo {

LearnButton::LearnButton(const vst::CRect& size, vst::CControlListener* listener, int tag, vst::CBitmap* background)
    : vst::COnOffButton(size, listener, tag, background) {}

void LearnButton::draw(vst::CDrawContext* context) {
  // Image 0 is unlit, 1 lit, 2 lit and held; with 15-pixel images the last starts at y = 30.
  const int image = getValue() < 0.5f ? 0 : (pressedInside ? 2 : 1);
  drawBitmap(context, background, size, vst::CPoint(0, image * getHeight()));
  setDirty(false);
}

void LearnButton::mouse(vst::CDrawContext* context, vst::CPoint& where) {
  pressedInside = false;
  EditorHooks* hooks = hooksOf(listener);
  if (hooks) hooks->controlPressed(this);
  if (!mouseEnabled || !(context->getMouseButtons() & vst::kLButton) || getValue() < 0.0f) return;
  // Holds control until release. Running the frame's idle work in here lets the lamp be redrawn
  // meanwhile, and moving out before release cancels the press.
  while (context->getMouseButtons() & vst::kLButton) {
    const bool inside = size.isInside(where);
    const bool changed = inside != pressedInside;
    pressedInside = inside;
    if (frame) frame->doIdleStuff();
    if (changed) setDirty();
    context->getMouseLocation(where);
  }
  if (pressedInside && hooks) hooks->learnErase();
  pressedInside = false;
}

}  // namespace lumo
