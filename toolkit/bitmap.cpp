/*
 * Looks up a PNG resource by id and paints a chosen part of it into a draw context. Construction
 * reads just the size from the header; both draw methods go through paint, which decodes once and
 * keeps the outcome for later calls.
 */
#include "toolkit/bitmap.h"

#include <cstdint>
#include <cstring>

#include "toolkit/draw_context.h"
#include "toolkit/resources.h"

namespace vst {
namespace {

// The size a PNG image's header gives: the signature, then the IHDR chunk with width and height, big-endian.
bool readPngSize(const ResourceBytes& bytes, int& width, int& height) {
  static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Width and height end at byte 24, so the length is checked before any fixed offset is read.
  if (!bytes.data || bytes.size < 24 || std::memcmp(bytes.data, kSignature, sizeof(kSignature)) != 0 ||
      std::memcmp(bytes.data + 12, "IHDR", 4) != 0) {
    return false;
  }
  const auto bigEndian = [&bytes](std::size_t at) {
    return (std::uint32_t{bytes.data[at]} << 24) | (std::uint32_t{bytes.data[at + 1]} << 16) |
           (std::uint32_t{bytes.data[at + 2]} << 8) | std::uint32_t{bytes.data[at + 3]};
  };
  const std::uint32_t w = bigEndian(16);
  const std::uint32_t h = bigEndian(20);
  // The largest image the drawing backends take.
  constexpr std::uint32_t kLargest = 32767;
  if (w == 0 || h == 0 || w > kLargest || h > kLargest) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace

CBitmap::CBitmap(int resourceId) : resourceId(resourceId), png(findResource(resourceId)) {
  // The size is written only on success, so a rejected resource keeps 0 x 0.
  if (!readPngSize(png, width, height)) png = ResourceBytes();
}

CBitmap::~CBitmap() = default;

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset) {
  paint(context, dest, offset, false);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& dest, const CPoint& offset) {
  paint(context, dest, offset, true);
}

void CBitmap::paint(CDrawContext* context, const CRect& dest, const CPoint& offset, bool keyed) {
  if (!context) return;
  if (!decodeTried) {
    // Set before decoding, so a failed decode isn't repeated on each draw.
    decodeTried = true;
    image = decodePng(png.data, png.size);
  }
  if (!image) return;
  // The whole bitmap is shifted so that its offset point lands on dest's corner: with dest.top 50
  // and offset.y 20 it starts at 30, and row 20 appears at 50.
  const CRect placed(dest.left - offset.x, dest.top - offset.y, dest.left - offset.x + width,
                     dest.top - offset.y + height);
  const CRect area = dest.intersection(placed).intersection(context->getClipRect());
  if (area.isEmpty()) return;
  context->canvas().drawImage(*image, placed.topLeft(), area, keyed);
  // Only the pixels that could change are reported, after clipping.
  context->addDamage(area);
}

}  // namespace vst
