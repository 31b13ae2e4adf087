// The X11 window backend: a child window of the host's window. Xlib stays inside this file and the X11 message box.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <poll.h>

#include <cstdint>
#include <cstdlib>

#include "toolkit/cairo_backend.h"
#include "toolkit/frame.h"
#include "toolkit/platform_window.h"
#include "toolkit/x11_error_trap.h"
#include "toolkit/x11_keys.h"

namespace vst {
namespace {

constexpr int kDefaultDoubleClickTime = 400;
// Tracking loops poll the pointer at about this interval.
constexpr int kPauseMs = 8;

int buttonsFromState(unsigned int state) {
  int buttons = 0;
  if (state & Button1Mask) buttons |= kLButton;
  if (state & Button2Mask) buttons |= kMButton;
  if (state & Button3Mask) buttons |= kRButton;
  if (state & ShiftMask) buttons |= kShift;
  if (state & ControlMask) buttons |= kControl;
  if (state & Mod1Mask) buttons |= kAlt;
  return buttons;
}

// Gives 0 for other buttons, such as the wheel, which X reports as buttons 4 and 5; the callers
// use that to pass them over.
int buttonBit(unsigned int button) {
  switch (button) {
    case Button1:
      return kLButton;
    case Button2:
      return kMButton;
    case Button3:
      return kRButton;
    default:
      return 0;
  }
}

// The X resource older toolkits share for the double-click time.
int readDoubleClickTime(Display* display) {
  // The string belongs to Xlib and must not be freed. A setting that does not start with a number
  // becomes 0 through atoi.
  const char* setting = XGetDefault(display, "lumo", "multiClickTime");
  return setting ? std::atoi(setting) : kDefaultDoubleClickTime;
}

// Predicate for XCheckIfEvent, which runs it over the queue while Xlib is busy, so it must not
// call Xlib itself. The last argument carries the address of the window id. Events it refuses,
// such as exposures, stay queued for dispatchEvents and pause.
Bool isPointerSample(Display*, XEvent* event, XPointer window) {
  const Window target = *reinterpret_cast<Window*>(window);
  return (event->type == MotionNotify && event->xmotion.window == target) ||
         (event->type == ButtonRelease && event->xbutton.window == target && buttonBit(event->xbutton.button) != 0);
}

class X11Window : public PlatformWindow {
 public:
  X11Window(Display* display, Window window, Visual* visual, int width, int height)
      : display(display),
        window(window),
        surface(cairo_xlib_surface_create(display, window, visual, width, height)),
        clickTime(readDoubleClickTime(display)) {}

  // The order matters: ending text input still needs the window, the surface goes before the
  // window it draws on, and the inner scope ends the trap while its display is still open. A
  // window already destroyed by the host is not destroyed again.
  ~X11Window() override {
    if (textInput) endTextInput();
    cairo_surface_destroy(surface);
    if (open) {
      X11ErrorTrap trap(display);
      XDestroyWindow(display, window);
    }
    XCloseDisplay(display);
  }

  bool isOpen() const override { return open; }

  void present(const PixelRows& backBuffer, const CRect& area) override {
    if (!open || area.isEmpty()) return;
    X11ErrorTrap trap(display);
    presentPixels(surface, backBuffer, area);
    // Drawing requests are answered late, so failed() waits for the server here. An error is taken
    // to mean that the window is gone, and later calls then do nothing.
    if (trap.failed()) open = false;
  }

  void dispatchEvents() override {
    while (open && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      handle(event);
    }
  }

  PointerState pointer() override { return current; }

  // Gives a tracking loop its next sample without blocking: first from queued motion and releases,
  // else by asking the server. Other events keep their place in the queue, so no frame callback
  // runs from here.
  PointerState nextPointer() override {
    XEvent event;
    if (XCheckIfEvent(display, &event, isPointerSample, reinterpret_cast<XPointer>(&window))) {
      // Runs of motion shrink to their last sample; a release is never skipped.
      XEvent later;
      while (event.type == MotionNotify &&
             XCheckIfEvent(display, &later, isPointerSample, reinterpret_cast<XPointer>(&window))) {
        if (later.type != MotionNotify) {
          // The release goes back to the head of the queue and becomes the next call's sample;
          // this call still reports the last motion before it.
          XPutBackEvent(display, &later);
          break;
        }
        event = later;
      }
      if (event.type == MotionNotify) {
        current = PointerState{CPoint(event.xmotion.x, event.xmotion.y), buttonsFromState(event.xmotion.state)};
      } else {
        // X reports the button state from just before the event, so a release still contains its
        // own button. Releasing the left button alone gives kLButton & ~kLButton = 0. A press, in
        // handle, has to add its button for the same reason.
        current = PointerState{CPoint(event.xbutton.x, event.xbutton.y),
                               buttonsFromState(event.xbutton.state) & ~buttonBit(event.xbutton.button)};
      }
      return current;
    }
    // Nothing queued: the live state.
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned int mask = 0;
    X11ErrorTrap trap(display);
    const bool queried = open && XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask);
    if (queried && !trap.failed()) {
      current = PointerState{CPoint(x, y), buttonsFromState(mask)};
    } else {
      // With no answer the buttons count as released, so that a loop waiting for the release can
      // end even when the window has gone. The last position is kept.
      current.buttons = 0;
    }
    return current;
  }

