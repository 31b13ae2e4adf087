// The state every render starts from, applied to a plug-in instance in this order: a preset file, a program, then
// parameters one by one. A batch applies it to the instance of each file, as a render of that file alone does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/render/effect_session.h"

namespace lumo::render {

struct ParameterSetting {
  vst::Int32 index = 0;
  double value = 0.0;
  bool inUnits = false;  // value in the parameter's own units, as its display shows them
};

struct PluginSetup {
  std::optional<std::string> preset;
  std::optional<std::string> program;  // a number or a name
  std::vector<ParameterSetting> parameters;
};

// Throws a usage error for a program or parameter the plug-in does not have, a runtime error for a preset it
// refuses.
void applySetup(EffectSession& session, const PluginSetup& setup);

}  // namespace lumo::render
