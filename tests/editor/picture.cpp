/*
 * Turns window contents, bitmap resources, PNG files and PPM files into one plain pixel array that
 * tests can search and compare. Back buffers, drawn bitmaps and decoded PNGs are copied through
 * `of`, while PPM bytes are packed here and handed to `fromPixels`. Input that cannot be used
 * gives an empty picture instead of an error, so callers check `empty()`. The comparisons then
 * work on the packed 0xRRGGBB values and need no cairo surface or drawing context.
 */
#include "tests/editor/picture.h"

#include <cairo.h>

#include <cstdlib>
#include <fstream>
#include <utility>

#include "resources/lumo_resources.h"
#include "toolkit/bitmap.h"
#include "toolkit/draw_context.h"

namespace lumo::test {

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;

int channel(std::uint32_t rgb, int shift) {
  return static_cast<int>((rgb >> shift) & 0xFF);
}

}  // namespace

Picture Picture::of(const vst::PixelRows& rows) {
  Picture picture;
  if (!rows.data) return picture;
  picture.w = rows.width;
  picture.h = rows.height;
  picture.pixels.resize(static_cast<std::size_t>(picture.w) * picture.h);
  for (int y = 0; y < picture.h; ++y) {
    for (int x = 0; x < picture.w; ++x) picture.pixels[static_cast<std::size_t>(y) * picture.w + x] = rows.rgb(x, y);
  }
  return picture;
}

Picture Picture::ofBitmap(int id) {
  registerBitmapResources();
  vst::CBitmap bitmap(id);
  if (bitmap.getWidth() == 0 || bitmap.getHeight() == 0) return Picture();
  vst::COffscreenContext context(nullptr, bitmap.getWidth(), bitmap.getHeight());
  bitmap.draw(&context, vst::CRect(0, 0, bitmap.getWidth(), bitmap.getHeight()));
  return of(context.pixels());
}

Picture Picture::load(const std::string& path) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  Picture picture;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(surface);
    // Cairo gives the stride in bytes, and dividing by 4 turns it into 32-bit pixels. `of` copies
    // the pixels, so the surface can be destroyed afterwards.
    picture = of(vst::PixelRows{reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface)),
                                cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
                                cairo_image_surface_get_stride(surface) / 4});
  }
  cairo_surface_destroy(surface);
  return picture;
}

Picture Picture::loadPpm(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int width = 0;
  int height = 0;
  int maximum = 0;
  file >> magic >> width >> height >> maximum;
  if (!file || magic != "P6" || maximum != 255 || width <= 0 || height <= 0) return Picture();
  // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace in
  // general could swallow a first pixel byte that happens to be 10 or 32.
  file.get();
  std::vector<unsigned char> bytes(static_cast<std::size_t>(width) * height * 3);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return Picture();
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    // Bytes 0x12, 0x34, 0x56 become 0x123456.
    rgb[i] = (std::uint32_t{bytes[3 * i]} << 16) | (std::uint32_t{bytes[3 * i + 1]} << 8) | bytes[3 * i + 2];
  }
  return fromPixels(width, height, std::move(rgb));
}

Picture Picture::fromPixels(int width, int height, std::vector<std::uint32_t> rgb) {
  Picture picture;
  // A size mismatch is refused because `at` indexes by width and height without a check of its
  // own.
  if (width <= 0 || height <= 0 || rgb.size() != static_cast<std::size_t>(width) * height) return picture;
  picture.w = width;
  picture.h = height;
  picture.pixels = std::move(rgb);
  return picture;
}

bool Picture::save(const std::string& path) const {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    // The stride counts bytes and may exceed 4 * w, so the row is found on the byte pointer before
    // the cast.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x) row[x] = at(x, y);
  }
  // Tells cairo that the pixels were changed behind its back, before it reads them for the PNG.
  cairo_surface_mark_dirty(surface);
  const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

vst::CColor Picture::colour(int x, int y) const {
  const std::uint32_t rgb = at(x, y);
  return vst::CColor{static_cast<unsigned char>(channel(rgb, 16)), static_cast<unsigned char>(channel(rgb, 8)),
                     static_cast<unsigned char>(channel(rgb, 0)), 255};
}

bool Picture::shows(const Picture& art, const vst::CRect& from, int x, int y, bool keyed) const {
  // Art that would stick out of the picture counts as not shown. The caller keeps `from` inside
  // `art`.
  if (x < 0 || y < 0 || x + from.width() > w || y + from.height() > h) return false;
  for (int j = 0; j < from.height(); ++j) {
    for (int i = 0; i < from.width(); ++i) {
      const std::uint32_t wanted = art.at(from.left + i, from.top + j);
      if (keyed && wanted == kWhite) continue;
      if (at(x + i, y + j) != wanted) return false;
    }
  }
  return true;
}

std::vector<int> Picture::rowsShowing(const Picture& art, int x, int top, int bottom) const {
  std::vector<int> rows;
  for (int y = top; y < bottom; ++y) {
    if (shows(art, x, y, true)) rows.push_back(y);
  }
  return rows;
}

int Picture::differences(const Picture& other, const vst::CRect& area, int tolerance) const {
  // Pictures of different sizes count as differing in the whole area.
  if (other.w != w || other.h != h) return area.width() * area.height();
  int count = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      const std::uint32_t a = at(x, y);
      const std::uint32_t b = other.at(x, y);
      for (int shift : {16, 8, 0}) {
        // With a tolerance of 2, channel values 10 and 12 match while 10 and 13 differ. The break
        // counts a pixel once however many channels differ.
        if (std::abs(channel(a, shift) - channel(b, shift)) > tolerance) {
          ++count;
          break;
        }
      }
    }
  }
  return count;
}

}  // namespace lumo::test
