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

// An image surface over the pixels (no copy), to paint them on a window's surface; the caller destroys it.
cairo_surface_t* wrapPixels(const PixelRows& pixels);

}  // namespace vst
