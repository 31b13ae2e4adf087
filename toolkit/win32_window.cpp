// The Win32 window backend: a child window of the host's window, and the system's message box.
#include <windows.h>
#include <windowsx.h>

#include <cstdint>

#include "toolkit/frame.h"
#include "toolkit/gui_editor.h"
#include "toolkit/platform_window.h"
#include "toolkit/win32_backend.h"

namespace vst {
namespace {

// Tracking loops poll the pointer at about this interval.
constexpr DWORD kPauseMs = 8;
// Idle redraw for hosts that call the editor's idle rarely or never.
constexpr UINT_PTR kIdleTimer = 1;
constexpr UINT kIdleIntervalMs = 30;
constexpr wchar_t kClassName[] = L"ZorvexLumoToolkitWindow";

int modifierButtons() {
  int buttons = 0;
  if (GetKeyState(VK_SHIFT) < 0) buttons |= kShift;
  if (GetKeyState(VK_CONTROL) < 0) buttons |= kControl;
  if (GetKeyState(VK_MENU) < 0) buttons |= kAlt;
  return buttons;
}

// The MK_ bits of a mouse message, as CButton bits.
int buttonsFromMessage(WPARAM keys) {
  int buttons = modifierButtons() & kAlt;
  if (keys & MK_LBUTTON) buttons |= kLButton;
  if (keys & MK_MBUTTON) buttons |= kMButton;
  if (keys & MK_RBUTTON) buttons |= kRButton;
  if (keys & MK_SHIFT) buttons |= kShift;
  if (keys & MK_CONTROL) buttons |= kControl;
  return buttons;
}

// The buttons held now, where the user's hands are (the asynchronous state is of the physical buttons).
int liveButtons() {
  const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
  int buttons = modifierButtons();
  if (GetAsyncKeyState(swapped ? VK_RBUTTON : VK_LBUTTON) < 0) buttons |= kLButton;
  if (GetAsyncKeyState(VK_MBUTTON) < 0) buttons |= kMButton;
  if (GetAsyncKeyState(swapped ? VK_LBUTTON : VK_RBUTTON) < 0) buttons |= kRButton;
  return buttons;
}

CPoint pointFromMessage(LPARAM position) {
  return CPoint(GET_X_LPARAM(position), GET_Y_LPARAM(position));
}

unsigned char virtualKey(WPARAM key, LPARAM flags) {
  switch (key) {
    case VK_BACK:
      return VKEY_BACK;
    case VK_TAB:
      return VKEY_TAB;
    case VK_CLEAR:
      return VKEY_CLEAR;
    case VK_RETURN:
      // The keypad's Enter is the extended Return.
      return (flags & (1 << 24)) ? VKEY_ENTER : VKEY_RETURN;
    case VK_PAUSE:
      return VKEY_PAUSE;
    case VK_ESCAPE:
      return VKEY_ESCAPE;
    case VK_END:
      return VKEY_END;
    case VK_HOME:
      return VKEY_HOME;
    case VK_LEFT:
      return VKEY_LEFT;
    case VK_UP:
      return VKEY_UP;
    case VK_RIGHT:
      return VKEY_RIGHT;
    case VK_DOWN:
      return VKEY_DOWN;
    case VK_PRIOR:
      return VKEY_PAGEUP;
    case VK_NEXT:
      return VKEY_PAGEDOWN;
    case VK_INSERT:
      return VKEY_INSERT;
    case VK_DELETE:
      return VKEY_DELETE;
    default:
      return 0;
  }
}

unsigned char keyModifiers() {
  const int buttons = modifierButtons();
  unsigned char modifier = 0;
  if (buttons & kShift) modifier |= MODIFIER_SHIFT;
  if (buttons & kControl) modifier |= MODIFIER_CONTROL;
  if (buttons & kAlt) modifier |= MODIFIER_ALTERNATE;
  return modifier;
}

HMODULE thisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&thisModule), &module);
  return module;
}

class Win32Window : public PlatformWindow {
 public:
  ~Win32Window() override {
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    // The class names our window procedure: gone with the last window, before the module may be unloaded.
    if (--windowCount == 0) UnregisterClassW(kClassName, thisModule());
  }

