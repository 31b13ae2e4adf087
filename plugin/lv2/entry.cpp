// The LV2 bundle's library: its only exported symbol is the LV2 entry point.
#include <lv2/core/lv2.h>

#include "formats/lv2/lv2_descriptor.h"

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? lumo::lv2::pluginDescriptor() : nullptr;
}
