// Bitmaps loaded by resource id. Pure white (255, 255, 255) is the transparent colour of drawTransparent.
#pragma once

#include <memory>

#include "toolkit/canvas.h"
#include "toolkit/geometry.h"
#include "toolkit/resources.h"

namespace vst {

class CDrawContext;

class CBitmap {
 public:
  // A missing resource, or one that is not a PNG image, gives an empty bitmap (0 x 0) that draws nothing. The size
  // comes from the image's header; the pixels are decoded on first draw, since a plug-in builds its window's
  // bitmaps whenever it is created, mostly by hosts that never open the window.
  explicit CBitmap(int resourceId);
  ~CBitmap();
  CBitmap(const CBitmap&) = delete;
  CBitmap& operator=(const CBitmap&) = delete;

  int getResourceId() const { return resourceId; }
  int getWidth() const { return width; }
  int getHeight() const { return height; }
  bool isLoaded() const { return width > 0 && height > 0; }

  // Draws the part of the bitmap that starts at `offset` into dest (clipped to dest and to the bitmap); frame k of
  // a bitmap of vertically stacked frames starts at offset (0, k * frame height).
  void draw(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint());
  // The same, leaving the pixels under pure white ones untouched.
  void drawTransparent(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint());

 private:
  void paint(CDrawContext* context, const CRect& dest, const CPoint& offset, bool keyed);

  int resourceId;
  int width = 0;
  int height = 0;
  ResourceBytes png;
  bool decodeTried = false;
  std::unique_ptr<Image> image;
};

}  // namespace vst
