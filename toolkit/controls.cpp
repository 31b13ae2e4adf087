/*
 * Draws four bitmap-based controls and turns left clicks into value changes that go to the
 * listener. In each class draw() picks what to show from the value and mouse() changes it. The
 * slider and the kick button stay inside mouse() while the button is held, polling the context for
 * position and buttons and calling the frame's doIdleStuff() on each round. The on/off button and
 * the splash screen handle a click in one pass.
 */
#include "toolkit/controls.h"

#include <cmath>

#include "toolkit/frame.h"

namespace vst {

// Positions come in the same coordinates as size, but minPos is kept relative to the control's
// top. With top 50, iMinPos 60 and iMaxPos 160, minPos is 10 and range is 100.
CVerticalSlider::CVerticalSlider(const CRect& size, CControlListener* listener, int tag, int iMinPos, int iMaxPos,
                                 CBitmap* handle, CBitmap* background, const CPoint& offset, int style)
    : CControl(size, listener, tag, background), minPos(iMinPos - size.top), range(iMaxPos - iMinPos), style(style) {
  setBackOffset(offset);
  setHandle(handle);
}

// Without a bitmap the handle counts as 1 x 1, which keeps the arithmetic in mouse() working.
void CVerticalSlider::setHandle(CBitmap* bitmap) {
  handle = bitmap;
  handleWidth = bitmap ? bitmap->getWidth() : 1;
  handleHeight = bitmap ? bitmap->getHeight() : 1;
  setDirty();
}

// Gives the handle's top row relative to the control. With minPos 10, range 100 and value 0.25 it
// is 35 with kTop and 85 without, where higher values lie further up.
int CVerticalSlider::handleTop() const {
  const float v = getValue();
  const float x = (style & kTop) ? v : 1.0f - v;
  return minPos + static_cast<int>(std::lround(x * static_cast<float>(range)));
}

// The inverse of handleTop(). The result may lie outside 0 to 1, so mouse() limits it. A range of
// zero gives a fixed end value instead of a division by zero.
float CVerticalSlider::valueAt(int top) const {
  const float x = range > 0 ? static_cast<float>(top - minPos) / static_cast<float>(range) : 0.0f;
  return (style & kTop) ? x : 1.0f - x;
}

void CVerticalSlider::draw(CDrawContext* context) {
  // Composed offscreen so that the handle never flickers; a transparent slider shows the frame's background.
  COffscreenContext offscreen(frame, size.width(), size.height());
  const CRect local(0, 0, size.width(), size.height());
  // The slider's own position serves as the offset, so the part of the background that lies
  // beneath it is copied.
  if (transparent && frame && frame->getBackground()) frame->getBackground()->draw(&offscreen, local, size.topLeft());
  drawBitmap(&offscreen, background, local, backOffset);
  if (handle) {
    const int top = handleTop();
    handle->drawTransparent(&offscreen, CRect(0, top, handleWidth, top + handleHeight));
  }
  offscreen.copyFrom(context, size);
  setDirty(false);
}

void CVerticalSlider::mouse(CDrawContext* context, CPoint& where) {
  if (!mouseEnabled) return;
  int buttons = context->getMouseButtons();
  if (buttons == (kLButton | kControl)) {
    setValue(getDefaultValue());
    reportIfDirty(context);
    return;
  }
  // Shift is the one key allowed beside the left button; other combinations are ignored.
  if ((buttons & ~kShift) != kLButton) return;
  const int top = size.top + handleTop();
  // Distance from the handle's top to the pointer, kept during the drag. For a 20-row handle at
  // 100, a click at 105 gives 5 and nothing jumps; a click at 150 gives 10 and centres the handle
  // there.
  const int grab = where.y >= top && where.y < top + handleHeight ? where.y - top : handleHeight / 2;
  float fineFrom = getValue();
  int fineRow = where.y;
  bool fine = false;
  beginEdit();
  while (buttons & kLButton) {
    // Pressing or releasing shift during the drag sets a new anchor, so fine movement starts from
    // the current value.
    if (((buttons & kShift) != 0) != fine) {
      fine = !fine;
      fineFrom = getValue();
      fineRow = where.y;
    }
    float v = valueAt(where.y - grab - size.top);
    // Fine movement counts a tenth: with range 100, ten rows change the value by 0.01 instead of
    // 0.1.
    if (fine) v = fineFrom + (v - valueAt(fineRow - grab - size.top)) * 0.1f;
    setValue(v < 0.0f || std::isnan(v) ? 0.0f : (v > 1.0f ? 1.0f : v));
    reportIfDirty(context);
    // Read after the value was applied, so even a very short click takes effect once.
    context->getMouseLocation(where);
    if (frame) frame->doIdleStuff();
    buttons = context->getMouseButtons();
  }
  endEdit();
}

CKickButton::CKickButton(const CRect& size, CControlListener* listener, int tag, int heightOfOneImage,
                         CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), heightOfOneImage(heightOfOneImage), offset(offset) {}

void CKickButton::draw(CDrawContext* context) {
  bounceValue();
  // Any nonzero value shows the second image, stacked below the first.
  const CPoint from(offset.x, offset.y + (getValue() != 0.0f ? heightOfOneImage : 0));
  drawBitmap(context, background, size, from);
  setDirty(false);
}

void CKickButton::mouse(CDrawContext* context, CPoint& where) {
  if (!mouseEnabled || !(context->getMouseButtons() & kLButton)) return;
  const float old = getValue();
  // With just the left button the press is tracked; with further buttons or keys held, one press
  // is reported at once without tracking.
  if (context->getMouseButtons() == kLButton) {
    beginEdit();
    while (context->getMouseButtons() == kLButton) {
      // Moving off the button restores the old value, and moving back presses it again.
      setValue(size.isInside(where) ? 1.0f - old : old);
      reportIfDirty(context);
      context->getMouseLocation(where);
      if (frame) frame->doIdleStuff();
    }
    endEdit();
  } else {
    setValue(1.0f - old);
    if (listener) listener->valueChanged(context, this);
  }
  // A kick button does not stay pressed. The listener is told directly, even if the pointer had
  // left and the value was already 0.
  setValue(0.0f);
  if (listener) listener->valueChanged(context, this);
}

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, int tag, CBitmap* background)
    : CControl(size, listener, tag, background) {}

