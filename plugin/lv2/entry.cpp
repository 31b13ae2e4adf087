// The LV2 bundle's library: its only exported symbols are the LV2 entry points of the plug-in and of its window.
// Both live in one library because the window works on the plug-in instance's own objects.
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include "formats/lv2/lv2_descriptor.h"
#include "formats/lv2/lv2_window.h"

extern "C" {

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? lumo::lv2::pluginDescriptor() : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? lumo::lv2::windowDescriptor() : nullptr;
}
}
