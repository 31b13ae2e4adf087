// The descriptors the LV2 entry points hand out.
#pragma once

#include <lv2/core/lv2.h>

namespace lumo::lv2 {

const LV2_Descriptor* pluginDescriptor();

}  // namespace lumo::lv2
