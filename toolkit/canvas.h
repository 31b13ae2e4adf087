// The drawing backend's seam: pixel buffers that take fills, lines, text and bitmaps, and the PNG decoder for the
// bitmaps. Cairo on Linux, GDI and WIC on Windows; the build picks one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/geometry.h"

namespace vst {

// A canvas's pixels: 0x00RRGGBB words (the high byte undefined), rows `stride` words apart, top row first.
struct PixelRows {
  std::uint32_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;

  std::uint32_t rgb(int x, int y) const { return data[y * stride + x] & 0x00FFFFFFu; }
};

// A standard font at a pixel size, with CTxtFace bits.
struct FontChoice {
  int pixelSize = 12;
  int face = 0;
};

// Whole pixels, as text layout uses them.
struct FontMetrics {
  int ascent = 0;
  int descent = 0;
};

// A decoded bitmap; it never changes.
class Image {
 public:
  virtual ~Image() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
};

// PNG bytes as an opaque image (transparent pixels over black); null when they are not a readable PNG image.
std::unique_ptr<Image> decodePng(const unsigned char* data, std::size_t size);

// Areas passed in are already clipped to the canvas; text takes a clip of its own.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Finishes pending drawing first.
  virtual PixelRows pixels() = 0;

  virtual void fill(const CRect& area, const CColor& color) = 0;
  // A slanted line, pixel centres to pixel centres, within `clip`.
  virtual void line(const CPoint& from, const CPoint& to, int lineWidth, const CColor& color, const CRect& clip) = 0;

  // Texts are Latin-1.
  virtual FontMetrics fontMetrics(const FontChoice& font) = 0;
  virtual int textWidth(const std::string& text, const FontChoice& font) = 0;
  // One line from `origin` (the left end of its baseline), within `clip`.
  virtual void text(const std::string& text, const CPoint& origin, const FontChoice& font, const CColor& color,
                    const CRect& clip) = 0;

  // `source` with its top-left at `origin`, within `area`; keyed leaves pure white pixels of the image out.
  virtual void drawImage(const Image& source, const CPoint& origin, const CRect& area, bool keyed) = 0;
  virtual void copy(Canvas& source, const CPoint& origin, const CRect& area) = 0;
};

// Black at first.
std::unique_ptr<Canvas> createCanvas(int width, int height);

}  // namespace vst
