/*
 * Draws a text field and leaves its editing to the frame. A qualifying press runs takeFocus, which
 * opens the frame's edit box; loseFocus closes the box, stores a changed text through setText and
 * tells the listener. The setters here compare with the old value before storing, to ask for a
 * redraw only on a change.
 */
#include "toolkit/text_edit.h"

#include <cstring>
#include <string>

#include "toolkit/frame.h"

namespace vst {

CTextEdit::CTextEdit(const CRect& size, CControlListener* listener, int tag, const char* initialText,
                     CBitmap* background, int style)
    : CControl(size, listener, tag, background), style(style) {
  setText(initialText);
}

void CTextEdit::setText(const char* newText) {
  char next[kMaxTextLength + 1] = {};
  // strncpy writes at most 255 characters into a zeroed buffer of 256, so a longer text keeps its
  // terminator; null gives an empty text.
  if (newText) std::strncpy(next, newText, kMaxTextLength);
  if (std::strcmp(next, text) == 0) return;
  std::memcpy(text, next, sizeof(text));
  setDirty();
}

void CTextEdit::setFont(int newFont) {
  if (newFont != font) setDirty();
  font = newFont;
}

void CTextEdit::setFontColor(const CColor& color) {
  if (!(color == fontColor)) setDirty();
  fontColor = color;
}

void CTextEdit::setBackColor(const CColor& color) {
  if (!(color == backColor)) setDirty();
  backColor = color;
}

void CTextEdit::setHoriAlign(int align) {
  if (align != horiAlign) setDirty();
  horiAlign = align;
}

void CTextEdit::setTxtFace(int face) {
  if (face != txtFace) setDirty();
  txtFace = face;
}

void CTextEdit::draw(CDrawContext* context) {
  if (background) {
    drawBitmap(context, background, size, backOffset);
  } else if (!transparent) {
    context->setFillColor(backColor);
    context->fillRect(size);
  }
  context->setFont(font, txtFace);
  context->setFontColor(fontColor);
  context->setFillColor(backColor);
  context->drawString(text, size, !textTransparency, horiAlign);
  setDirty(false);
}

void CTextEdit::mouse(CDrawContext* context, CPoint&) {
  if (!mouseEnabled || !(context->getMouseButtons() & kLButton)) return;
  // Without a frame there is no click count, so a double-click field ignores the press.
  if ((style & kDoubleClickStyle) && (!frame || frame->getClickCount() < 2)) return;
  takeFocus(context);
}

void CTextEdit::takeFocus(CDrawContext*) {
  if (frame) frame->beginTextEdit(this);
}

void CTextEdit::loseFocus(CDrawContext* context) {
  std::string edited;
  std::string original;
  if (!frame || !frame->closeTextEdit(this, edited, original) || edited == original) return;
  // The box is already closed here, and the text is stored before the call so that the listener
  // reads the new one.
  setText(edited.c_str());
  if (listener) listener->valueChanged(context, this);
}

bool CTextEdit::isEditing() const {
  return frame && frame->getEditView() == this;
}

}  // namespace vst
