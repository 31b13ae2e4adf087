/*
 * Reports a press to the editor before the kick button handles it, so the focus colours are
 * settled by the time the button's value scrolls the list.
 */
#include "editor/arrow_button.h"

#include "editor/editor_hooks.h"

namespace lumo {

ArrowButton::ArrowButton(const vst::CRect& size, vst::CControlListener* listener, int tag, int heightOfOneImage,
                         vst::CBitmap* background, const vst::CPoint& offset)
    : vst::CKickButton(size, listener, tag, heightOfOneImage, background, offset) {}

void ArrowButton::mouse(vst::CDrawContext* context, vst::CPoint& where) {
  if (EditorHooks* hooks = hooksOf(listener)) hooks->controlPressed(this);
  vst::CKickButton::mouse(context, where);
}

}  // namespace lumo
