// The cairo drawing backend: RGB24 image surfaces, fonts through fontconfig, PNG images through cairo's decoder.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "toolkit/cairo_backend.h"
#include "toolkit/canvas.h"

namespace vst {
namespace {

void setColor(cairo_t* cr, const CColor& color) {
  cairo_set_source_rgb(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0);
}

// cairo_clip can only narrow the current clip, so callers wrap this in cairo_save and
// cairo_restore; otherwise the clip would limit all later drawing.
void clipTo(cairo_t* cr, const CRect& area) {
  cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
  cairo_clip(cr);
}

// Paints `source` unscaled with its top-left at `origin`, inside `area` only.
void paintSurface(cairo_t* cr, cairo_surface_t* source, const CPoint& origin, const CRect& area) {
  cairo_save(cr);
  clipTo(cr, area);
  cairo_set_source_surface(cr, source, origin.x, origin.y);
  // With whole-pixel origins and no scaling, the nearest filter copies pixel values exactly,
  // without blending neighbours.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  // Besides the clip, this puts back the previous source, so the context doesn't hold on to the
  // painted surface.
  cairo_restore(cr);
}

// Returns a new surface that the caller must destroy. The input must hold 32-bit pixels and be
// flushed, since its memory is read directly.
cairo_surface_t* keyOutWhite(cairo_surface_t* opaque) {
  const int w = cairo_image_surface_get_width(opaque);
  const int h = cairo_image_surface_get_height(opaque);
  cairo_surface_t* keyed = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  const unsigned char* from = cairo_image_surface_get_data(opaque);
  unsigned char* to = cairo_image_surface_get_data(keyed);
  const int fromStride = cairo_image_surface_get_stride(opaque);
  const int toStride = cairo_image_surface_get_stride(keyed);
  for (int y = 0; y < h; ++y) {
    // Rows are found by stride, in bytes, because cairo may pad them beyond 4 * w.
    const auto* src = reinterpret_cast<const std::uint32_t*>(from + static_cast<std::ptrdiff_t>(y) * fromStride);
    auto* dst = reinterpret_cast<std::uint32_t*>(to + static_cast<std::ptrdiff_t>(y) * toStride);
    for (int x = 0; x < w; ++x) {
      // The top byte of an RGB24 pixel is undefined and would spoil the comparison with white.
      const std::uint32_t rgb = src[x] & 0x00FFFFFFu;
      // ARGB32 is premultiplied, so a transparent pixel must be 0 in all channels. 0xFFFFFF
      // becomes 0, while 0xFFFFFE becomes 0xFFFFFFFE, fully opaque.
      dst[x] = rgb == 0x00FFFFFFu ? 0u : (0xFF000000u | rgb);
    }
  }
  // The pixels were written behind cairo's back, so it has to be told before it draws from them.
  cairo_surface_mark_dirty(keyed);
  return keyed;
}

// Takes over the caller's reference to the opaque surface and releases it at the end, together
// with the keyed copy if one was made. Copying is disabled because two owners would release the
// same surfaces twice.
class CairoImage : public Image {
 public:
  explicit CairoImage(cairo_surface_t* opaque) : opaque(opaque) {}
  ~CairoImage() override {
    if (keyed) cairo_surface_destroy(keyed);
    cairo_surface_destroy(opaque);
  }
  CairoImage(const CairoImage&) = delete;
  CairoImage& operator=(const CairoImage&) = delete;

  int width() const override { return cairo_image_surface_get_width(opaque); }
  int height() const override { return cairo_image_surface_get_height(opaque); }

  // The surface returned still belongs to the image; callers must not destroy it.
  cairo_surface_t* surface(bool withWhiteKeyedOut) const {
    if (!withWhiteKeyedOut) return opaque;
    // Made on first use: white pixels fully transparent.
    if (!keyed) keyed = keyOutWhite(opaque);
    return keyed;
  }

 private:
  cairo_surface_t* opaque;
  mutable cairo_surface_t* keyed = nullptr;
};

// Owns its surface and one context that lives as long as the canvas. Settings made on that context
// persist between calls, so methods that clip do it between save and restore, and those that use a
// font select it first.
class CairoCanvas : public Canvas {
 public:
  explicit CairoCanvas(cairo_surface_t* surface) : surface(surface), cr(cairo_create(surface)) {
    // Fills keep hard edges on whole pixels; line() turns smoothing on for itself alone. Glyph
    // smoothing is set separately through the font options.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    applyTextOptions(cr);
  }
  ~CairoCanvas() override {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  CairoCanvas(const CairoCanvas&) = delete;
  CairoCanvas& operator=(const CairoCanvas&) = delete;

  int width() const override { return cairo_image_surface_get_width(surface); }
  int height() const override { return cairo_image_surface_get_height(surface); }

  PixelRows pixels() override {
    // Drawing may still be pending inside cairo, so it is flushed before the memory is handed out.
    cairo_surface_flush(surface);
    return PixelRows{reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface)), width(), height(),
                     cairo_image_surface_get_stride(surface) / 4};
  }