void COnOffButton::draw(CDrawContext* context) {
  // The two images are each as tall as the control. The 0.5 limit matches the one in mouse(), so
  // the state shown is the state toggled.
  drawBitmap(context, background, size, CPoint(0, getValue() > 0.5f ? size.height() : 0));
  setDirty(false);
}

void COnOffButton::mouse(CDrawContext* context, CPoint&) {
  if (!mouseEnabled || !(context->getMouseButtons() & kLButton)) return;
  setValue(getValue() > 0.5f ? 0.0f : 1.0f);
  beginEdit();
  if (listener) listener->valueChanged(context, this);
  endEdit();
}

CSplashScreen::CSplashScreen(const CRect& size, CControlListener* listener, int tag, CBitmap* background,
                             const CRect& toDisplay, const CPoint& offset)
    : CControl(size, listener, tag, background), displayRect(toDisplay), clickRect(size), offset(offset) {}

void CSplashScreen::draw(CDrawContext* context) {
  if (getValue() != 0.0f) drawBitmap(context, background, size, offset);
  setDirty(false);
}

void CSplashScreen::mouse(CDrawContext* context, CPoint&) {
  if (!mouseEnabled || !(context->getMouseButtons() & kLButton) || !frame) return;
  if (getValue() != 0.0f) {
    setValue(0.0f);
    // Gives the control its small click area back; the redraw below then removes the picture from
    // the window.
    size = clickRect;
    frame->setModalView(nullptr);
    frame->redraw();
    if (listener) listener->valueChanged(context, this);
  } else if (frame->setModalView(this)) {
    setValue(1.0f);
    // The click area must be saved before size is replaced. Both the value and size are set before
    // draw(), which paints into size and does nothing at value 0.
    clickRect = size;
    size = displayRect;
    draw(context);
    if (listener) listener->valueChanged(context, this);
  }
  setDirty();
}

}  // namespace vst
