/*
 * Implements the library loader with the Windows API: open converts the path to UTF-16, loads the
 * library with error boxes held back for this thread, and turns a failure code into readable text.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstring>

#include "vst/dynamic_library.h"

namespace vst::dynamic_library {
namespace {

// Paths arrive as UTF-8; the wide-character call takes any name the file system allows.
std::wstring widened(const std::string& text) {
  // The first call only measures and the second fills the string. The explicit size leaves the
  // terminating zero out of the count, and an empty path gives an empty string.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string systemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
  // The system allocated the buffer and stored its address in `text`, so it is released here,
  // after the copy. On failure it is still null, which LocalFree accepts.
  LocalFree(text);
  // System messages usually end in a line break, which would split the caller's error line.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

}  // namespace

void* open(const std::string& path, std::string& reason) {
  // A library that cannot load reports it here instead of in a dialog box.
  DWORD previousMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  HMODULE module = LoadLibraryW(widened(path).c_str());
  // Read before the error mode is restored, as that call could replace the code.
  const DWORD error = GetLastError();
  SetThreadErrorMode(previousMode, nullptr);
  if (!module) reason = systemMessage(error);
  return module;
}

void* find(void* handle, const char* name) {
  FARPROC procedure = GetProcAddress(static_cast<HMODULE>(handle), name);
  void* address;
  static_assert(sizeof(address) == sizeof(procedure));
  // Copies the bits of the function pointer into a data pointer; a missing symbol stays null.
  std::memcpy(&address, &procedure, sizeof(address));
  return address;
}

void close(void* handle) {
  FreeLibrary(static_cast<HMODULE>(handle));
}

}  // namespace vst::dynamic_library
