// Pictures of the window for the tests: the frame's back buffer, the artwork bitmaps and PNG files, as plain RGB
// pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/canvas.h"
#include "toolkit/geometry.h"

namespace lumo::test {

class Picture {
 public:
  Picture() = default;
  static Picture of(const vst::PixelRows& pixels);
  // The bitmap resource as the toolkit decodes it.
  static Picture ofBitmap(int id);
  // Empty when the file cannot be read.
  static Picture load(const std::string& path);
  // A binary PPM file (P6, 8 bits per channel), as the Windows window host writes; empty when it is not one.
  static Picture loadPpm(const std::string& path);
  // Rows of 0xRRGGBB pixels.
  static Picture fromPixels(int width, int height, std::vector<std::uint32_t> rgb);
  bool save(const std::string& path) const;

  int width() const { return w; }
  int height() const { return h; }
  bool empty() const { return w == 0 || h == 0; }
  // 0xRRGGBB.
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * w + x]; }
  vst::CColor colour(int x, int y) const;

  // Whether the part `from` of `art` appears with its top-left at (x, y); pure white pixels of the art are not
  // compared when `keyed`.
  bool shows(const Picture& art, const vst::CRect& from, int x, int y, bool keyed) const;
  bool shows(const Picture& art, int x, int y, bool keyed) const {
    return shows(art, vst::CRect(0, 0, art.width(), art.height()), x, y, keyed);
  }
  // The rows top .. bottom - 1 at which the whole art appears (keyed) at column x; empty when none.
  std::vector<int> rowsShowing(const Picture& art, int x, int top, int bottom) const;
  // Pixels of `area` that differ from `other` by more than `tolerance` in some channel.
  int differences(const Picture& other, const vst::CRect& area, int tolerance) const;
  int differences(const Picture& other, int tolerance) const {
    return differences(other, vst::CRect(0, 0, w, h), tolerance);
  }

 private:
  int w = 0;
  int h = 0;
  std::vector<std::uint32_t> pixels;
};

}  // namespace lumo::test
