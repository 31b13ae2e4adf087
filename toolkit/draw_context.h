// Drawing contexts: the window's own and offscreen ones. Text is Latin-1; fonts are the toolkit's numbered fonts.
#pragma once

#include <memory>

#include "toolkit/canvas.h"
#include "toolkit/geometry.h"

namespace vst {

class CFrame;

// Standard font numbers; kNormalFont to kNormalFontVerySmall are Arial 12, 11, 10 and 9 pixels.
enum CFont {
  kSystemFont = 0,
  kNormalFontVeryBig,
  kNormalFontBig,
  kNormalFont,
  kNormalFontSmall,
  kNormalFontSmaller,
  kNormalFontVerySmall,
  kSymbolFont,
  kNumStandardFonts
};

// Bits, combinable.
enum CTxtFace { kNormalFace = 0, kBoldFace = 1, kItalicFace = 2, kUnderlineFace = 4 };

enum CHoriTxtAlign { kLeftText = 0, kCenterText = 1, kRightText = 2 };

// Mouse button and modifier state, as the pointer queries answer it.
enum CButton { kLButton = 1, kMButton = 2, kRButton = 4, kShift = 8, kControl = 16, kAlt = 32 };

// Pixel size of a standard font (kNormalFont for an unknown number).
int fontPixelSize(int font);

class CDrawContext {
 public:
  // Draws on `target`, which must outlive the context. The frame answers the pointer queries; it may be null.
  CDrawContext(CFrame* frame, Canvas& target);
  virtual ~CDrawContext() = default;
  CDrawContext(const CDrawContext&) = delete;
  CDrawContext& operator=(const CDrawContext&) = delete;

  void setFillColor(const CColor& color) { fillColor = color; }
  const CColor& getFillColor() const { return fillColor; }
  void setFrameColor(const CColor& color) { frameColor = color; }
  const CColor& getFrameColor() const { return frameColor; }
  void setFontColor(const CColor& color) { fontColor = color; }
  const CColor& getFontColor() const { return fontColor; }
  void setLineWidth(int width) { lineWidth = width < 1 ? 1 : width; }
  int getLineWidth() const { return lineWidth; }
  // A font number and a combination of CTxtFace bits.
  void setFont(int font, int face = kNormalFace);
  int getFont() const { return font; }
  int getFontFace() const { return fontFace; }

  // Lines in the frame colour. As with the system's line drawing, the end point itself is not drawn.
  void moveTo(const CPoint& point) { pen = point; }
  void lineTo(const CPoint& point);
  const CPoint& getPenPosition() const { return pen; }
  // Fill colour over left .. right - 1, top .. bottom - 1.
  void fillRect(const CRect& rect);
  // A one-line outline in the frame colour along the inside of the rectangle.
  void drawRect(const CRect& rect);

  // Advance width in pixels of the text in the current font.
  int getStringWidth(const char* text);
  // One line in the font colour, vertically centred in the rectangle and clipped to it; opaque fills the
  // rectangle with the fill colour first.
  void drawString(const char* text, const CRect& rect, bool opaque = false, int align = kCenterText);

  // Drawing outside the clip rectangle is discarded.
  void setClipRect(const CRect& rect);
  void resetClipRect();
  const CRect& getClipRect() const { return clip; }

  // Pointer state through the frame (0 and (0, 0) without one); tracking loops poll these.
  int getMouseButtons();
  void getMouseLocation(CPoint& point);
  CFrame* getFrame() const { return frame; }

  int getWidth() const { return width; }
  int getHeight() const { return height; }

  // For the toolkit's own drawing (bitmaps, offscreen copies).
  Canvas& canvas() const { return target; }
  // Marks an area as drawn; the window shows what was drawn since the last call of takeDamage.
  void addDamage(const CRect& rect);
  CRect takeDamage();

 private:
  void fill(const CRect& rect, const CColor& color);

  CFrame* frame;
  Canvas& target;
  int width;
  int height;
  CRect clip;
  CRect damage;
  CColor fillColor = kWhiteCColor;
  CColor frameColor = kBlackCColor;
  CColor fontColor = kBlackCColor;
  int lineWidth = 1;
  int font = kNormalFont;
  int fontFace = kNormalFace;
  CPoint pen;
};

// A drawing surface of its own, composed first and then copied to another context in one step.
class COffscreenContext : public CDrawContext {
 public:
  COffscreenContext(CFrame* frame, int width, int height, const CColor& background = kBlackCColor);

  // Copies the area of this surface that starts at srcOffset into destRect of dest.
  void copyFrom(CDrawContext* dest, const CRect& destRect, const CPoint& srcOffset = CPoint());

  PixelRows pixels() const { return surface->pixels(); }

 private:
  COffscreenContext(CFrame* frame, std::unique_ptr<Canvas> surface, const CColor& background);
  std::unique_ptr<Canvas> surface;
};

}  // namespace vst
