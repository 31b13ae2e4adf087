/*
 * Turns pen, rectangle and text calls into canvas operations cut to the current clip rectangle.
 * Drawing also adds the touched area to one damage rectangle, which takeDamage hands over and
 * empties, so that a window can present just what changed. Colours, font, line width and pen
 * position stay set between calls. The offscreen variant owns its canvas and reports damage on the
 * destination it is copied to.
 */
#include "toolkit/draw_context.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "toolkit/frame.h"

namespace vst {
namespace {

// Indexed by CFont, so the order must follow the enum; an enumerator added there without a size
// here would get 0 pixels.
constexpr int kFontPixels[kNumStandardFonts] = {12, 18, 14, 12, 11, 10, 9, 12};

}  // namespace

int fontPixelSize(int font) {
  return kFontPixels[font >= 0 && font < kNumStandardFonts ? font : kNormalFont];
}

CDrawContext::CDrawContext(CFrame* frame, Canvas& target)
    : frame(frame), target(target), width(target.width()), height(target.height()), clip(0, 0, width, height) {}

void CDrawContext::setFont(int newFont, int face) {
  font = newFont;
  fontFace = face;
}

void CDrawContext::fill(const CRect& rect, const CColor& color) {
  const CRect area = rect.intersection(clip);
  if (area.isEmpty()) return;
  target.fill(area, color);
  addDamage(area);
}

void CDrawContext::lineTo(const CPoint& point) {
  const CPoint from = pen;
  pen = point;
  if (from == point) return;
  if (from.y == point.y) {
    // The start pixel is drawn and the end pixel is not, in either direction: x 3 to 10 covers
    // 3..9, and 10 to 3 covers 4..10.
    const int left = from.x < point.x ? from.x : point.x + 1;
    const int right = from.x < point.x ? point.x : from.x + 1;
    fill(CRect(left, from.y, right, from.y + lineWidth), frameColor);
  } else if (from.x == point.x) {
    const int top = from.y < point.y ? from.y : point.y + 1;
    const int bottom = from.y < point.y ? point.y : from.y + 1;
    fill(CRect(from.x, top, from.x + lineWidth, bottom), frameColor);
  } else {
    if (!clip.isEmpty()) target.line(from, point, lineWidth, frameColor, clip);
    // Padded by the line width on each side, plus 1 because right and bottom are exclusive: (2, 3)
    // to (8, 5) at width 1 gives (1, 2, 10, 7).
    const CRect box(std::min(from.x, point.x) - lineWidth, std::min(from.y, point.y) - lineWidth,
                    std::max(from.x, point.x) + lineWidth + 1, std::max(from.y, point.y) + lineWidth + 1);
    addDamage(box.intersection(clip));
  }
}

void CDrawContext::fillRect(const CRect& rect) {
  fill(rect, fillColor);
}

void CDrawContext::drawRect(const CRect& rect) {
  if (rect.isEmpty()) return;
  // Limited to the shorter side, so a 10 x 2 rectangle with line width 5 uses 2 and stays inside
  // its bounds.
  const int w = std::min(lineWidth, std::min(rect.width(), rect.height()));
  fill(CRect(rect.left, rect.top, rect.right, rect.top + w), frameColor);
  fill(CRect(rect.left, rect.bottom - w, rect.right, rect.bottom), frameColor);
  fill(CRect(rect.left, rect.top + w, rect.left + w, rect.bottom - w), frameColor);
  fill(CRect(rect.right - w, rect.top + w, rect.right, rect.bottom - w), frameColor);
}

int CDrawContext::getStringWidth(const char* text) {
  if (!text || !*text) return 0;
  return target.textWidth(text, FontChoice{fontPixelSize(font), fontFace});
}

void CDrawContext::drawString(const char* text, const CRect& rect, bool opaque, int align) {
  // Done before the text is checked, so an empty or null text still clears the rectangle.
  if (opaque) fillRect(rect);
  const CRect area = rect.intersection(clip);
  if (area.isEmpty() || !text || !*text) return;
  const FontChoice choice{fontPixelSize(font), fontFace};
  const FontMetrics metrics = target.fontMetrics(choice);
  const int textWidth = target.textWidth(text, choice);
  int x = rect.left;
  if (align == kCenterText) {
    x = rect.left + (rect.width() - textWidth) / 2;
  } else if (align == kRightText) {
    x = rect.right - textWidth;
  }
  // floor rounds negative leftovers down too: height 10 with ascent 12 and descent 3 leaves -5,
  // which becomes -3, and the baseline is top + 9.
  const int baseline = rect.top +
                       static_cast<int>(std::floor((rect.height() - metrics.ascent - metrics.descent) / 2.0)) +
                       metrics.ascent;
  target.text(text, CPoint(x, baseline), choice, fontColor, area);
  if (fontFace & kUnderlineFace) {
    const CRect underline = CRect(x, baseline + 1, x + textWidth, baseline + 2).intersection(area);
    if (!underline.isEmpty()) target.fill(underline, fontColor);
  }
  addDamage(area);
}

void CDrawContext::setClipRect(const CRect& rect) {
  clip = rect.intersection(CRect(0, 0, width, height));
}

void CDrawContext::resetClipRect() {
  clip = CRect(0, 0, width, height);
}

int CDrawContext::getMouseButtons() {
  return frame ? frame->getMouseButtons() : 0;
}

void CDrawContext::getMouseLocation(CPoint& point) {
  if (frame) {
    frame->getMouseLocation(point);
  } else {
    point = CPoint();
  }
}

void CDrawContext::addDamage(const CRect& rect) {
  damage = damage.united(rect);
}

CRect CDrawContext::takeDamage() {
  const CRect result = damage;
  damage = CRect();
  return result;
}

COffscreenContext::COffscreenContext(CFrame* frame, int width, int height, const CColor& background)
    : COffscreenContext(frame, createCanvas(width, height), background) {}

// The base binds to the canvas before the pointer moves into the member; the move leaves the
// canvas at its address, so the reference stays good.
COffscreenContext::COffscreenContext(CFrame* frame, std::unique_ptr<Canvas> surface, const CColor& background)
    : CDrawContext(frame, *surface), surface(std::move(surface)) {
  setFillColor(background);
  fillRect(CRect(0, 0, getWidth(), getHeight()));
  // The initial background fill is not reported as damage.
  takeDamage();
}

void COffscreenContext::copyFrom(CDrawContext* dest, const CRect& destRect, const CPoint& srcOffset) {
  if (!dest) return;
  const CRect area = destRect.intersection(dest->getClipRect());
  if (area.isEmpty()) return;
  // The origin is where this surface's (0, 0) lands: destRect.left 100 with srcOffset.x 20 gives
  // 80, so source column 20 appears at 100.
  dest->canvas().copy(*surface, CPoint(destRect.left - srcOffset.x, destRect.top - srcOffset.y), area);
  dest->addDamage(area);
}

}  // namespace vst
