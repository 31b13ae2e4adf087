// lumo-win32-window-host: opens a VST 2 plug-in's window in a window of its own at the top-left of the screen on
// Windows (Wine in the tests). Given a file, it lets the window draw for a moment and writes what it shows there as a
// binary PPM; else it runs until the window is closed. Exit codes: 0 done, 1 the plug-in or its window failed, 2 a bad
// command line.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vst/vst2_abi.h"

namespace {

constexpr char kUsage[] =
    "usage: lumo-win32-window-host PLUGIN.dll [SCREENSHOT.ppm [--automate INDEX=VALUE]]\n"
    "Opens the plug-in's window at the top-left of the screen. With SCREENSHOT.ppm it lets the window draw for a\n"
    "moment, writes what it shows to that file and ends; without, it runs until the window is closed.\n"
    "--automate: once the window is open, sets parameter INDEX to VALUE (0 to 1) and, as a host that leaves the\n"
    "window to itself, makes no more idle calls.\n";
// Host idle calls (and message loop turns) are this far apart.
constexpr DWORD kIdleIntervalMs = 10;
// Idle calls before the window is read for a screenshot.
constexpr int kIdleTurnsBeforeScreenshot = 30;

vst::IntPtr hostCallback(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

vst::IntPtr dispatch(vst::AEffect* effect, vst::Int32 opcode, vst::IntPtr value = 0, void* ptr = nullptr) {
  return effect->dispatcher(effect, opcode, 0, value, ptr, 0.0f);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "lumo-win32-window-host: %s\n", message.c_str());
  return 1;
}

void pumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// The window's pixels as GDI reads them from its device context: rows of 0x00RRGGBB, top row first.
std::vector<std::uint32_t> capture(HWND window, int width, int height) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC source = GetDC(window);
  HDC memory = CreateCompatibleDC(source);
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    GdiFlush();
    std::memcpy(pixels.data(), bits, pixels.size() * sizeof(std::uint32_t));
    SelectObject(memory, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(window, source);
  return pixels;
}

bool writePpm(const std::string& path, const std::vector<std::uint32_t>& pixels, int width, int height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = pixels[static_cast<std::size_t>(y) * width + x];
      row[static_cast<std::size_t>(x) * 3] = static_cast<unsigned char>(pixel >> 16);
      row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<unsigned char>(pixel >> 8);
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<unsigned char>(pixel);
    }
    std::fwrite(row.data(), 1, row.size(), file);
  }
  return std::fclose(file) == 0;
}

// Without a frame, so that the plug-in's window starts at the top-left of the screen and of its X window under Wine.
HWND createHostWindow(int width, int height) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"LumoWindowHost";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowW(L"LumoWindowHost", L"lumo-win32-window-host", WS_POPUP | WS_CLIPCHILDREN, 0, 0, width,
                              height, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (window) ShowWindow(window, SW_SHOWNORMAL);
  return window;
}

// One turn of a host's loop: pending messages, then the editor's idle call unless the host leaves it out.
void idleTurn(vst::AEffect* effect, bool idleCall) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, kIdleIntervalMs, QS_ALLINPUT);
  pumpMessages();
  if (idleCall) dispatch(effect, vst::effEditIdle);
}

struct Automation {
  int index = -1;
  float value = 0.0f;
};

// INDEX=VALUE, VALUE within 0 .. 1.
bool parseAutomation(const char* text, Automation& automation) {
  char rest = 0;
  return std::sscanf(text, "%d=%f%c", &automation.index, &automation.value, &rest) == 2 && automation.index >= 0 &&
         automation.value >= 0.0f && automation.value <= 1.0f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Automation automation;
  const bool automated = argc == 5 && std::strcmp(argv[3], "--automate") == 0;
  if ((argc != 2 && argc != 3 && !automated) || (automated && !parseAutomation(argv[4], automation))) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string pluginPath = argv[1];
  const std::string screenshotPath = argc >= 3 ? argv[2] : "";

  HMODULE library = LoadLibraryA(pluginPath.c_str());
  if (!library) return fail("cannot load " + pluginPath + " (error " + std::to_string(GetLastError()) + ")");
  auto entry = reinterpret_cast<vst::EntryProc>(reinterpret_cast<void*>(GetProcAddress(library, "VSTPluginMain")));
  if (!entry) entry = reinterpret_cast<vst::EntryProc>(reinterpret_cast<void*>(GetProcAddress(library, "main")));
  if (!entry) return fail(pluginPath + " exports neither VSTPluginMain nor main");
  vst::AEffect* effect = entry(hostCallback);
  if (!effect || effect->magic != vst::kEffectMagic) return fail(pluginPath + " gave no plug-in");
  dispatch(effect, vst::effOpen);

  int status = 0;
  vst::ERect* rect = nullptr;
  if (!(effect->flags & vst::effFlagsHasEditor) || !dispatch(effect, vst::effEditGetRect, 0, &rect) || !rect) {
    status = fail("the plug-in has no window");
  } else {
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    HWND host = createHostWindow(width, height);
    if (!host || !dispatch(effect, vst::effEditOpen, 0, host)) {
      status = fail("the plug-in did not open its window");
    } else {
      HWND child = GetWindow(host, GW_CHILD);
      if (!child) {
        status = fail("the plug-in made no child window");
      } else if (screenshotPath.empty()) {
        while (IsWindow(host)) idleTurn(effect, true);
      } else {
        idleTurn(effect, true);
        if (automated) effect->setParameter(effect, automation.index, automation.value);
        for (int turn = 0; turn < kIdleTurnsBeforeScreenshot; ++turn) idleTurn(effect, !automated);
        if (!writePpm(screenshotPath, capture(child, width, height), width, height)) {
          status = fail("cannot write " + screenshotPath);
        }
      }
      dispatch(effect, vst::effEditClose);
    }
    if (host && IsWindow(host)) DestroyWindow(host);
  }
  dispatch(effect, vst::effClose);
  FreeLibrary(library);
  return status;
}
