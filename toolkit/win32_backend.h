// What the Win32 backend's files share (toolkit internal).
#pragma once

#include <string>

namespace vst {

// Toolkit texts are Latin-1 bytes, whose code points are the first 256 of UTF-16.
inline std::wstring latin1ToWide(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (const char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return wide;
}

}  // namespace vst
