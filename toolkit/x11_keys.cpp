/*
 * Looks a keysym up twice, once for its character and once for its virtual key, then adds the
 * modifier bits. Space fills both fields, a letter only the character, an arrow only the virtual
 * key, and a key in neither table, such as F1, leaves both at 0.
 */
#include "toolkit/x11_keys.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace vst {
namespace {

unsigned char virtualKey(unsigned long keysym) {
  switch (keysym) {
    case XK_BackSpace:
      return VKEY_BACK;
    case XK_Tab:
    // Shift+Tab usually arrives as this keysym.
    case XK_ISO_Left_Tab:
      return VKEY_TAB;
    case XK_Clear:
      return VKEY_CLEAR;
    case XK_Return:
      return VKEY_RETURN;
    case XK_Pause:
      return VKEY_PAUSE;
    case XK_Escape:
      return VKEY_ESCAPE;
    case XK_space:
      return VKEY_SPACE;
    case XK_End:
    case XK_KP_End:
      return VKEY_END;
    case XK_Home:
    case XK_KP_Home:
      return VKEY_HOME;
    case XK_Left:
    case XK_KP_Left:
      return VKEY_LEFT;
    case XK_Up:
    case XK_KP_Up:
      return VKEY_UP;
    case XK_Right:
    case XK_KP_Right:
      return VKEY_RIGHT;
    case XK_Down:
    case XK_KP_Down:
      return VKEY_DOWN;
    case XK_Page_Up:
    case XK_KP_Page_Up:
      return VKEY_PAGEUP;
    case XK_Page_Down:
    case XK_KP_Page_Down:
      return VKEY_PAGEDOWN;
    case XK_KP_Enter:
      return VKEY_ENTER;
    case XK_Insert:
    case XK_KP_Insert:
      return VKEY_INSERT;
    case XK_Delete:
    case XK_KP_Delete:
      return VKEY_DELETE;
    default:
      return 0;
  }
}

int character(unsigned long keysym) {
  // Latin-1 keysyms equal their character codes; 0x7F to 0x9F are control codes and are left out.
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return static_cast<int>(keysym);
  // Keypad 7 gives '7' here with Num Lock on; with it off the key sends XK_KP_Home, which only
  // virtualKey knows.
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<int>('0' + (keysym - XK_KP_0));
  switch (keysym) {
    case XK_KP_Decimal:
      return '.';
    case XK_KP_Add:
      return '+';
    case XK_KP_Subtract:
      return '-';
    case XK_KP_Multiply:
      return '*';
    case XK_KP_Divide:
      return '/';
    default:
      return 0;
  }
}

}  // namespace

VstKeyCode translateX11Key(unsigned long keysym, unsigned int state) {
  // Zeroed, because the modifier bits are only OR-ed in.
  VstKeyCode key{};
  key.character = character(keysym);
  key.virt = virtualKey(keysym);
  if (state & ShiftMask) key.modifier |= MODIFIER_SHIFT;
  if (state & ControlMask) key.modifier |= MODIFIER_CONTROL;
  if (state & Mod1Mask) key.modifier |= MODIFIER_ALTERNATE;
  if (state & Mod4Mask) key.modifier |= MODIFIER_COMMAND;
  return key;
}

}  // namespace vst
