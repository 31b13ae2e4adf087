// Where bitmaps come from: a registry of resource id to PNG bytes, filled by whoever embeds the artwork.
#pragma once

#include <cstddef>

namespace vst {

struct ResourceBytes {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

// The bytes must stay valid for as long as bitmaps may be loaded; a later registration of an id replaces it.
void registerResource(int id, const unsigned char* data, std::size_t size);

// Empty when nothing is registered under the id.
ResourceBytes findResource(int id);

}  // namespace vst
