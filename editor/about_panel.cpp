/*
 * Tells the editor of a press, so that its lists can drop their focus colour, and then leaves
 * showing or hiding the artwork to the splash screen.
 */
#include "editor/about_panel.h"

#include "editor/editor_hooks.h"

namespace lumo {

AboutPanel::AboutPanel(const vst::CRect& size, vst::CControlListener* listener, int tag, vst::CBitmap* background,
                       const vst::CRect& toDisplay, const vst::CPoint& offset)
    : vst::CSplashScreen(size, listener, tag, background, toDisplay, offset) {}

void AboutPanel::mouse(vst::CDrawContext* context, vst::CPoint& where) {
  if (EditorHooks* hooks = hooksOf(listener)) hooks->controlPressed(this);
  vst::CSplashScreen::mouse(context, where);
}

}  // namespace lumo
