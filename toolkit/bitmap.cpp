/*
 * Turns PNG resource bytes into Cairo surfaces and paints clipped parts of them. Both draw methods
 * get their pixels through decoded(), which tries to decode once, and end in paint(). A bitmap
 * owns up to two surfaces until it is destroyed: the opaque one and, after a transparent draw, a
 * copy with white keyed out. They are created without locking, so draws of one bitmap must not
 * overlap between threads.
 */
#include "toolkit/bitmap.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>

#include "toolkit/draw_context.h"
#include "toolkit/resources.h"

namespace vst {
namespace {

struct ByteReader {
  const unsigned char* data;
  std::size_t size;
  std::size_t position = 0;
};

// Cairo expects exactly the requested number of bytes, so a short rest is an error and not a
// partial read.
cairo_status_t readBytes(void* closure, unsigned char* out, unsigned int length) {
  auto* reader = static_cast<ByteReader*>(closure);
  // position never passes size, so the subtraction cannot wrap, while adding length to position
  // might.
  if (reader->size - reader->position < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, reader->data + reader->position, length);
  reader->position += length;
  return CAIRO_STATUS_SUCCESS;
}

// The size a PNG image's header gives: the signature, then the IHDR chunk with width and height, big-endian.
bool readPngSize(const ResourceBytes& bytes, int& width, int& height) {
  static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 24 bytes cover the 8-byte signature, the chunk's length and type, and the two 4-byte sizes at
  // 16 and 20, so the reads below stay in range.
  if (!bytes.data || bytes.size < 24 || std::memcmp(bytes.data, kSignature, sizeof(kSignature)) != 0 ||
      std::memcmp(bytes.data + 12, "IHDR", 4) != 0) {
    return false;
  }
  // Each byte is widened before the shift, since a high byte shifted by 24 would not fit an int.
  // Bytes 00 00 01 40 give 320.
  const auto bigEndian = [&bytes](std::size_t at) {
    return (std::uint32_t{bytes.data[at]} << 24) | (std::uint32_t{bytes.data[at + 1]} << 16) |
           (std::uint32_t{bytes.data[at + 2]} << 8) | std::uint32_t{bytes.data[at + 3]};
  };
  const std::uint32_t w = bigEndian(16);
  const std::uint32_t h = bigEndian(20);
  // Cairo's own limit on image surfaces.
  constexpr std::uint32_t kLargest = 32767;
  if (w == 0 || h == 0 || w > kLargest || h > kLargest) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// Decodes PNG bytes into an opaque surface; null when they are not a readable image.
cairo_surface_t* decode(const ResourceBytes& bytes) {
  if (!bytes.data || bytes.size == 0) return nullptr;
  ByteReader reader{bytes.data, bytes.size};
  cairo_surface_t* png = cairo_image_surface_create_from_png_stream(readBytes, &reader);
  // Cairo reports failure through an error surface, not a null pointer, and that surface must be
  // destroyed too.
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(png);
    return nullptr;
  }
  const int w = cairo_image_surface_get_width(png);
  const int h = cairo_image_surface_get_height(png);
  // The new surface starts out black, so see-through parts of the PNG blend towards black here and
  // are not taken for white later.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_surface(cr, png, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(png);
  // Completes pending drawing, since keyOutWhite reads the pixels directly.
  cairo_surface_flush(surface);
  return surface;
}

// Returns a new surface that the caller owns. Rows are found by stride because a row may be padded
// beyond its width.
cairo_surface_t* keyOutWhite(cairo_surface_t* opaque) {
  const int w = cairo_image_surface_get_width(opaque);
  const int h = cairo_image_surface_get_height(opaque);
  cairo_surface_t* keyed = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  const unsigned char* from = cairo_image_surface_get_data(opaque);
  unsigned char* to = cairo_image_surface_get_data(keyed);
  const int fromStride = cairo_image_surface_get_stride(opaque);
  const int toStride = cairo_image_surface_get_stride(keyed);
  for (int y = 0; y < h; ++y) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(from + static_cast<std::ptrdiff_t>(y) * fromStride);
    auto* dst = reinterpret_cast<std::uint32_t*>(to + static_cast<std::ptrdiff_t>(y) * toStride);
    for (int x = 0; x < w; ++x) {
      // The top byte of an RGB24 pixel is unused and may hold anything, so it is masked off before
      // the comparison.
      const std::uint32_t rgb = src[x] & 0x00FFFFFFu;
      // Transparent must be 0 because ARGB32 colours are premultiplied. 0xFFFFFF becomes 0, while
      // 0xFFFFFE becomes 0xFFFFFFFE and stays solid.
      dst[x] = rgb == 0x00FFFFFFu ? 0u : (0xFF000000u | rgb);
    }
  }
  // Cairo has to be told about pixels written behind its back.
  cairo_surface_mark_dirty(keyed);
  return keyed;
}

}  // namespace

CBitmap::CBitmap(int resourceId) : resourceId(resourceId), png(findResource(resourceId)) {
  // Rejected bytes are dropped, so a later decode gives null and the draw methods do nothing.
  if (!readPngSize(png, width, height)) png = ResourceBytes();
}

CBitmap::~CBitmap() {
  if (keyed) cairo_surface_destroy(keyed);
  if (opaque) cairo_surface_destroy(opaque);
}

cairo_surface_t* CBitmap::decoded() {
  // A flag is needed because a failed decode also leaves opaque null and would otherwise be
  // repeated on each draw.
  if (!decodeTried) {
    decodeTried = true;
    opaque = decode(png);
  }
  return opaque;
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset) {
  paint(context, decoded(), dest, offset);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& dest, const CPoint& offset) {
  if (decoded() && !keyed) keyed = keyOutWhite(opaque);
  paint(context, keyed, dest, offset);
}

void CBitmap::paint(CDrawContext* context, cairo_surface_t* source, const CRect& dest, const CPoint& offset) {
  if (!context || !source) return;
  // Where the whole bitmap would lie if it were not clipped. With dest.top 20, offset.y 40 and
  // height 120 it spans -20 to 100, which puts row 40 at y 20.
  const CRect image(dest.left - offset.x, dest.top - offset.y, dest.left - offset.x + width,
                    dest.top - offset.y + height);
  const CRect area = dest.intersection(image).intersection(context->getClipRect());
  if (area.isEmpty()) return;
  cairo_t* cr = context->cairo();
  // The clip set below can only be undone by restoring the saved state.
  cairo_save(cr);
  cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
  cairo_clip(cr);
  cairo_set_source_surface(cr, source, image.left, image.top);
  // The filter belongs to the source pattern, so it has to be set after the source.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  context->addDamage(area);
}

}  // namespace vst
