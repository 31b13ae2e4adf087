/*
 * Draws hard-edged shapes and text on a cairo image surface and keeps a record of the area
 * touched. Rectangles and straight lines go through fill, which clips by intersecting rectangles,
 * while slanted lines and text clip through cairo between a save and a restore. Both paths report
 * to addDamage, and takeDamage hands over the collected area and empties it. An offscreen context
 * does the same drawing on its own surface, and copyFrom then paints part of that onto another
 * context, where it counts as the target's damage.
 */
#include "toolkit/draw_context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "toolkit/fonts.h"
#include "toolkit/frame.h"

namespace vst {
namespace {

constexpr int kFontPixels[kNumStandardFonts] = {12, 18, 14, 12, 11, 10, 9, 12};

void setColor(cairo_t* cr, const CColor& color) {
  cairo_set_source_rgb(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0);
}

}  // namespace

int fontPixelSize(int font) {
  return kFontPixels[font >= 0 && font < kNumStandardFonts ? font : kNormalFont];
}

CDrawContext::CDrawContext(CFrame* frame, cairo_surface_t* target)
    : frame(frame),
      cr(cairo_create(target)),
      width(cairo_image_surface_get_width(target)),
      height(cairo_image_surface_get_height(target)),
      clip(0, 0, width, height) {
  // Keeps rectangle edges hard; lineTo turns smoothing on for slanted lines only, inside a save
  // and restore.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  applyTextOptions(cr);
}

CDrawContext::~CDrawContext() {
  cairo_destroy(cr);
}

void CDrawContext::setFont(int newFont, int face) {
  font = newFont;
  fontFace = face;
}

// Only the part inside the clip is painted and reported, so a rectangle wholly outside it adds no
// damage.
void CDrawContext::fill(const CRect& rect, const CColor& color) {
  const CRect area = rect.intersection(clip);
  if (area.isEmpty()) return;
  setColor(cr, color);
  cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
  cairo_fill(cr);
  addDamage(area);
}

// The pen moves even when nothing is drawn, so a following call continues from the new point.
void CDrawContext::lineTo(const CPoint& point) {
  const CPoint from = pen;
  pen = point;
  if (from == point) return;
  if (from.y == point.y) {
    // The start pixel is drawn and the end pixel left out in both directions: from x 2 to 5 covers
    // 2, 3 and 4, and from 5 to 2 gives left 3 and right 6, covering 5, 4 and 3.
    const int left = from.x < point.x ? from.x : point.x + 1;
    const int right = from.x < point.x ? point.x : from.x + 1;
    fill(CRect(left, from.y, right, from.y + lineWidth), frameColor);
  } else if (from.x == point.x) {
    const int top = from.y < point.y ? from.y : point.y + 1;
    const int bottom = from.y < point.y ? point.y : from.y + 1;
    fill(CRect(from.x, top, from.x + lineWidth, bottom), frameColor);
  } else {
    cairo_save(cr);
    cairo_rectangle(cr, clip.left, clip.top, clip.width(), clip.height());
    cairo_clip(cr);
    setColor(cr, frameColor);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_width(cr, lineWidth);
    // Whole coordinates lie on pixel edges in cairo, so the half moves both ends to pixel centres.
    cairo_move_to(cr, from.x + 0.5, from.y + 0.5);
    cairo_line_to(cr, point.x + 0.5, point.y + 0.5);
    cairo_stroke(cr);
    cairo_restore(cr);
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
  // Limits the strips to the shorter side: a 5 pixel line in a 10 by 3 rectangle becomes 3, which
  // keeps it inside.
  const int w = std::min(lineWidth, std::min(rect.width(), rect.height()));
  fill(CRect(rect.left, rect.top, rect.right, rect.top + w), frameColor);
  fill(CRect(rect.left, rect.bottom - w, rect.right, rect.bottom), frameColor);
  fill(CRect(rect.left, rect.top + w, rect.left + w, rect.bottom - w), frameColor);
  fill(CRect(rect.right - w, rect.top + w, rect.right, rect.bottom - w), frameColor);
}

// Uses the face, size and rounding of drawString, so the result matches the width used there for
// alignment.
int CDrawContext::getStringWidth(const char* text) {
  const std::string utf8 = latin1ToUtf8(text);
  if (utf8.empty()) return 0;
  cairo_set_font_face(cr, standardFontFace(fontFace));
  cairo_set_font_size(cr, fontPixelSize(font));
  cairo_text_extents_t extents;
  cairo_text_extents(cr, utf8.c_str(), &extents);
  return static_cast<int>(std::lround(extents.x_advance));
}

void CDrawContext::drawString(const char* text, const CRect& rect, bool opaque, int align) {
  // Comes before the test for empty text, so that an opaque empty string still erases the
  // rectangle.
  if (opaque) fillRect(rect);
  const CRect area = rect.intersection(clip);
  const std::string utf8 = latin1ToUtf8(text);
  if (area.isEmpty() || utf8.empty()) return;
  cairo_save(cr);
  cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
  cairo_clip(cr);
  cairo_set_font_face(cr, standardFontFace(fontFace));
  cairo_set_font_size(cr, fontPixelSize(font));
  cairo_font_extents_t fontExtents;
  cairo_font_extents(cr, &fontExtents);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, utf8.c_str(), &extents);
  const long textWidth = std::lround(extents.x_advance);
  // Positions come from the full rectangle and not from the clipped area; otherwise text would
  // shift when partly clipped.
  long x = rect.left;
  if (align == kCenterText) {
    // Text wider than the rectangle starts left of it and is cut on both sides: width 20 and text
    // 30 give an offset of -5.
    x = rect.left + (rect.width() - textWidth) / 2;
  } else if (align == kRightText) {
    x = rect.right - textWidth;
  }
  const double ascent = std::round(fontExtents.ascent);
  const double descent = std::round(fontExtents.descent);
  // Rounding keeps the baseline on a whole pixel. With height 20, ascent 11 and descent 3, the
  // spare 6 is halved to 3 and the baseline lies 14 below the top.
  const double baseline = rect.top + std::floor((rect.height() - ascent - descent) / 2.0) + ascent;
  setColor(cr, fontColor);
  cairo_move_to(cr, static_cast<double>(x), baseline);
  cairo_show_text(cr, utf8.c_str());
  if (fontFace & kUnderlineFace) {
    cairo_rectangle(cr, static_cast<double>(x), baseline + 1, static_cast<double>(textWidth), 1);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  addDamage(area);
}

// Replaces the earlier clip instead of narrowing it, and never reaches beyond the surface.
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

// Delegates so that the surface exists before the base class needs it. Negative sizes become 0,
// for which cairo still makes a valid surface.
COffscreenContext::COffscreenContext(CFrame* frame, int width, int height, const CColor& background)
    : COffscreenContext(frame, cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 0), std::max(height, 0)),
                        background) {}

