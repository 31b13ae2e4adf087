// Parameters set in their own units: the host value (0..1) whose display reads the wanted number.
#pragma once

#include "tools/render/effect_session.h"

namespace lumo::render {

// Searches the parameter's range for the host value whose displayed number is nearest `wanted` (the middle of the
// span of values that all display it) and leaves the parameter there. Throws a usage error when the display is
// not a number or `wanted` lies outside the displayed range.
float setParameterInUnits(EffectSession& session, vst::Int32 index, double wanted);

}  // namespace lumo::render