  void fill(const CRect& area, const CColor& color) override {
    setColor(cr, color);
    cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
    cairo_fill(cr);
  }

  void line(const CPoint& from, const CPoint& to, int lineWidth, const CColor& color, const CRect& clip) override {
    cairo_save(cr);
    clipTo(cr, clip);
    setColor(cr, color);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_width(cr, lineWidth);
    // Whole coordinates in cairo are pixel corners, so half a pixel is added to reach the centre.
    // A horizontal line of width 1 at y = 4 then covers 4 to 5, exactly one row.
    cairo_move_to(cr, from.x + 0.5, from.y + 0.5);
    cairo_line_to(cr, to.x + 0.5, to.y + 0.5);
    cairo_stroke(cr);
    cairo_restore(cr);
  }

  FontMetrics fontMetrics(const FontChoice& font) override {
    selectFont(font);
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    return FontMetrics{static_cast<int>(std::lround(extents.ascent)), static_cast<int>(std::lround(extents.descent))};
  }

  int textWidth(const std::string& text, const FontChoice& font) override {
    const std::string utf8 = latin1ToUtf8(text.c_str());
    if (utf8.empty()) return 0;
    selectFont(font);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, utf8.c_str(), &extents);
    // The advance, unlike the inked width, counts trailing spaces, so it tells where following
    // text would begin.
    return static_cast<int>(std::lround(extents.x_advance));
  }

  void text(const std::string& text, const CPoint& origin, const FontChoice& font, const CColor& color,
            const CRect& clip) override {
    cairo_save(cr);
    clipTo(cr, clip);
    selectFont(font);
    setColor(cr, color);
    cairo_move_to(cr, origin.x, origin.y);
    // Uses the same conversion and font selection as textWidth(), which keeps measured and drawn
    // text in agreement. Both stop at a zero byte, as they pass through c_str().
    cairo_show_text(cr, latin1ToUtf8(text.c_str()).c_str());
    cairo_restore(cr);
  }

  void drawImage(const Image& source, const CPoint& origin, const CRect& area, bool keyed) override {
    // The cast is unchecked: the image must come from this backend's decodePng.
    paintSurface(cr, static_cast<const CairoImage&>(source).surface(keyed), origin, area);
  }

  void copy(Canvas& source, const CPoint& origin, const CRect& area) override {
    cairo_surface_t* from = static_cast<CairoCanvas&>(source).surface;
    // The other canvas has its own context, whose pending drawing must reach the surface before it
    // is read.
    cairo_surface_flush(from);
    paintSurface(cr, from, origin, area);
  }

 private:
  void selectFont(const FontChoice& font) {
    cairo_set_font_face(cr, standardFontFace(font.face));
    cairo_set_font_size(cr, font.pixelSize);
  }

  cairo_surface_t* surface;
  cairo_t* cr;
};

// A cursor over borrowed bytes, which must outlive the decoding; position never passes size.
struct ByteReader {
  const unsigned char* data;
  std::size_t size;
  std::size_t position = 0;
};

cairo_status_t readBytes(void* closure, unsigned char* out, unsigned int length) {
  auto* reader = static_cast<ByteReader*>(closure);
  // Comparing with what remains can't overflow. With 100 bytes and position 96, a request for 8
  // finds 4 left and fails without copying, so a truncated PNG is rejected.
  if (reader->size - reader->position < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, reader->data + reader->position, length);
  reader->position += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::unique_ptr<Image> decodePng(const unsigned char* data, std::size_t size) {
  if (!data || size == 0) return nullptr;
  ByteReader reader{data, size};
  cairo_surface_t* png = cairo_image_surface_create_from_png_stream(readBytes, &reader);
  // Cairo reports failure through a surface in an error state, not a null pointer, and that
  // surface still has to be destroyed.
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(png);
    return nullptr;
  }
  const int w = cairo_image_surface_get_width(png);
  const int h = cairo_image_surface_get_height(png);
  // The decoder's pixel format depends on the PNG, so the picture is painted onto RGB24, the
  // layout keyOutWhite reads. New surfaces start black, so white at half opacity ends up mid grey.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_surface(cr, png, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(png);
  // keyOutWhite later reads this memory directly.
  cairo_surface_flush(surface);
  return std::make_unique<CairoImage>(surface);
}

void presentPixels(cairo_surface_t* target, const PixelRows& pixels, const CRect& area) {
  // This wraps the caller's pixels without copying them, so they must stay valid until the surface
  // is destroyed below. The stride goes back from words to bytes.
  cairo_surface_t* source =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data), CAIRO_FORMAT_RGB24,
                                          pixels.width, pixels.height, static_cast<int>(pixels.stride * 4));
  cairo_t* cr = cairo_create(target);
  cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
  cairo_clip(cr);
  // Source and target share one origin, so area means the same place in both.
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(source);
}

std::unique_ptr<Canvas> createCanvas(int width, int height) {
  // A negative size would give a surface in an error state; it is raised to 0, which cairo accepts
  // as empty. The canvas takes ownership of the surface.
  return std::make_unique<CairoCanvas>(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 0), std::max(height, 0)));
}

}  // namespace vst
