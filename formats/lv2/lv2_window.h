// The LV2 UI: the plug-in's own window (MachineEditor), opened on the DSP instance's core (instance access) inside
// the host's parent window. Its slider moves reach the host as control changes, and the host's control changes
// reach it through port events.
#pragma once

#include <lv2/ui/ui.h>

namespace lumo::lv2 {

const LV2UI_Descriptor* windowDescriptor();

}  // namespace lumo::lv2
