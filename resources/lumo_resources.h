// The window's bitmaps 128 to 146 (PNG, embedded at build time).
#pragma once

namespace lumo {

// Registers every bitmap with the toolkit's resource provider, so that vst::CBitmap(id) finds it. Call once
// before the first bitmap is loaded; calling again does no harm.
void registerBitmapResources();

}  // namespace lumo
