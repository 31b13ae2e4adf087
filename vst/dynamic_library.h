// The platform's loader of shared libraries, as the plug-in loader needs it: dlopen on Linux, LoadLibrary on Windows
// (dynamic_library_posix.cpp or dynamic_library_windows.cpp, whichever the build picks).
#pragma once

#include <string>

namespace vst::dynamic_library {

// The library's handle, or null with the system's reason in `reason`.
void* open(const std::string& path, std::string& reason);
// The address of an exported symbol, or null.
void* find(void* handle, const char* name);
void close(void* handle);

}  // namespace vst::dynamic_library
