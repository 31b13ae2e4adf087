/*
 * Implements the library loader with dlopen, dlsym and dlclose.
 */
#include <dlfcn.h>

#include "vst/dynamic_library.h"

namespace vst::dynamic_library {

void* open(const std::string& path, std::string& reason) {
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // the library's symbols out of later lookups by other libraries.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* text = dlerror();
    reason = text ? text : "unknown error";
  }
  return handle;
}

void* find(void* handle, const char* name) {
  return dlsym(handle, name);
}

void close(void* handle) {
  dlclose(handle);
}

}  // namespace vst::dynamic_library
