// Draws the window's bitmaps 128 to 146 and writes them as PNG files: lumo-make-bitmaps OUTPUT_FOLDER.
// Theme: deep-blue brushed metal lit from the top left, crisp one-pixel bevels, light wells for lists and texts.
// Pure white is the toolkit's transparent colour: it appears only where a bitmap is meant to be see-through.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/cairo_backend.h"

#ifndef LUMO_VERSION
// Paints each bitmap of the table in main on its own Canvas, flattens it to opaque pixels and
// writes it as a numbered PNG. Canvas holds the Cairo surface and offers basic shapes, gradients
// and letters; the free functions compose these into the artwork, later calls covering earlier
// ones. Positions and sizes are pixel numbers inside those functions and must agree with the
// table's width and height. flatten has to come after the last drawing and before write, which
// drops the alpha channel. The grain uses fixed seeds, so repeated runs give the same texture.
#define LUMO_VERSION "1.0.3"
#endif

namespace {

struct Rgb {
  double r, g, b;
};

// Takes channels from 0 to 255 and stores them as 0 to 1, the range Cairo works in.
constexpr Rgb rgb(int r, int g, int b) {
  return Rgb{r / 255.0, g / 255.0, b / 255.0};
}

// t = 0 gives a and t = 1 gives b. t is not clamped, so callers keep it within that range.
Rgb mix(const Rgb& a, const Rgb& b, double t) {
  return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Palette.
const Rgb kPanelTop = rgb(47, 62, 90);
const Rgb kPanelBottom = rgb(24, 32, 50);
const Rgb kPlateTop = rgb(36, 48, 71);
const Rgb kPlateBottom = rgb(20, 27, 42);
const Rgb kHighlight = rgb(112, 132, 166);
const Rgb kShadow = rgb(7, 10, 17);
const Rgb kEngraveDark = rgb(10, 14, 23);
const Rgb kEngraveLight = rgb(74, 90, 120);
const Rgb kCaption = rgb(168, 186, 214);
const Rgb kAccent = rgb(92, 178, 255);
const Rgb kWellTop = rgb(243, 245, 248);
const Rgb kWellBottom = rgb(230, 234, 240);
const Rgb kFieldBack = rgb(50, 68, 95);
const Rgb kWhite = rgb(255, 255, 255);

// A deterministic generator for the brushed texture.
class Noise {
 public:
  // Unsigned arithmetic wraps by definition, so one seed gives the same sequence on every
  // platform.
  explicit Noise(std::uint32_t seed) : state(seed * 2654435761u + 1u) {}
  double next() {
    state = state * 1664525u + 1013904223u;
    // Bits 8 to 23 are taken because the lowest bits of this kind of generator repeat after very
    // few steps. The 16-bit value 0 becomes -1 and 65535 becomes 1.
    return ((state >> 8) & 0xFFFF) / 65535.0 * 2.0 - 1.0;
  }

 private:
  std::uint32_t state;
};

// Owns one surface and the context that draws on it, so copying is disabled: two copies would both
// release them. Colour, font and line width stay set on the context, so each drawing function sets
// what it needs before it draws.
class Canvas {
 public:
  Canvas(int width, int height)
      : width(width), height(height), surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)) {
    cr = cairo_create(surface);
    vst::applyTextOptions(cr);
  }
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void color(const Rgb& c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

  // With whole-number coordinates the fill covers whole pixels exactly, so a width or height of 1
  // gives a crisp line. A stroked line on the same coordinates would smear over two pixels.
  void rect(double x, double y, double w, double h, const Rgb& c, double alpha = 1.0) {
    color(c, alpha);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
  }

  void vgradient(double x, double y, double w, double h, const Rgb& top, const Rgb& bottom) {
    // The gradient is placed in canvas coordinates, from y to y + h, so it spans exactly this
    // rectangle wherever it lies. The context keeps its own reference to the pattern, which is why
    // it can be destroyed below.
    cairo_pattern_t* pattern = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgb(pattern, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(pattern, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
  }

  // Raised: light top and left edge, dark bottom and right; sunken the other way round.
  void bevel(int x, int y, int w, int h, const Rgb& light, const Rgb& dark, double alpha = 1.0) {
    // The four strips never overlap, so a partial alpha is not applied twice at a corner. The
    // top-right pixel belongs to the dark edge, and the bottom-left one to neither, so it keeps
    // what was beneath.
    rect(x, y, w - 1, 1, light, alpha);
    rect(x, y + 1, 1, h - 2, light, alpha);
    rect(x + 1, y + h - 1, w - 1, 1, dark, alpha);
    rect(x + w - 1, y, 1, h - 1, dark, alpha);
  }

  void outline(int x, int y, int w, int h, const Rgb& c, double alpha = 1.0) {
    // The rows take the corners and the columns are two pixels shorter, so each corner is painted
    // once even with partial alpha.
    rect(x, y, w, 1, c, alpha);
    rect(x, y + h - 1, w, 1, c, alpha);
    rect(x, y + 1, 1, h - 2, c, alpha);
    rect(x + w - 1, y + 1, 1, h - 2, c, alpha);
  }

  // Brushed metal: a vertical gradient with fine horizontal streaks.
  void brushed(int x0, int y0, int w, int h, const Rgb& top, const Rgb& bottom, std::uint32_t seed, double amount) {
    // Pixels are written straight into the surface's memory, so pending Cairo drawing must be
    // flushed first and the surface marked dirty afterwards. The pixels are overwritten, not
    // blended, so this has to come before anything drawn on the same area.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    Noise noise(seed);
    // One random value per column plus spare ones, because the averaging window below reaches 24
    // values past the current column: at most index w + 23, inside w + 32.
    std::vector<double> streak(static_cast<std::size_t>(w) + 32);
    for (int y = y0; y < y0 + h; ++y) {
      if (y < 0 || y >= height) continue;
      // The first row gets the top colour and the last row the bottom one: with h = 420, row 419
      // gives 419 / 419 = 1. A single row would divide by zero, hence the test.
      const Rgb base = mix(top, bottom, h > 1 ? (y - y0) / static_cast<double>(h - 1) : 0.0);
      // One offset for the whole row makes neighbouring rows differ slightly, which gives the
      // horizontal grain.
      const double row = noise.next() * 0.5;
      for (double& s : streak) s = noise.next();
      double running = 0;
      for (int i = 0; i < 24; ++i) running += streak[static_cast<std::size_t>(i)];
      for (int x = x0; x < x0 + w; ++x) {
        const std::size_t i = static_cast<std::size_t>(x - x0);
        // Slides a 24-value sum one column to the right by adding the value that enters and
        // subtracting the one that leaves. Neighbouring columns share 23 of 24 values, so the
        // brightness drifts slowly and looks like a streak.
        running += streak[i + 24 < streak.size() ? i + 24 : streak.size() - 1] - streak[i];
        // Row offset, streak and fine grain add up to at most 0.5 + 1.6 + 0.25 = 2.35 times
        // amount, in steps of 1/255. An amount of 6 therefore moves a channel by at most about 14
        // levels, and all three channels by the same value.
        const double v = (row + running / 24.0 * 1.6 + noise.next() * 0.25) * amount / 255.0;
        // This test follows the noise call, so columns outside the canvas still use up random
        // values and the visible grain does not depend on where the clipping falls.
        if (x < 0 || x >= width) continue;
        auto* pixel = reinterpret_cast<std::uint32_t*>(data + y * stride) + x;
        const auto channel = [&](double c) {
          return static_cast<std::uint32_t>(std::lround(std::clamp(c + v, 0.0, 1.0) * 255.0));
        };
        *pixel = 0xFF000000u | (channel(base.r) << 16) | (channel(base.g) << 8) | channel(base.b);
      }
    }
    cairo_surface_mark_dirty(surface);
  }

  // The choice stays in force for later calls, so it must be made before textWidth measures
  // anything, not just before the drawing.
  void font(double size, bool bold) {
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
  }

  // Width of a text with `spacing` extra pixels between letters.
  double textWidth(const std::string& text, double spacing = 0) {
    // Letters are measured one at a time, just as text draws them, so both agree on the width.
    // Spacing counts only between letters: four letters have three gaps. Each byte is treated as
    // one letter, so the strings must be plain ASCII.
    double total = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      cairo_text_extents_t e;
      cairo_text_extents(cr, text.substr(i, 1).c_str(), &e);
      total += e.x_advance + (i + 1 < text.size() ? spacing : 0);
    }
    return total;
  }

  // Text with its baseline at y; align 0 left, 1 centre, 2 right of x.
  void text(const std::string& text, double x, double y, const Rgb& c, int align = 1, double spacing = 0,
            double alpha = 1.0) {
    const double w = textWidth(text, spacing);
    // Only the starting position is rounded to a whole pixel; the advances that follow may be
    // fractional. A text 41 wide centred on 100 starts at 79.5, which rounds to 80.
    double pen = std::round(align == 1 ? x - w / 2 : (align == 2 ? x - w : x));
    color(c, alpha);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::string letter = text.substr(i, 1);
      cairo_text_extents_t e;
      cairo_text_extents(cr, letter.c_str(), &e);
      cairo_move_to(cr, pen, y);
      cairo_show_text(cr, letter.c_str());
      pen += e.x_advance + spacing;
    }
  }

  // Engraved caption: dark letters with a light edge below, as if cut into the metal.
  void engraved(const std::string& s, double x, double y, const Rgb& c, int align = 1, double spacing = 1) {
    // The dark copy lies one pixel lower and is drawn first, so the coloured letters cover all of
    // it but a thin edge beneath them. Both passes need the same alignment and spacing to stay in
    // register.
    text(s, x, y + 1, kEngraveDark, align, spacing, 0.9);
    text(s, x, y, c, align, spacing);
  }

  // A soft glow behind text: the text drawn blurred by repetition at growing offsets.
  void glowText(const std::string& s, double x, double y, const Rgb& glow, const Rgb& c, double spacing) {
    // The discs of radius 3, 2 and 1 hold 29, 13 and 5 offsets, 47 faint copies in all. Where all
    // of them overlap the glow reaches 1 - 0.965^47, about 81 percent, and it thins out to a
    // single 3.5 percent layer at the rim. The sharp text goes on last.
    for (int radius = 3; radius >= 1; --radius) {
      for (int dx = -radius; dx <= radius; ++dx) {
        for (int dy = -radius; dy <= radius; ++dy) {
          if (dx * dx + dy * dy > radius * radius) continue;
          text(s, x + dx, y + dy, glow, 1, spacing, 0.035);
        }
      }
    }
    text(s, x, y, c, 1, spacing);
  }

  void disc(double cx, double cy, double radius, const Rgb& c, double alpha = 1.0) {
    color(c, alpha);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_fill(cr);
  }

  void radialDisc(double cx, double cy, double radius, const Rgb& inner, const Rgb& outer, double innerAlpha,
                  double outerAlpha) {
    // Both gradient circles share one centre, with radii 0 and radius, so the colour runs evenly
    // from middle to rim. An outerAlpha of 0 makes a glow without a visible edge; 1 at both ends
    // makes a solid ball.
    cairo_pattern_t* pattern = cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius);
    cairo_pattern_add_color_stop_rgba(pattern, 0, inner.r, inner.g, inner.b, innerAlpha);
    cairo_pattern_add_color_stop_rgba(pattern, 1, outer.r, outer.g, outer.b, outerAlpha);
    cairo_set_source(cr, pattern);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
  }

