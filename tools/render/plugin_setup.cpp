/*
 * Checks the requested program and parameters against the counts the loaded plug-in reports, then
 * passes them to the session. Program names are looked up after the preset has loaded, so they are
 * the names the session gives at that point.
 */
#include "tools/render/plugin_setup.h"

#include "tools/render/command_text.h"
#include "tools/render/parameter_units.h"
#include "tools/render/preset_file.h"
#include "tools/render/render_error.h"

namespace lumo::render {
namespace {

vst::Int32 resolveProgram(EffectSession& session, const std::string& wanted) {
  const vst::Int32 count = session.effect().numPrograms;
  vst::Int32 number = 0;
  // Text that parses as a number is not tried as a name, so a program called "7" is reached by its
  // index.
  if (parseWhole(wanted, number)) {
    if (number < 0 || number >= count) {
      failUsage("program " + wanted + " out of range (the plug-in has " + std::to_string(count) + " programs)");
    }
    return number;
  }
  std::optional<vst::Int32> loose;
  for (vst::Int32 i = 0; i < count; ++i) {
    const std::string name = session.programName(i);
    if (name == wanted) return i;
    // The first loose match is kept while the search goes on for an exact one: with "Hall" at 2
    // and "hall" at 5, "hall" gives 5 and "HALL" gives 2.
    if (!loose && lowerCase(name) == lowerCase(wanted)) loose = i;
  }
  if (!loose) failUsage("unknown program name '" + wanted + "' (see --list)");
  return *loose;
}

void applyParameter(EffectSession& session, const ParameterSetting& setting) {
  const vst::Int32 count = session.effect().numParams;
  if (setting.index >= count) {
    failUsage("parameter index " + std::to_string(setting.index) + " out of range (the plug-in has " +
              std::to_string(count) + " parameters)");
  }
  if (setting.inUnits) {
    setParameterInUnits(session, setting.index, setting.value);
  } else {
    session.setParameter(setting.index, static_cast<float>(setting.value));
  }
}

}  // namespace

void applySetup(EffectSession& session, const PluginSetup& setup) {
  if (setup.preset) loadPreset(session, *setup.preset);
  if (setup.program) session.setProgram(resolveProgram(session, *setup.program));
  for (const ParameterSetting& setting : setup.parameters) applyParameter(session, setting);
}

}  // namespace lumo::render