COffscreenContext::COffscreenContext(CFrame* frame, cairo_surface_t* surface, const CColor& background)
    : CDrawContext(frame, surface), surface(surface) {
  setFillColor(background);
  fillRect(CRect(0, 0, getWidth(), getHeight()));
  // The initial fill is not drawing to be shown, so its damage is dropped.
  takeDamage();
}

COffscreenContext::~COffscreenContext() {
  // The base destructor destroys the cairo context afterwards; that context holds its own
  // reference to the surface.
  cairo_surface_destroy(surface);
}

void COffscreenContext::copyFrom(CDrawContext* dest, const CRect& destRect, const CPoint& srcOffset) {
  if (!dest) return;
  const CRect area = destRect.intersection(dest->getClipRect());
  if (area.isEmpty()) return;
  cairo_surface_flush(surface);
  cairo_t* target = dest->cairo();
  cairo_save(target);
  cairo_rectangle(target, area.left, area.top, area.width(), area.height());
  cairo_clip(target);
  // Places the surface's origin so that srcOffset lands on destRect's corner: left 30 with offset
  // 10 puts the origin at 20. The clip only cuts the copy and does not move it.
  cairo_set_source_surface(target, surface, destRect.left - srcOffset.x, destRect.top - srcOffset.y);
  cairo_pattern_set_filter(cairo_get_source(target), CAIRO_FILTER_NEAREST);
  cairo_paint(target);
  cairo_restore(target);
  dest->addDamage(area);
}

}  // namespace vst
