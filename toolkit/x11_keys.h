// X11 key events as VST 2 key codes, for the toolkit's window and for hosts that forward keys to a plug-in.
// Takes the event's keysym and modifier state as plain numbers so that no X11 header is needed here.
#pragma once

#include "vst/vst2_abi.h"

namespace vst {

// character: the Latin-1 character of a printable key (0 for the others); virt: the VKEY_ code (0 for
// printable keys other than space); modifier: MODIFIER_ bits.
VstKeyCode translateX11Key(unsigned long keysym, unsigned int state);

}  // namespace vst
