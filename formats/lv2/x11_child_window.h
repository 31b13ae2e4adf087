// The one Xlib call of the LV2 window, apart from the toolkit's own: Xlib's macros stay out of the other files.
#pragma once

namespace lumo::lv2 {

// The newest child of X window `parent` (the window just created in it), or 0 when it has none.
unsigned long newestChildWindow(unsigned long parent);

}  // namespace lumo::lv2
