// Points, rectangles and colours of the window toolkit. Coordinates are window pixels, x to the right, y down.
#pragma once

namespace vst {

struct CPoint {
  int x = 0;
  int y = 0;

  constexpr CPoint() = default;
  constexpr CPoint(int x, int y) : x(x), y(y) {}
  constexpr bool operator==(const CPoint&) const = default;

  CPoint& offset(int dx, int dy) {
    x += dx;
    y += dy;
    return *this;
  }
};

// Right and bottom are exclusive for drawing: a rectangle covers left .. right - 1 and top .. bottom - 1.
struct CRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  constexpr CRect() = default;
  constexpr CRect(int left, int top, int right, int bottom) : left(left), top(top), right(right), bottom(bottom) {}
  constexpr bool operator==(const CRect&) const = default;

  constexpr int width() const { return right - left; }
  constexpr int height() const { return bottom - top; }
  constexpr bool isEmpty() const { return right <= left || bottom <= top; }
  constexpr CPoint topLeft() const { return {left, top}; }

  CRect& offset(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
    return *this;
  }
  // Keeps the size.
  CRect& moveTo(int x, int y) { return offset(x - left, y - top); }

  // Hit test of the controls and the frame: all four edges count as inside.
  constexpr bool isInside(const CPoint& p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
  // Pixel containment: right and bottom excluded.
  constexpr bool contains(const CPoint& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }

  constexpr bool intersects(const CRect& r) const {
    return left < r.right && r.left < right && top < r.bottom && r.top < bottom;
  }
  constexpr CRect intersection(const CRect& r) const {
    CRect result(left > r.left ? left : r.left, top > r.top ? top : r.top, right < r.right ? right : r.right,
                 bottom < r.bottom ? bottom : r.bottom);
    return result.isEmpty() ? CRect() : result;
  }
  // The union; an empty rectangle adds nothing.
  constexpr CRect united(const CRect& r) const {
    if (r.isEmpty()) return *this;
    if (isEmpty()) return r;
    return CRect(left < r.left ? left : r.left, top < r.top ? top : r.top, right > r.right ? right : r.right,
                 bottom > r.bottom ? bottom : r.bottom);
  }
};

struct CColor {
  unsigned char red = 0;
  unsigned char green = 0;
  unsigned char blue = 0;
  unsigned char alpha = 255;

  // Colours are told apart by red, green and blue.
  constexpr bool operator==(const CColor& c) const { return red == c.red && green == c.green && blue == c.blue; }
};

constexpr CColor kBlackCColor{0, 0, 0, 255};
constexpr CColor kWhiteCColor{255, 255, 255, 255};
constexpr CColor kGreyCColor{127, 127, 127, 255};
constexpr CColor kRedCColor{255, 0, 0, 255};
constexpr CColor kGreenCColor{0, 255, 0, 255};
constexpr CColor kBlueCColor{0, 0, 255, 255};

}  // namespace vst
