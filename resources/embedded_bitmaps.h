// The PNG files of resources/bitmaps as compiled-in bytes (the table is generated at build time).
#pragma once

#include <cstddef>

namespace lumo {

struct EmbeddedBitmap {
  int id;
  const unsigned char* data;
  std::size_t size;
};

extern const EmbeddedBitmap kEmbeddedBitmaps[];
extern const std::size_t kEmbeddedBitmapCount;

}  // namespace lumo
