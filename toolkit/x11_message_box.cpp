// The X11 message box: a dialog of our own, drawn with the toolkit's drawing context.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/cairo_backend.h"
#include "toolkit/draw_context.h"
#include "toolkit/platform_window.h"
#include "toolkit/x11_error_trap.h"

namespace vst {
namespace {

constexpr int kPadding = 16;
constexpr int kTextWidth = 380;
constexpr int kLineHeight = 18;
constexpr CRect kButtonSize(0, 0, 80, 26);

// Breaks the text at spaces into lines no wider than kTextWidth.
std::vector<std::string> wrap(CDrawContext& context, const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  // After the last word, end is the text's length and start becomes one more, which ends the loop.
  // An empty text yields one empty word and so no line at all.
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    const std::string candidate = line.empty() ? word : line + " " + word;
    // The first test keeps a word that is itself wider than kTextWidth from pushing an empty line
    // before it; such a word stays unbroken on a line of its own.
    if (!line.empty() && context.getStringWidth(candidate.c_str()) > kTextWidth) {
      lines.push_back(line);
      line = word;
    } else {
      line = candidate;
    }
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The top-level window (a child of the root) that holds `window`.
Window topLevelOf(Display* display, Window window) {
  // Climbs one parent per turn until the parent is the root, or is None because window is the root
  // itself. A failed query gives None, which the caller takes as no owner.
  for (;;) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
    // Xlib allocates the child list although it is not used here, so it has to be freed on each
    // turn.
    if (children) XFree(children);
    if (parent == root || parent == None) return window;
    window = parent;
  }
}

// Redraws the whole dialog into a fresh off-screen image and then copies it to target in one go.
// Nothing is kept between calls; the button's look follows from pressed alone.
void paint(cairo_surface_t* target, int width, int height, const std::vector<std::string>& lines, const CRect& button,
           bool pressed) {
  const std::unique_ptr<Canvas> image = createCanvas(width, height);
  {
    CDrawContext context(nullptr, *image);
    context.setFillColor(CColor{236, 236, 236, 255});
    context.fillRect(CRect(0, 0, width, height));
    context.setFont(kNormalFont);
    context.setFontColor(kBlackCColor);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int top = kPadding + static_cast<int>(i) * kLineHeight;
      context.drawString(lines[i].c_str(), CRect(kPadding, top, width - kPadding, top + kLineHeight), false, kLeftText);
    }
    context.setFillColor(pressed ? CColor{200, 200, 200, 255} : CColor{250, 250, 250, 255});
    context.fillRect(button);
    context.setFrameColor(CColor{120, 120, 120, 255});
    context.drawRect(button);
    context.drawString("OK", button, false, kCenterText);
  }
  presentPixels(target, image->pixels(), CRect(0, 0, width, height));
}

}  // namespace

// Opens its own display connection and blocks in its own event loop until the box is dismissed.
// False means that nothing was shown, for want of a parent or a display.
bool showSystemMessageBox(void* parentWindow, const char* text, const char* caption) {
  const auto parent = static_cast<Window>(reinterpret_cast<std::uintptr_t>(parentWindow));
  if (parent == None) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;

  std::vector<std::string> lines;
  {
    // A one-pixel canvas is enough to measure text; the font must be the one paint uses, or the
    // line breaks would not fit.
    const std::unique_ptr<Canvas> measure = createCanvas(1, 1);
    CDrawContext context(nullptr, *measure);
    context.setFont(kNormalFont);
    lines = wrap(context, text);
  }

  const int width = kTextWidth + 2 * kPadding;
  // Two lines give 16 + 36 + 16 + 26 + 16 = 110; the button then lies at x = (412 - 80) / 2 = 166
  // and y = 110 - 16 - 26 = 68.
  const int height =
      kPadding + static_cast<int>(lines.size()) * kLineHeight + kPadding + kButtonSize.height() + kPadding;
  CRect button = kButtonSize;
  button.moveTo((width - button.width()) / 2, height - kPadding - button.height());

  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 1,
                                            BlackPixel(display, screen), WhitePixel(display, screen));
  {
    // The parent was created over another connection and may vanish at any moment. After an error
    // in the search, the box opens without an owner and is not centred.
    X11ErrorTrap trap(display);
    const Window owner = topLevelOf(display, parent);
    if (owner != None && !trap.failed()) {
      XSetTransientForHint(display, window, owner);
      XWindowAttributes attributes;
      Window child = None;
      int x = 0;
      int y = 0;
      if (XGetWindowAttributes(display, owner, &attributes) &&
          XTranslateCoordinates(display, owner, RootWindow(display, screen), 0, 0, &x, &y, &child)) {
        XMoveWindow(display, window, x + (attributes.width - width) / 2, y + (attributes.height - height) / 2);
      }
    }
  }
  XStoreName(display, window, caption);
  XSizeHints hints{};
  // Equal minimum and maximum sizes ask the window manager for a fixed size, since the layout
  // above is computed once.
  hints.flags = PMinSize | PMaxSize;
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  XSetWMNormalHints(display, window, &hints);
  // With this protocol set, closing the window arrives as a ClientMessage instead of the window
  // manager cutting the connection.
  Atom closeAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &closeAtom, 1);
  XSelectInput(display, window, ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask);
  XMapRaised(display, window);

  cairo_surface_t* surface = cairo_xlib_surface_create(display, window, DefaultVisual(display, screen), width, height);
  bool pressed = false;
  bool done = false;
  while (!done) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case Expose:
        // Exposures come in series; count is 0 on the last, and one full repaint covers them all.
        if (event.xexpose.count == 0) paint(surface, width, height, lines, button, pressed);
        break;
      case ButtonPress:
        pressed = button.isInside(CPoint(event.xbutton.x, event.xbutton.y));
        paint(surface, width, height, lines, button, pressed);
        break;
      case ButtonRelease:
        // A click counts when both press and release lie on the button, so dragging off it before
        // the release cancels.
        done = pressed && button.isInside(CPoint(event.xbutton.x, event.xbutton.y));
        pressed = false;
        paint(surface, width, height, lines, button, pressed);
        break;
      case KeyPress: {
        const KeySym key = XLookupKeysym(&event.xkey, 0);
        done = key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space;
        break;
      }
      case ClientMessage:
        done = static_cast<Atom>(event.xclient.data.l[0]) == closeAtom;
        break;
      default:
        break;
    }
  }
  cairo_surface_destroy(surface);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return true;
}

}  // namespace vst