  // Flattens the canvas for writing: see-through pixels become pure white (the transparent colour) when
  // `keyed`, else they are laid over `under`; no drawn pixel is left pure white.
  void flatten(bool keyed, const Rgb& under) {
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
      for (int x = 0; x < width; ++x) {
        const std::uint32_t p = row[x];
        const std::uint32_t a = p >> 24;
        // Only wholly untouched pixels take the transparent colour. Partly covered ones, such as
        // smoothed edges and shadows, are blended with the under colour even in keyed bitmaps,
        // because a PNG pixel here is either opaque or absent.
        if (a == 0 && keyed) {
          row[x] = 0xFFFFFFFFu;
          continue;
        }
        // Premultiplied colour plus the share of the colour beneath.
        const auto channel = [&](int shift, double beneath) {
          // Cairo stores colours already multiplied by alpha, so only the share beneath is scaled
          // here. At alpha 128 a stored 100 over a beneath of 0.2 gives 100 + 127 * 0.2 = 125.4,
          // written as 125. An opaque pixel is unchanged.
          const double c = ((p >> shift) & 0xFF) + (255 - a) * beneath;
          return static_cast<std::uint32_t>(std::lround(std::min(c, 255.0)));
        };
        std::uint32_t r = channel(16, under.r);
        std::uint32_t g = channel(8, under.g);
        std::uint32_t b = channel(0, under.b);
        // Lowering blue by one step cannot be seen, yet it keeps a drawn white pixel from being
        // taken for a transparent one.
        if (r == 255 && g == 255 && b == 255) b = 254;
        row[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
      }
    }
    cairo_surface_mark_dirty(surface);
  }