  void pause() override {
    // XPending also sends buffered requests, and it sees events Xlib has already read, which poll
    // on the socket would miss. The wait ends early when the server sends something.
    if (XPending(display) == 0) {
      pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
      poll(&descriptor, 1, kPauseMs);
    }
    // Exposures are handled even inside a tracking loop, so the window keeps repainting during a
    // drag; input stays queued for nextPointer.
    XEvent event;
    while (open && XCheckTypedWindowEvent(display, window, Expose, &event)) handle(event);
  }

  int doubleClickTime() const override { return clickTime; }

  // Adds key events to the mask and takes the keyboard focus, remembering the window that had it
  // for endTextInput.
  void beginTextInput() override {
    if (!open) return;
    X11ErrorTrap trap(display);
    XSelectInput(display, window, kEventMask | KeyPressMask | KeyReleaseMask);
    int revert = 0;
    XGetInputFocus(display, &previousFocus, &revert);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    textInput = true;
  }

  void endTextInput() override {
    // Cleared before the focus moves, so that the FocusOut this causes is not reported as a lost
    // focus.
    textInput = false;
    if (!open) return;
    X11ErrorTrap trap(display);
    XSelectInput(display, window, kEventMask);
    // The focus is handed back when it is still ours; if the user has moved it elsewhere, it stays
    // there. The remembered window may be gone by now, which the trap absorbs.
    if (focusedWindow() == window) {
      XSetInputFocus(display, previousFocus == None ? PointerRoot : previousFocus, RevertToParent, CurrentTime);
    }
  }

  // Public because createPlatformWindow selects the same events. StructureNotifyMask brings the
  // DestroyNotify that clears open; motion is reported while a button is held.
  static constexpr long kEventMask =
      ExposureMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask | StructureNotifyMask | FocusChangeMask;

 private:
  void handle(XEvent& event) {
    switch (event.type) {
      case Expose:
        frame->onExpose(CRect(event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                              event.xexpose.y + event.xexpose.height));
        break;
      case ButtonPress:
        if (buttonBit(event.xbutton.button) == 0) break;
        current = PointerState{CPoint(event.xbutton.x, event.xbutton.y),
                               buttonsFromState(event.xbutton.state) | buttonBit(event.xbutton.button)};
        frame->onMouseDown(current.where, event.xbutton.time);
        break;
      case KeyPress:
      case KeyRelease: {
        char text[8];
        KeySym keysym = NoSymbol;
        XLookupString(&event.xkey, text, sizeof(text), &keysym, nullptr);
        const VstKeyCode key = translateX11Key(keysym, event.xkey.state);
        if (event.type == KeyPress) {
          frame->onKeyDown(key);
        } else {
          frame->onKeyUp(key);
        }
        break;
      }
      case FocusOut:
        // Focus events also come and go with pointer focus and grabs; what counts is where the keyboard is now.
        if (textInput && focusedWindow() != window) frame->onFocusLost();
        break;
      case DestroyNotify:
        if (event.xdestroywindow.window == window) open = false;
        break;
      default:
        break;
    }
  }

  Window focusedWindow() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
  }

  Display* display;
  Window window;
  cairo_surface_t* surface;
  int clickTime;
  // Once false it stays false; the methods that use the window check it first.
  bool open = true;
  bool textInput = false;
  Window previousFocus = None;
  PointerState current;
};

}  // namespace

// The connection opened here passes to the X11Window, which closes it; on failure it is closed
// here and null is returned.
std::unique_ptr<PlatformWindow> createPlatformWindow(void* parentWindow, int width, int height) {
  const auto parent = static_cast<Window>(reinterpret_cast<std::uintptr_t>(parentWindow));
  if (parent == None || width <= 0 || height <= 0) return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  XWindowAttributes attributes;
  Window window = None;
  {
    X11ErrorTrap trap(display);
    if (XGetWindowAttributes(display, parent, &attributes) && !trap.failed()) {
      window = XCreateSimpleWindow(display, parent, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                   0, BlackPixelOfScreen(attributes.screen), BlackPixelOfScreen(attributes.screen));
      XSelectInput(display, window, X11Window::kEventMask);
      XMapWindow(display, window);
    }
    // Creation is answered late, so the errors are checked once more after all requests. The
    // attributes are read below when this check and the one above have passed.
    if (trap.failed()) window = None;
  }
  if (window == None) {
    XCloseDisplay(display);
    return nullptr;
  }
  return std::make_unique<X11Window>(display, window, attributes.visual, width, height);
}

}  // namespace vst
