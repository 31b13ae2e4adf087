/*
 * Passes each entry of the generated bitmap table to the toolkit as id, data address and size.
 */
#include "resources/lumo_resources.h"

#include "resources/embedded_bitmaps.h"
#include "toolkit/resources.h"

namespace lumo {

void registerBitmapResources() {
  for (std::size_t i = 0; i < kEmbeddedBitmapCount; ++i) {
    vst::registerResource(kEmbeddedBitmaps[i].id, kEmbeddedBitmaps[i].data, kEmbeddedBitmaps[i].size);
  }
}

}  // namespace lumo
