/*
 * Draws views and tracks when controls need a redraw. Drawing ends by clearing the dirty flag,
 * which for a control also records its current value as drawn, so a later change of value makes it
 * dirty without anyone setting the flag.
 */
#include "toolkit/view.h"

#include "toolkit/frame.h"
#include "toolkit/gui_editor.h"

namespace vst {

CView::CView(const CRect& size) : size(size) {}

void CView::draw(CDrawContext* context) {
  drawBitmap(context, background, size, backOffset);
  setDirty(false);
}

void CView::mouse(CDrawContext*, CPoint&) {}

void CView::drawBitmap(CDrawContext* context, CBitmap* bitmap, const CRect& rect, const CPoint& offset) const {
  if (!bitmap) return;
  if (transparent) {
    bitmap->drawTransparent(context, rect, offset);
  } else {
    bitmap->draw(context, rect, offset);
  }
}

CControl::CControl(const CRect& size, CControlListener* listener, int tag, CBitmap* background)
    : CView(size), listener(listener), tag(tag) {
  setBackground(background);
}

void CControl::bounceValue() {
  const float v = getValue();
  if (v > maxValue) {
    setValue(maxValue);
  } else if (v < minValue) {
    setValue(minValue);
  }
}

// With 0.5 recorded as drawn, setValue(0.7) reads as dirty until the next setDirty(false).
bool CControl::isDirty() const {
  return CView::isDirty() || getValue() != drawnValue;
}

void CControl::setDirty(bool state) {
  CView::setDirty(state);
  if (!state) drawnValue = getValue();
}

// Without a frame or an editor the notice is dropped, so a control not yet added can call this.
void CControl::beginEdit() {
  if (frame && frame->getEditor()) frame->getEditor()->beginEdit(tag);
}

void CControl::endEdit() {
  if (frame && frame->getEditor()) frame->getEditor()->endEdit(tag);
}

void CControl::reportIfDirty(CDrawContext* context) {
  if (listener && isDirty()) listener->valueChanged(context, this);
}

}  // namespace vst
