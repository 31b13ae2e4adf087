/*
 * Puts an active state in front of the toolkit's text edit: the base class draws and takes presses
 * only while the field is active, and the style comes from the editor hooks, if the listener
 * yields any.
 */
#include "editor/value_field.h"

#include "editor/editor_hooks.h"

namespace lumo {

ValueField::ValueField(const vst::CRect& size, vst::CControlListener* listener, int tag, vst::CBitmap* background,
                       const char* text, int style)
    : vst::CTextEdit(size, listener, tag, text, background, style) {
  takeEditorStyle();
}

void ValueField::takeEditorStyle() {
  if (EditorHooks* hooks = hooksOf(listener)) setStyle(hooks->textFieldStyle());
}

bool ValueField::drawInactive(vst::CDrawContext* context) {
  if (active) return false;
  drawBitmap(context, inactiveBitmap, size, backOffset);
  setDirty(false);
  return true;
}

void ValueField::draw(vst::CDrawContext* context) {
  if (!drawInactive(context)) vst::CTextEdit::draw(context);
}

void ValueField::mouse(vst::CDrawContext* context, vst::CPoint& where) {
  // Comes before the active test, so the hooks also hear of presses on an inactive field.
  if (EditorHooks* hooks = hooksOf(listener)) hooks->controlPressed(this);
  if (active) vst::CTextEdit::mouse(context, where);
}

void ValueField::loseFocus(vst::CDrawContext* context) {
  vst::CTextEdit::loseFocus(context);
  takeEditorStyle();
}

}  // namespace lumo
