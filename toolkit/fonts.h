// Font faces and text encoding for the drawing contexts (toolkit internal).
#pragma once

#include <cairo.h>

#include <string>

namespace vst {

// The face of the toolkit's standard family (Arial, matched by fontconfig) for a combination of bold and italic;
// owned by the cache, never null.
cairo_font_face_t* standardFontFace(int face);

// Toolkit texts are Latin-1 bytes; cairo takes UTF-8.
std::string latin1ToUtf8(const char* text);

// Settings shared by every context so that text looks and measures the same in the window and in tests.
void applyTextOptions(cairo_t* cr);

}  // namespace vst
