/*
 * Supplies the font faces, text encoding and rendering options used when cairo measures and draws
 * text. Each mix of bold and italic is looked up through fontconfig on first request, then kept in
 * a cache shared by all canvases until the program ends.
 */
#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <array>

#include "toolkit/cairo_backend.h"
#include "toolkit/draw_context.h"

namespace vst {
namespace {

// Holds one reference per loaded face and drops it on destruction; callers only borrow the
// pointer.
class FontCache {
 public:
  ~FontCache() {
    for (cairo_font_face_t* face : faces) {
      if (face) cairo_font_face_destroy(face);
    }
  }

  cairo_font_face_t* face(int bits) {
    // Other style bits are masked off, so they share a face. The two kept bits together must stay
    // below 4, the number of slots.
    cairo_font_face_t*& slot = faces[static_cast<std::size_t>(bits & (kBoldFace | kItalicFace))];
    if (!slot) slot = load(bits);
    return slot;
  }

 private:
  static cairo_font_face_t* load(int bits) {
    const bool bold = (bits & kBoldFace) != 0;
    const bool italic = (bits & kItalicFace) != 0;
    FcPattern* pattern = FcPatternCreate();
    // Arial first; fontconfig's metric aliases put Liberation Sans in its place.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Arial"));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Liberation Sans"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions must come before FcFontMatch, which expects a completed pattern.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) {
      // Cairo's built-in font selection stands in, so the slot is still filled when nothing
      // matches.
      return cairo_toy_font_face_create("sans-serif", italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                        bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    return face;
  }

  std::array<cairo_font_face_t*, 4> faces{};
};

}  // namespace

cairo_font_face_t* standardFontFace(int face) {
  static FontCache cache;
  return cache.face(face);
}

std::string latin1ToUtf8(const char* text) {
  std::string result;
  if (!text) return result;
  // Read as unsigned, since bytes from 0x80 up could be negative as char and pass the ASCII test.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p < 0x80) {
      result += static_cast<char>(*p);
    } else {
      // Two bytes carry the upper 2 and lower 6 bits: 0xE9 becomes 0xC3 0xA9.
      result += static_cast<char>(0xC0 | (*p >> 6));
      result += static_cast<char>(0x80 | (*p & 0x3F));
    }
  }
  return result;
}

void applyTextOptions(cairo_t* cr) {
  cairo_font_options_t* options = cairo_font_options_create();
  // Grey smoothing doesn't depend on the screen's subpixel order.
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

}  // namespace vst
