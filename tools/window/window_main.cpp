// lumo-window: opens a VST 2 plug-in's window in a top-level X11 window, idles it about 30 times a second and
// forwards keys; optionally writes a screenshot and ends.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/window/host_window.h"
#include "tools/window/window_options.h"
#include "vst/plugin_loader.h"

namespace lumo::window {
namespace {

// The process's exit status; the usage text lists the same numbers, so the two have to change
// together.
enum ExitCode {
  kDone = 0,
  kBadCommandLine = 1,
  kPluginNotLoaded = 2,
  kNoEditor = 3,
  kNoDisplay = 4,
  kEditorRefused = 5,
  kScreenshotFailed = 6,
};

constexpr int kIdleIntervalMs = 33;
constexpr vst::Int32 kHostVstVersion = 2400;
constexpr const char* kHostVendor = "Zorvex";
constexpr const char* kHostProduct = "lumo-window";
constexpr float kSampleRate = 44100.0f;
constexpr vst::Int32 kBlockSize = 512;

// The one window the callback resizes when the plug-in asks.
HostWindow* hostWindow = nullptr;
// A signal handler may portably write this type; run() reads it before each pass of its loop.
volatile std::sig_atomic_t stopRequested = 0;

void copyText(void* ptr, const char* text) {
  if (!ptr) return;
  std::strncpy(static_cast<char*>(ptr), text, vst::kMaxHostText - 1);
  // strncpy adds no terminator when the text fills the space, so the last byte is set by hand. The
  // buffer must hold kMaxHostText bytes, as strncpy pads short texts with zeros.
  static_cast<char*>(ptr)[vst::kMaxHostText - 1] = '\0';
}

// Answers the plug-in's requests, with 0 for an opcode it does not handle. A plug-in may call it
// while it is still being created, before there is a window.
vst::IntPtr hostCallback(vst::AEffect*, vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr, float) {
  switch (opcode) {
    case vst::audioMasterVersion:
      return kHostVstVersion;
    case vst::audioMasterGetVendorString:
      copyText(ptr, kHostVendor);
      return 1;
    case vst::audioMasterGetProductString:
      copyText(ptr, kHostProduct);
      return 1;
    case vst::audioMasterGetVendorVersion:
      return LUMO_HOST_VERSION;
    case vst::audioMasterGetSampleRate:
      return static_cast<vst::IntPtr>(kSampleRate);
    case vst::audioMasterGetBlockSize:
      return kBlockSize;
    // In VST 2, level 1 means the user interface thread.
    case vst::audioMasterGetCurrentProcessLevel:
      return 1;
    case vst::audioMasterAutomate:
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
    case vst::audioMasterWantMidi:
      return 1;
    case vst::audioMasterSizeWindow:
      // The width comes in index and the height in value. Before the window exists, or after the
      // editor has closed, the request is declined.
      if (!hostWindow || index <= 0 || value <= 0) return 0;
      hostWindow->resize(index, static_cast<int>(value));
      return 1;
    case vst::audioMasterCanDo:
      return ptr && std::strcmp(static_cast<const char*>(ptr), "sizeWindow") == 0 ? 1 : 0;
    default:
      return 0;
  }
}

// Takes the size from the differences of the edges, so left 10 and right 650 give a width of 640.
// With no rectangle, the caller's values stay as they were.
bool editorRect(const vst::HostedEffect& effect, int& width, int& height) {
  vst::ERect* rect = nullptr;
  if (!effect.dispatch(vst::effEditGetRect, 0, 0, &rect) || !rect) return false;
  width = rect->right - rect->left;
  height = rect->bottom - rect->top;
  return width > 0 && height > 0;
}

// Locals are destroyed in reverse order: the window goes first, then the effect, and the library
// that holds the plug-in's code last. Returns after effMainsChanged was switched on switch it off
// again.
int run(const Options& options) {
  std::string error;
  const auto library = vst::PluginLibrary::open(options.plugin, error);
  if (!library) {
    std::fprintf(stderr, "lumo-window: %s\n", error.c_str());
    return kPluginNotLoaded;
  }
  const auto effect = vst::HostedEffect::create(*library, hostCallback, error);
  if (!effect) {
    std::fprintf(stderr, "lumo-window: %s\n", error.c_str());
    return kPluginNotLoaded;
  }
  if (!(effect->effect()->flags & vst::effFlagsHasEditor)) {
    std::fprintf(stderr, "lumo-window: plug-in has no editor\n");
    return kNoEditor;
  }
  // Sample rate and block size are set while the plug-in is still suspended, before
  // effMainsChanged turns it on.
  effect->dispatch(vst::effSetSampleRate, 0, 0, nullptr, kSampleRate);
  effect->dispatch(vst::effSetBlockSize, 0, kBlockSize);
  effect->dispatch(vst::effMainsChanged, 0, 1);

  int width = 640;
  int height = 420;
  const bool sized = editorRect(*effect, width, height);
  std::string title = effect->text(vst::effGetEffectName);
  if (title.empty()) title = options.plugin;
  auto window = HostWindow::open(width, height, title);
  if (!window) {
    std::fprintf(stderr, "lumo-window: cannot open the X display (is DISPLAY set?)\n");
    effect->dispatch(vst::effMainsChanged, 0, 0);
    return kNoDisplay;
  }
  // Set before effEditOpen, because the plug-in may ask for a new size from within that call.
  hostWindow = window.get();
  if (!effect->dispatch(vst::effEditOpen, 0, 0, window->parentPointer())) {
    std::fprintf(stderr, "lumo-window: the plug-in refused to open its editor\n");
    hostWindow = nullptr;
    effect->dispatch(vst::effMainsChanged, 0, 0);
    return kEditorRefused;
  }
  // Some plug-ins know their size only once the window is open.
  int openWidth = width;
  int openHeight = height;
  // If no size was known before opening, the window is resized even when the numbers match, since
  // the first ones were only the defaults.
  if (editorRect(*effect, openWidth, openHeight) && (!sized || openWidth != width || openHeight != height)) {
    window->resize(openWidth, openHeight);
  }

  const HostWindow::Handlers handlers{[&effect](const vst::VstKeyCode& key, bool down) {
    // The VST key events carry the character as index, the virtual key as value and the modifiers
    // as the float argument.
    effect->dispatch(down ? vst::effEditKeyDown : vst::effEditKeyUp, key.character, key.virt, nullptr,
                     static_cast<float>(key.modifier));
  }};
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point nextIdle = start;
  int result = kDone;
  // A signal also interrupts the poll in wait(), so a stop request is noticed without waiting for
  // the timeout.
  while (!stopRequested && window->dispatchEvents(handlers)) {
    const Clock::time_point now = Clock::now();
    if (now >= nextIdle) {
      effect->dispatch(vst::effEditIdle);
      // Counted from now and not from the missed deadline, so a slow pass is not followed by a
      // burst of idle calls.
      nextIdle = now + std::chrono::milliseconds(kIdleIntervalMs);
    }
    // A negative afterMs sets no time limit. With no screenshot wanted, reaching the limit just
    // ends the loop.
    if (options.afterMs >= 0 && now - start >= std::chrono::milliseconds(options.afterMs)) {
      if (!options.screenshot.empty()) {
        // One more idle call gives the plug-in a chance to draw pending changes before the
        // capture.
        effect->dispatch(vst::effEditIdle);
        if (!window->writeScreenshot(options.screenshot)) {
          std::fprintf(stderr, "lumo-window: cannot write the screenshot %s\n", options.screenshot.c_str());
          result = kScreenshotFailed;
        }
      }
      break;
    }
    // Sleeps at most until the next idle call, so the time limit above is also checked about every
    // 33 ms. A remainder under 1 ms becomes 0, and the loop goes round again at once.
    window->wait(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(nextIdle - now).count()));
  }
  // The editor closes while its parent window still exists; the pointer is cleared next, so a
  // later resize request gets 0.
  effect->dispatch(vst::effEditClose);
  hostWindow = nullptr;
  effect->dispatch(vst::effMainsChanged, 0, 0);
  return result;
}

void requestStop(int) {
  // Only the flag is set here, as few calls are allowed in a signal handler; run() does the
  // closing.
  stopRequested = 1;
}

}  // namespace
}  // namespace lumo::window

int main(int argc, char** argv) {
  using namespace lumo::window;
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, LUMO_BUILT_PLUGIN, options, error)) {
    std::fprintf(stderr, "lumo-window: %s\n\n%s", error.c_str(), usage(LUMO_BUILT_PLUGIN).c_str());
    return kBadCommandLine;
  }
  if (options.help) {
    std::fputs(usage(LUMO_BUILT_PLUGIN).c_str(), stdout);
    return kDone;
  }
  // Installed before the plug-in is loaded, so a signal during loading is remembered and ends the
  // loop at its first test.
  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);
  return run(options);
}
