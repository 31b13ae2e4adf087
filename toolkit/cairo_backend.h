// What the cairo backend's files share (toolkit internal): font faces, text encoding, canvas pixels as a surface.
#pragma once

#include <cairo.h>

#include <string>

#include "toolkit/canvas.h"

namespace vst {

// The face of the toolkit's standard family (Arial, matched by fontconfig) for a combination of bold and italic;
// owned by the cache, never null.
cairo_font_face_t* standardFontFace(int face);

// Toolkit texts are Latin-1 bytes; cairo takes UTF-8.
std::string latin1ToUtf8(const char* text);

// Settings shared by every context so that text looks and measures the same in the window and in tests.
void applyTextOptions(cairo_t* cr);

// Paints the pixels onto a window's surface, within the area, and flushes it.
void presentPixels(cairo_surface_t* target, const PixelRows& pixels, const CRect& area);

}  // namespace vst
