/*
 * Draws a vertical slider and turns pointer rows into values between 0 and 1. A press first
 * reaches the editor hooks, then becomes a learn request, a reset to default, a page jump or a
 * drag. The drag runs in its own loop until the button is released, reporting changes and giving
 * the frame idle time on each pass.
 */
#include "editor/slider_control.h"

#include <algorithm>
#include <cmath>

#include "editor/editor_hooks.h"
#include "engine/numeric.h"
#include "toolkit/frame.h"

namespace lumo {

namespace {

constexpr double kGrabCentre = 0.048;
constexpr double kGrabReach = 0.63;
constexpr double kFineSpeed = 0.1;
// A value set from a pointer row is a float a hair off that row; it still draws the handle at that row.
constexpr double kRowTolerance = 1e-3;

constexpr int kLeft = vst::kLButton;
constexpr int kLeftShift = vst::kLButton | vst::kShift;

}  // namespace

SliderControl::SliderControl(const vst::CRect& size, vst::CControlListener* listener, int tag, int iMinPos, int iMaxPos,
                             vst::CBitmap* handle, vst::CBitmap* track, const vst::CPoint& offset, int style)
    : vst::CVerticalSlider(size, listener, tag, iMinPos, iMaxPos, handle, track, offset, style) {}

void SliderControl::draw(vst::CDrawContext* context) {
  vst::COffscreenContext offscreen(frame, getWidth(), getHeight());
  const vst::CRect whole(0, 0, getWidth(), getHeight());
  drawBitmap(&offscreen, windowBackground, whole, size.topLeft());
  drawBitmap(&offscreen, active ? background : inactiveTrack, whole, vst::CPoint());
  if (active && handle) {
    const float v = getValue();
    const float x = (style & vst::kTop) ? v : 1.0f - v;
    const int lo = minPos;
    const int hi = lo + range + handleHeight;
    // Truncation alone could lose a row: with range 100, 0.29f gives 28.999999 and would draw at
    // 28 instead of 29.
    const int top = std::max(truncToInt32(static_cast<double>(x) * range + kRowTolerance), lo);
    handle->drawTransparent(&offscreen, vst::CRect(0, top, handleWidth, std::min(top + handleHeight, hi)));
  }
  offscreen.copyFrom(context, size);
  setDirty(false);
}

// The result is not clamped; the drag does that after its corrections.
double SliderControl::valueUnder(int y) const {
  const int centre = size.top + handleHeight / 2 - 1;
  const double along = static_cast<double>(y - centre) / static_cast<double>(range);
  return (style & vst::kTop) ? along : 1.0 - along;
}

void SliderControl::mouse(vst::CDrawContext* context, vst::CPoint& where) {
  // Told before the active test, so a press on an inactive slider still reaches the editor.
  if (EditorHooks* hooks = hooksOf(listener)) hooks->controlPressed(this);
  if (!active || !mouseEnabled) return;
  int buttons = context->getMouseButtons();
  if (buttons == vst::kRButton) {
    if (EditorHooks* hooks = hooksOf(listener)) hooks->learnPressed(tag);
    return;
  }
  if (buttons == (vst::kLButton | vst::kControl)) {
    setValue(getDefaultValue());
    reportIfDirty(context);
    return;
  }
  if (buttons != kLeft && buttons != kLeftShift) return;

  const double r = static_cast<double>(range);
  const double atPress = getValue();
  double grab = 0.0;
  if (handle) {
    const double fromPress = valueUnder(where.y) - atPress;
    // With range 100 and a handle 20 high, the reach is 0.126, so offsets from -0.078 to 0.174
    // hold the handle. Keeping the offset in whole rows stops the handle from jumping to the
    // pointer.
    if (std::fabs(fromPress - kGrabCentre) <= kGrabReach * handle->getHeight() / r) {
      grab = std::round(r * fromPress);
    } else if (pageJump) {
      setValue(fromPress >= 0.0 ? 1.0f : 0.0f);
      reportIfDirty(context);
      return;
    }
  }

  beginEdit();
  double reference = atPress;
  int remembered = buttons;
  buttons = context->getMouseButtons();
  while (buttons & vst::kLButton) {
    const bool shift = (buttons & vst::kShift) != 0;
    // Pressing shift during the drag anchors fine movement at the current value.
    if (buttons != remembered && shift) {
      remembered = buttons;
      reference = getValue();
    } else if (!shift) {
      reference = getValue();
    }
    double v = valueUnder(where.y) - grab / r;
    // From 0.5, a pointer at 0.7 gives 0.52.
    if (shift) v = reference + (v - reference) * kFineSpeed;
    // Written as a negation so that NaN also becomes 0.
    if (!(v >= 0.0)) v = 0.0;
    if (v > 1.0) v = 1.0;
    setValue(static_cast<float>(v));
    reportIfDirty(context);
    context->getMouseLocation(where);
    if (frame) frame->doIdleStuff();
    // Another button or modifier ends the drag, but endEdit still follows.
    if (buttons != kLeft && buttons != kLeftShift) break;
    buttons = context->getMouseButtons();
  }
  endEdit();
}

}  // namespace lumo