  static std::unique_ptr<PlatformWindow> create(HWND parent, int width, int height) {
    if (windowCount == 0 && !registerClass()) return nullptr;
    std::unique_ptr<Win32Window> window(new Win32Window);
    HWND created = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width, height,
                                   parent, nullptr, thisModule(), window.get());
    if (!created) return nullptr;
    SetTimer(created, kIdleTimer, kIdleIntervalMs, nullptr);
    return window;
  }

  bool isOpen() const override { return hwnd != nullptr; }

  void present(const PixelRows& backBuffer, const CRect& area) override {
    if (!hwnd || area.isEmpty()) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(backBuffer.stride);
    info.bmiHeader.biHeight = -backBuffer.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(hwnd);
    // The whole buffer, clipped to the area: row offsets of top-down bitmaps are read differently by each call.
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(backBuffer.width), static_cast<DWORD>(backBuffer.height), 0, 0, 0,
                      static_cast<UINT>(backBuffer.height), backBuffer.data, &info, DIB_RGB_COLORS);
    ReleaseDC(hwnd, dc);
  }

  // The host's message loop calls the window procedure.
  void dispatchEvents() override {}

  PointerState pointer() override { return current; }

  PointerState nextPointer() override {
    MSG message;
    bool sampled = false;
    // Runs of motion shrink to their last sample; a release ends the run; a press stays queued.
    while (hwnd && PeekMessageW(&message, hwnd, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE)) {
      const bool release =
          message.message == WM_LBUTTONUP || message.message == WM_MBUTTONUP || message.message == WM_RBUTTONUP;
      if (message.message != WM_MOUSEMOVE && !release) break;
      PeekMessageW(&message, hwnd, message.message, message.message, PM_REMOVE);
      current = PointerState{pointFromMessage(message.lParam), buttonsFromMessage(message.wParam)};
      sampled = true;
      if (release) {
        releaseCaptureWhenUp();
        break;
      }
    }
    if (sampled) return current;
    POINT where{};
    if (hwnd && GetCursorPos(&where) && ScreenToClient(hwnd, &where)) {
      current = PointerState{CPoint(where.x, where.y), liveButtons()};
    } else {
      current.buttons = 0;
    }
    return current;
  }

  void pause() override {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, kPauseMs, QS_MOUSE | QS_PAINT);
    MSG message;
    while (hwnd && PeekMessageW(&message, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&message);
  }

  int doubleClickTime() const override { return static_cast<int>(GetDoubleClickTime()); }

  void beginTextInput() override {
    if (!hwnd) return;
    previousFocus = SetFocus(hwnd);
    textInput = true;
  }

  void endTextInput() override {
    textInput = false;
    if (hwnd && GetFocus() == hwnd && previousFocus && IsWindow(previousFocus)) SetFocus(previousFocus);
    previousFocus = nullptr;
  }

 private:
  Win32Window() { ++windowCount; }

  static bool registerClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = &Win32Window::procedure;
    windowClass.hInstance = thisModule();
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kClassName;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      self->hwnd = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && self->frame && self->handle(message, wParam, lParam)) return 0;
    if (self && message == WM_NCDESTROY) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      self->hwnd = nullptr;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  // True when the message was taken.
  bool handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        frame->onExpose(CRect(paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right, paint.rcPaint.bottom));
        return true;
      }
      case WM_ERASEBKGND:
        return true;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_MBUTTONDOWN:
      case WM_MBUTTONDBLCLK:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONDBLCLK:
        SetCapture(hwnd);
        current = PointerState{pointFromMessage(lParam), buttonsFromMessage(wParam)};
        input([&] { frame->onMouseDown(current.where, static_cast<unsigned long>(GetMessageTime())); });
        return true;
      case WM_LBUTTONUP:
      case WM_MBUTTONUP:
      case WM_RBUTTONUP:
        current = PointerState{pointFromMessage(lParam), buttonsFromMessage(wParam)};
        releaseCaptureWhenUp();
        return true;
      case WM_KEYDOWN:
      case WM_KEYUP: {
        VstKeyCode key{};
        key.virt = virtualKey(wParam, lParam);
        key.modifier = keyModifiers();
        // With Control the character message carries a control code; the letter is taken from the key instead.
        if (!key.virt && (key.modifier & MODIFIER_CONTROL) && wParam >= 'A' && wParam <= 'Z') {
          key.character = static_cast<int>('a' + (wParam - 'A'));
        }
        if (!key.virt && !key.character) return false;
        bool taken = false;
        input([&] { taken = message == WM_KEYDOWN ? frame->onKeyDown(key) : frame->onKeyUp(key); });
        return taken;
      }
      case WM_CHAR: {
        if (wParam < 0x20 || wParam == 0x7F || wParam > 0xFF) return false;
        VstKeyCode key{};
        key.character = static_cast<int>(wParam);
        key.virt = wParam == ' ' ? VKEY_SPACE : 0;
        key.modifier = keyModifiers();
        bool taken = false;
        input([&] { taken = frame->onKeyDown(key); });
        return taken;
      }
      case WM_KILLFOCUS:
        if (textInput) input([&] { frame->onFocusLost(); });
        return false;
      case WM_TIMER:
        if (wParam != kIdleTimer || busy) return false;
        if (AEffGUIEditor* editor = frame->getEditor()) {
          editor->idle();
        } else {
          frame->idle();
        }
        return true;
      default:
        return false;
    }
  }

  // The idle timer waits while input is handled: a modal loop inside a handler (a message box) dispatches it.
  template <typename Handler>
  void input(const Handler& handler) {
    const bool outer = !busy;
    busy = true;
    handler();
    if (outer) busy = false;
  }

  void releaseCaptureWhenUp() {
    if ((current.buttons & (kLButton | kMButton | kRButton)) == 0 && GetCapture() == hwnd) ReleaseCapture();
  }

  static inline int windowCount = 0;
  HWND hwnd = nullptr;
  PointerState current;
  bool textInput = false;
  bool busy = false;
  HWND previousFocus = nullptr;
};

}  // namespace

std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, int width, int height) {
  const auto window = static_cast<HWND>(parent);
  if (!window || !IsWindow(window) || width <= 0 || height <= 0) return nullptr;
  return Win32Window::create(window, width, height);
}

bool showSystemMessageBox(void* parent, const char* text, const char* caption) {
  const auto window = static_cast<HWND>(parent);
  if (!window || !IsWindow(window)) return false;
  MessageBoxW(GetAncestor(window, GA_ROOT), latin1ToWide(text).c_str(), latin1ToWide(caption).c_str(),
              MB_OK | MB_ICONINFORMATION);
  return true;
}

}  // namespace vst