  bool write(const std::string& path) {
    // Painting onto an RGB24 surface leaves the alpha channel out of the PNG. The transparent
    // colour is therefore plain white in the file, so flatten must have run before this.
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* c = cairo_create(out);
    cairo_set_source_surface(c, surface, 0, 0);
    cairo_paint(c);
    cairo_destroy(c);
    const bool ok = cairo_surface_write_to_png(out, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(out);
    return ok;
  }

  cairo_t* context() { return cr; }
  int width;
  int height;

 private:
  cairo_surface_t* surface;
  cairo_t* cr;
};

// ---- window background (128) ----

constexpr int kColumnLeft = 272;
// Columns start at 272, 331, 390 and so on. The fields are 58 wide, which leaves one free pixel
// column between neighbours for the divider.
constexpr int kColumnStep = 59;
constexpr int kColumnWidth = 58;
constexpr int kColumns = 6;

// A sunken light well around the rectangle (left, top) - (right, bottom), drawn just outside it.
void well(Canvas& c, int left, int top, int right, int bottom) {
  // right and bottom are exclusive: a well from 19 to 116 is 97 pixels wide and fills columns 19
  // to 115. The two bevels surround it at columns 18 and 17, so neighbouring artwork must leave
  // two pixels free.
  c.vgradient(left, top, right - left, bottom - top, kWellTop, kWellBottom);
  c.rect(left, top, right - left, 1, rgb(200, 206, 216));
  c.bevel(left - 1, top - 1, right - left + 2, bottom - top + 2, kShadow, kEngraveLight);
  c.bevel(left - 2, top - 2, right - left + 4, bottom - top + 4, rgb(16, 21, 33), rgb(60, 75, 102), 0.8);
}

// A raised plate with a brushed face.
void plate(Canvas& c, int x, int y, int w, int h, std::uint32_t seed) {
  c.brushed(x, y, w, h, kPlateTop, kPlateBottom, seed, 5.0);
  c.bevel(x, y, w, h, kHighlight, kShadow);
  c.bevel(x + 1, y + 1, w - 2, h - 2, rgb(70, 86, 116), rgb(14, 19, 30), 0.7);
}

// A caption centred between two engraved rules that run to `left` and `right`.
void ruledCaption(Canvas& c, const std::string& caption, int left, int right, int baseline) {
  c.font(9, true);
  // The caption is measured after the font is set, and 7 pixels of air are added on each side. For
  // rules from 274 to 626 the centre is 450. floor and ceil push the rule ends outwards, so
  // rounding cannot eat into that gap.
  const double center = (left + right) / 2.0;
  const double half = c.textWidth(caption, 1.2) / 2 + 7;
  const int ruleY = baseline - 3;
  const int leftEnd = static_cast<int>(std::floor(center - half));
  const int rightStart = static_cast<int>(std::ceil(center + half));
  c.rect(left, ruleY, leftEnd - left, 1, kEngraveDark, 0.9);
  c.rect(left, ruleY + 1, leftEnd - left, 1, kEngraveLight, 0.55);
  c.rect(rightStart, ruleY, right - rightStart, 1, kEngraveDark, 0.9);
  c.rect(rightStart, ruleY + 1, right - rightStart, 1, kEngraveLight, 0.55);
  c.engraved(caption, center, baseline, kCaption, 1, 1.2);
}

void logo(Canvas& c, int x, int y, int w, int h) {
  // Recessed dark glass.
  c.vgradient(x, y, w, h, rgb(10, 16, 30), rgb(18, 28, 48));
  // The glow's radius is 0.55 of the width, 68.75 pixels for a width of 125, and reaches past the
  // glass. Hence the bevel and the letters are drawn after it, so that it does not tint them.
  c.radialDisc(x + w * 0.62, y + h * 0.62, w * 0.55, rgb(40, 90, 160), rgb(18, 28, 48), 0.45, 0.0);
  c.bevel(x, y, w, h, kShadow, kEngraveLight);
  c.rect(x + 1, y + 1, w - 2, 1, rgb(4, 6, 12));
  c.font(9, true);
  c.text("Z O R V E X", x + w / 2.0, y + 19, rgb(150, 170, 205), 1, 0.6);
  c.font(33, true);
  c.glowText("LUMO", x + w / 2.0, y + 54, kAccent, rgb(226, 240, 254), 2.5);
  // A thin glowing line under the name.
  c.rect(x + 18, y + 62, w - 36, 1, kAccent, 0.75);
  c.rect(x + 30, y + 63, w - 60, 1, kAccent, 0.3);
  c.font(7.5, false);
  c.text("MODULAR EFFECT", x + w / 2.0, y + 72, rgb(118, 138, 172), 1, 1.0);
}

void screws(Canvas& c, int x, int y) {
  // The bright ball sits one pixel up and to the left of the dark disc, leaving a shaded rim at
  // the lower right that fits the light from the top left.
  c.disc(x + 0.5, y + 0.5, 3.5, rgb(14, 18, 28));
  c.radialDisc(x - 0.5, y - 0.5, 3.0, rgb(150, 165, 190), rgb(60, 72, 96), 1.0, 1.0);
  // radialDisc leaves its gradient as the context's source, so the slot needs its own colour
  // before the stroke.
  c.color(rgb(20, 26, 38));
  cairo_set_line_width(c.context(), 1.0);
  cairo_move_to(c.context(), x - 2, y + 2);
  cairo_line_to(c.context(), x + 2, y - 2);
  cairo_stroke(c.context());
}

void background(Canvas& c) {
  // The metal fills the whole canvas first, since it overwrites whatever is there. The size is
  // repeated from the table's entry 128, and both must change together.
  c.brushed(0, 0, 640, 420, kPanelTop, kPanelBottom, 128, 6.0);
  c.bevel(0, 0, 640, 420, kHighlight, kShadow);
  c.bevel(1, 1, 638, 418, rgb(80, 98, 130), rgb(12, 16, 26), 0.7);

  // Header: logo and the two buttons.
  logo(c, 13, 5, 125, 76);
  c.font(8, true);
  c.engraved("MIDI", 164, 38, kCaption, 1, 1.2);
  c.engraved("SLIDERS", 234.5, 38, kCaption, 1, 1.2);
  c.font(7.5, false);
  c.text("QUENDREL AUDIO", 203, 16, rgb(118, 136, 168), 1, 1.2);
  c.rect(150, 22, 106, 1, kEngraveDark, 0.9);
  c.rect(150, 23, 106, 1, kEngraveLight, 0.5);

  // Program browser.
  plate(c, 8, 88, 262, 327, 7);
  c.font(9, true);
  c.engraved("CATEGORY", 67.5, 104, kCaption, 1, 1.2);
  c.engraved("PRESET", 188, 104, kCaption, 1, 1.2);
  well(c, 19, 110, 116, 409);
  well(c, 132, 110, 244, 406);
  // Scroll bar groove between the arrows.
  c.vgradient(249, 121, 14, 274, rgb(12, 17, 28), rgb(22, 30, 46));
  c.rect(255, 123, 2, 270, rgb(6, 9, 15));
  c.rect(257, 123, 1, 270, rgb(44, 56, 80));
  // The frame holds the groove and room for two 15-pixel arrows: 1 + 15 + 274 + 15 + 1 = 306 rows
  // from 105. The groove therefore starts at 121, and its inner width of 14 is that of the arrows.
  c.bevel(248, 105, 16, 306, kShadow, kEngraveLight);

  // Slider section.
  const int sectionLeft = 268;
  const int sectionRight = 632;
  ruledCaption(c, "MAXIMUM", sectionLeft + 6, sectionRight - 6, 11);
  ruledCaption(c, "VALUE", sectionLeft + 6, sectionRight - 6, 51);
  ruledCaption(c, "MINIMUM", sectionLeft + 6, sectionRight - 6, 269);
  ruledCaption(c, "PARAMETER DESCRIPTION", sectionLeft + 6, sectionRight - 6, 311);
  ruledCaption(c, "PRESET DESCRIPTION", sectionLeft + 6, sectionRight - 6, 370);
  for (int i = 1; i < kColumns; ++i) {
    // Engraved dividers between the slider columns.
    const int x = kColumnLeft + kColumnStep * i - 1;
    // For i = 1 this is column 330, the free pixel between the first field, 272 to 329, and the
    // second, which starts at 331.
    c.rect(x, 84, 1, 171, kEngraveDark, 0.7);
    c.rect(x + 1, 84, 1, 171, kEngraveLight, 0.35);
  }
  for (int i = 0; i < kColumns; ++i) {
    // Column number above each slider track.
    c.font(7.5, true);
    c.text(std::to_string(i + 1), kColumnLeft + kColumnStep * i + 8, 93, rgb(100, 120, 152), 1);
  }
  well(c, 276, 376, 621, 409);
  screws(c, 637 - 5, 5);
  screws(c, 5 + 1, 414);
  screws(c, 634, 414);
}

// ---- slider track (129, 130) and handle (131, 132) ----

// The slot's centre column, under the fields' centre.
constexpr int kSlotCentre = 23;
// The first and last tick rows in the track bitmap. The handle's bright line is its row 10, so a
// handle with its top at row 8 points at the first tick and one at row 144 at the last.
constexpr int kHandleFirstCentre = 18;
constexpr int kHandleLastCentre = 154;

void track(Canvas& c, bool active) {
  const Rgb tick = active ? rgb(128, 148, 182) : rgb(74, 80, 92);
  for (int k = 0; k <= 10; ++k) {
    const int y =
        kHandleFirstCentre + static_cast<int>(std::lround(k * (kHandleLastCentre - kHandleFirstCentre) / 10.0));
    // The ticks divide 136 rows into ten parts: k = 1 gives 18 + round(13.6) = 32 and k = 5 gives
    // 86. Ticks 0, 5 and 10 are the long ones.
    const int length = k % 5 == 0 ? 9 : 5;
    c.rect(kSlotCentre - 7 - length, y, length, 1, tick);
    c.rect(kSlotCentre - 7 - length, y + 1, length, 1, kEngraveDark, 0.8);
    c.rect(kSlotCentre + 7, y, length, 1, tick);
    c.rect(kSlotCentre + 7, y + 1, length, 1, kEngraveDark, 0.8);
  }
  // The slot: a dark groove with a lit core while active.
  const int left = kSlotCentre - 3;
  // The slot fills columns 20 to 26, three either side of column 23, and the bevel adds one more
  // pixel around it.
  c.rect(left, 8, 7, 158, active ? rgb(4, 7, 14) : rgb(26, 28, 33));
  c.bevel(left - 1, 7, 9, 160, kShadow, active ? rgb(92, 110, 142) : rgb(70, 74, 82));
  if (active) {
    c.vgradient(kSlotCentre - 1, 10, 3, 154, rgb(34, 92, 160), rgb(18, 48, 96));
    c.rect(kSlotCentre, 10, 1, 154, rgb(120, 190, 255), 0.45);
  } else {
    c.rect(kSlotCentre, 10, 1, 154, rgb(52, 55, 62));
  }
}

void handle(Canvas& c, bool learn) {
  // The body covers columns 5 to 41, centred on column 23 like the slot, so track and handle line
  // up when both bitmaps share a left edge. Its shadow is not see-through in the PNG: flatten
  // blends the black with the panel colour into a fixed dark tone.
  const int left = kSlotCentre - 18;
  const int w = 37;
  const int h = 21;
  // Drop shadow to the lower right.
  c.rect(left + 2, 2, w, h - 1, rgb(0, 0, 0), 0.35);
  c.vgradient(left, 0, w, h - 1, learn ? rgb(236, 214, 186) : rgb(214, 222, 236),
              learn ? rgb(140, 104, 70) : rgb(104, 116, 140));
  c.outline(left, 0, w, h - 1, rgb(12, 15, 22));
  c.bevel(left + 1, 1, w - 2, h - 3, learn ? rgb(255, 240, 222) : rgb(244, 248, 253),
          learn ? rgb(92, 62, 36) : rgb(58, 66, 84));
  // Grip lines and the indicator across the middle.
  for (int y : {4, 6, 13, 15}) {
    c.rect(left + 5, y, w - 10, 1, learn ? rgb(120, 84, 50) : rgb(92, 102, 124), 0.7);
    c.rect(left + 5, y + 1, w - 10, 1, learn ? rgb(255, 236, 210) : rgb(236, 242, 250), 0.6);
  }
  // The bright line lies on row 10, the middle of the bitmap's 21 rows, between two dark ones that
  // keep it readable on the light face.
  c.rect(left + 2, 9, w - 4, 1, rgb(10, 12, 18));
  c.rect(left + 2, 10, w - 4, 1, learn ? rgb(255, 150, 40) : kAccent);
  c.rect(left + 2, 11, w - 4, 1, rgb(10, 12, 18), 0.5);
}

// ---- text fields (133 to 140) ----

void displayField(Canvas& c, int w, int h, bool active, bool value) {
  if (active) {
    c.vgradient(0, 0, w, h, rgb(42, 59, 85), rgb(56, 75, 104));
    c.rect(2, 2, w - 4, h / 2 - 2, rgb(255, 255, 255), 0.05);
    // The value flag matters only while the field is active, so bitmaps 134 and 136 come out
    // alike.
    if (value) c.outline(2, 2, w - 4, h - 4, rgb(80, 140, 210), 0.45);
  } else {
    c.vgradient(0, 0, w, h, rgb(40, 44, 52), rgb(48, 52, 60));
  }
  c.bevel(0, 0, w, h, kShadow, active ? rgb(102, 122, 156) : rgb(76, 82, 94));
  c.bevel(1, 1, w - 2, h - 2, rgb(16, 22, 34), rgb(70, 88, 118), 0.6);
}

void nameField(Canvas& c, int w, int h, bool active) {
  if (active) {
    // The top colour stops just short of pure white, so the field stays opaque without help from
    // flatten.
    c.vgradient(0, 0, w, h, rgb(250, 251, 253), rgb(230, 234, 240));
  } else {
    c.vgradient(0, 0, w, h, rgb(76, 82, 94), rgb(62, 68, 80));
  }
  c.bevel(0, 0, w, h, kShadow, active ? rgb(102, 122, 156) : rgb(76, 82, 94));
  c.bevel(1, 1, w - 2, h - 2, active ? rgb(170, 178, 192) : rgb(44, 48, 56),
          active ? rgb(246, 248, 252) : rgb(88, 94, 106));
}

// ---- buttons (141 to 145) ----

// A raised (or pressed) button face of one frame.
void buttonFace(Canvas& c, int x, int y, int w, int h, bool pressed, const Rgb& tint) {
  // This dark fill stays visible as a one-pixel border, because the face drawn over it is inset by
  // one on each side.
  c.rect(x, y, w, h, rgb(8, 11, 18));
  // The tint is mixed in, not added, so even black changes the face: at 0.15 a red of 104 drops to
  // 88.4. Pressed faces also run from dark to light, the reverse of raised ones, which makes them
  // look sunken.
  const Rgb top = pressed ? mix(rgb(46, 58, 82), tint, 0.25) : mix(rgb(104, 120, 150), tint, 0.15);
  const Rgb bottom = pressed ? mix(rgb(66, 80, 108), tint, 0.25) : mix(rgb(50, 62, 88), tint, 0.15);
  c.vgradient(x + 1, y + 1, w - 2, h - 2, top, bottom);
  if (pressed) {
    c.bevel(x + 1, y + 1, w - 2, h - 2, rgb(20, 26, 40), rgb(96, 112, 142));
  } else {
    c.bevel(x + 1, y + 1, w - 2, h - 2, rgb(168, 184, 210), rgb(26, 32, 46));
    c.rect(x + 2, y + 2, w - 4, (h - 4) / 2, rgb(255, 255, 255), 0.06);
  }
}

void lamp(Canvas& c, double cx, double cy, bool lit) {
  // The halo is drawn first because its radius of 9 is twice that of the lamp body, which must
  // cover its middle.
  if (lit) c.radialDisc(cx, cy, 9, rgb(255, 90, 40), rgb(255, 60, 20), 0.55, 0.0);
  c.disc(cx, cy, 4.5, rgb(10, 10, 14));
  if (lit) {
    c.radialDisc(cx - 0.8, cy - 0.8, 3.8, rgb(255, 236, 200), rgb(255, 70, 20), 1.0, 1.0);
  } else {
    c.radialDisc(cx - 0.8, cy - 0.8, 3.8, rgb(120, 50, 44), rgb(50, 16, 14), 1.0, 1.0);
  }
}

void learnButton(Canvas& c) {
  // Three frames of 40 rows are stacked in one 120-row bitmap: idle, lit, and lit while pressed.
  // Their order is part of the format, since whoever shows the bitmap picks a frame by its offset.
  for (int frame = 0; frame < 3; ++frame) {
    const int y = frame * 40;
    const bool pressed = frame == 2;
    const bool lit = frame != 0;
    buttonFace(c, 0, y, 46, 40, pressed, lit ? rgb(255, 120, 60) : rgb(0, 0, 0));
    // Lamp and lettering move down one pixel with the pressed face, so they appear to travel with
    // it.
    const int shift = pressed ? 1 : 0;
    lamp(c, 23, y + 13 + shift, lit);
    c.font(8, true);
    c.text("LEARN", 23, y + 32 + shift, rgb(6, 9, 16), 1, 0.6, 0.6);
    c.text("LEARN", 23, y + 31 + shift, lit ? rgb(255, 214, 190) : rgb(214, 226, 244), 1, 0.6);
  }
}

void dice(Canvas& c, double x, double y, const Rgb& face, const Rgb& dot) {
  // The shadow is offset by one pixel and covered by the face, so only its right and bottom edges
  // remain visible.
  c.rect(x + 1, y + 1, 11, 11, rgb(0, 0, 0), 0.4);
  c.rect(x, y, 11, 11, face);
  c.outline(static_cast<int>(x), static_cast<int>(y), 11, 11, rgb(20, 26, 40));
  for (auto [dx, dy] : {std::pair{3, 3}, {8, 3}, {5.5, 5.5}, {3, 8}, {8, 8}}) c.disc(x + dx, y + dy, 1.1, dot);
}

// The upper arrow points right and the lower one left. Each shaft ends one pixel inside its head,
// so no gap shows between them. Stroke and fill both clear the path, so each part starts afresh,
// and the one colour set here serves all four.
void swapArrows(Canvas& c, double x, double y, const Rgb& colour) {
  cairo_t* cr = c.context();
  c.color(colour);
  cairo_set_line_width(cr, 1.5);
  cairo_move_to(cr, x, y + 3);
  cairo_line_to(cr, x + 10, y + 3);
  cairo_stroke(cr);
  cairo_move_to(cr, x + 13, y + 3);
  cairo_line_to(cr, x + 9, y);
  cairo_line_to(cr, x + 9, y + 6);
  cairo_fill(cr);
  cairo_move_to(cr, x + 13, y + 9);
  cairo_line_to(cr, x + 3, y + 9);
  cairo_stroke(cr);
  cairo_move_to(cr, x, y + 9);
  cairo_line_to(cr, x + 4, y + 6);
  cairo_line_to(cr, x + 4, y + 12);
  cairo_fill(cr);
}

void randomButton(Canvas& c) {
  for (int frame = 0; frame < 3; ++frame) {
    const int y = frame * 40;
    // Both frames after the first are pressed faces, the second with dice and the third with swap
    // arrows, so swapping has no raised frame of its own.
    const bool pressed = frame != 0;
    const bool swap = frame == 2;
    buttonFace(c, 0, y, 61, 40, pressed, swap ? rgb(255, 170, 60) : rgb(60, 140, 255));
    const int shift = pressed ? 1 : 0;
    if (swap) {
      swapArrows(c, 24, y + 7 + shift, rgb(255, 204, 140));
    } else {
      dice(c, 19, y + 6 + shift, rgb(236, 240, 248), rgb(24, 30, 46));
      dice(c, 31, y + 9 + shift, rgb(200, 214, 236), rgb(24, 30, 46));
    }
    c.font(8, true);
    const std::string label = swap ? "SWAP" : "RANDOM";
    // The dark copy one pixel lower is drawn first and gives the letters a shadow. 30.5 is the
    // middle of the 61-pixel width.
    c.text(label, 30.5, y + 32 + shift, rgb(6, 9, 16), 1, 0.6, 0.6);
    c.text(label, 30.5, y + 31 + shift, swap ? rgb(255, 222, 180) : rgb(214, 226, 244), 1, 0.6);
  }
}

void arrow(Canvas& c, bool up) {
  // Two frames of 15 rows, raised and then pressed, fill the 30 rows given in the table.
  for (int frame = 0; frame < 2; ++frame) {
    const int y = frame * 15;
    const bool pressed = frame == 1;
    buttonFace(c, 0, y, 14, 15, pressed, rgb(60, 140, 255));
    const double cx = 7;
    // The middle of a 15-row frame is 7.5, and pressing moves it down by one. All corners of the
    // triangle are placed from this point, so the sign moves as a whole.
    const double cy = y + 7.5 + (pressed ? 1 : 0);
    cairo_t* cr = c.context();
    c.color(pressed ? rgb(160, 210, 255) : rgb(220, 230, 246));
    if (up) {
      cairo_move_to(cr, cx - 3.5, cy + 2);
      cairo_line_to(cr, cx + 3.5, cy + 2);
      cairo_line_to(cr, cx, cy - 2.5);
    } else {
      cairo_move_to(cr, cx - 3.5, cy - 2);
      cairo_line_to(cr, cx + 3.5, cy - 2);
      cairo_line_to(cr, cx, cy + 2.5);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
  }
}

void thumb(Canvas& c) {
  // The scroll bar is 14 pixels wide; the thumb's last two columns are never seen.
  c.vgradient(0, 0, 14, 16, rgb(196, 208, 228), rgb(102, 116, 142));
  // Only 14 of the 16 columns are drawn. The other two stay empty, and since the bitmap is keyed,
  // flatten turns them into the transparent colour.
  c.outline(0, 0, 14, 16, rgb(8, 11, 18));
  c.bevel(1, 1, 12, 14, rgb(240, 245, 252), rgb(50, 58, 76));
  for (int y : {5, 7, 9}) {
    c.rect(3, y, 8, 1, rgb(70, 80, 102));
    c.rect(3, y + 1, 8, 1, rgb(232, 238, 248));
  }
}

// ---- about panel (146) ----

void about(Canvas& c) {
  // These repeat the size in the table's entry 146; the frame and the centred lines depend on
  // them, so change both together.
  const int w = 270;
  const int h = 198;
  c.brushed(0, 0, w, h, rgb(30, 42, 66), rgb(14, 20, 34), 146, 5.0);
  // The glow lies behind the name and fades to nothing at its rim. It follows the brushed fill,
  // which would erase it, and precedes the frame, which it would otherwise tint.
  c.radialDisc(w / 2.0, 64, 120, rgb(50, 110, 190), rgb(20, 30, 50), 0.35, 0.0);
  c.outline(0, 0, w, h, rgb(4, 6, 12));
  c.bevel(1, 1, w - 2, h - 2, kHighlight, kShadow);
  c.bevel(2, 2, w - 4, h - 4, rgb(70, 86, 116), rgb(14, 19, 30), 0.7);
  c.font(10, true);
  c.text("Z O R V E X", w / 2.0, 36, rgb(160, 180, 214), 1, 0.8);
  c.font(44, true);
  c.glowText("LUMO", w / 2.0, 82, kAccent, rgb(230, 242, 254), 3.0);
  c.rect(50, 92, w - 100, 1, kAccent, 0.8);
  c.rect(70, 93, w - 140, 1, kAccent, 0.3);
  c.font(11, false);
  c.text("Zorvex Lumo", w / 2.0, 116, rgb(214, 226, 244), 1);
  c.font(10, false);
  c.text(std::string("Version ") + LUMO_VERSION, w / 2.0, 131, rgb(168, 186, 214), 1);
  c.text("Quendrel Audio, Inc.", w / 2.0, 146, rgb(168, 186, 214), 1);
  c.rect(24, 162, w - 48, 1, kEngraveDark, 0.9);
  c.rect(24, 163, w - 48, 1, kEngraveLight, 0.5);
  c.font(8, false);
  c.text("click to close", w / 2.0, 180, rgb(110, 128, 160), 1, 0.8);
}

// One row of the table in main. For buttons with several frames the height is that of all frames
// together, and draw must stay within the given size, since Cairo cuts off what lies outside.
struct Bitmap {
  int id;
  int width;
  int height;
  // See-through around the artwork: the handles and tracks.
  bool keyed;
  std::function<void(Canvas&)> draw;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lumo-make-bitmaps OUTPUT_FOLDER\n");
    return 1;
  }
  // The tone 40 percent down the panel gradient, about (38, 50, 74), stands for the background
  // behind soft edges. The real panel is a little lighter above that point and darker below.
  const Rgb under = mix(kPanelTop, kPanelBottom, 0.4);
  const std::vector<Bitmap> bitmaps = {
      {128, 640, 420, false, background},
      {129, 52, 175, true, [](Canvas& c) { track(c, true); }},
      {130, 52, 175, true, [](Canvas& c) { track(c, false); }},
      {131, 52, 21, true, [](Canvas& c) { handle(c, false); }},
      {132, 52, 21, true, [](Canvas& c) { handle(c, true); }},
      {133, 58, 26, false, [](Canvas& c) { displayField(c, 58, 26, true, true); }},
      {134, 58, 26, false, [](Canvas& c) { displayField(c, 58, 26, false, true); }},
      {135, 58, 26, false, [](Canvas& c) { displayField(c, 58, 26, true, false); }},
      {136, 58, 26, false, [](Canvas& c) { displayField(c, 58, 26, false, false); }},
      {137, 58, 24, false, [](Canvas& c) { displayField(c, 58, 24, true, false); }},
      {138, 58, 24, false, [](Canvas& c) { displayField(c, 58, 24, false, false); }},
      {139, 58, 40, false, [](Canvas& c) { nameField(c, 58, 40, true); }},
      {140, 58, 40, false, [](Canvas& c) { nameField(c, 58, 40, false); }},
      {141, 46, 120, false, learnButton},
      {142, 61, 120, false, randomButton},
      {143, 14, 30, false, [](Canvas& c) { arrow(c, true); }},
      {144, 14, 30, false, [](Canvas& c) { arrow(c, false); }},
      {145, 16, 16, true, thumb},
      {146, 270, 198, false, about},
  };
  const std::string folder = argv[1];
  for (const Bitmap& bitmap : bitmaps) {
    // A new canvas starts fully transparent, so whatever draw leaves untouched reaches flatten
    // with alpha 0.
    Canvas canvas(bitmap.width, bitmap.height);
    bitmap.draw(canvas);
    canvas.flatten(bitmap.keyed, under);
    const std::string path = folder + "/bitmap_" + std::to_string(bitmap.id) + ".png";
    // The first failure ends the run with status 1, and files already written stay in place. The
    // folder is not created here, so it must exist beforehand.
    if (!canvas.write(path)) {
      std::fprintf(stderr, "lumo-make-bitmaps: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
