/*
 * Writes a RoutingModel out as one string, from the program's name, latency and tail through the
 * running modules, each followed by its own sends, to the mix, the modules that are off, the loops
 * and the sliders. Phrases such as those of sendText and outputText also appear in the SVG
 * diagram, so rewording them changes both.
 */
#include "tools/diagram/routing_text.h"

#include "tools/diagram/routing_labels.h"

namespace lumo::diagram {
std::string describeRouting(const RoutingModel& model) {
  std::string text = "program \"" + model.name + "\" at " + std::to_string(model.sampleRate) + " Hz\n";
  if (!model.description.empty()) text += "  " + model.description + "\n";
  text += "latency " + latencyText(model) + ", tail " + tailText(model) + "\n";
  if (model.modules.empty()) text += "no module runs: the output is silent\n";
  for (const ModuleView& module : model.modules) {
    text += "module " + std::to_string(module.index) + ": " + sourceText(module);
    if (module.input != HostInput::None) text += " (host input " + hostInputText(module.input) + ")";
    text += " -> " + processorText(module);
    if (const std::string line = lineText(module, model.sampleRate); !line.empty()) text += ", " + line;
    if (const std::string scale = inputScaleText(module); !scale.empty()) text += "; " + scale;
    const std::string output = outputText(module);
    text += output.empty() ? "; no output" : "; output " + output;
    if (!module.rightEvaluated) text += "; " + std::string(kLeftChannelOnly);
    text += "\n";
    // Goes through all sends for each module, so a send is listed under its sender whatever the
    // order in the model.
    for (const SendView& send : model.sends) {
      if (send.from != module.index) continue;
      text += "  slot " + std::to_string(send.slot) + ": " + sendText(send) + " to module " + std::to_string(send.to);
      if (send.inLoop) text += " (loop)";
      // Ignored sends are listed here with their reason, while the diagram leaves them out.
      if (send.effect != SendEffect::Working)
        text += " (" + std::string(send.effect == SendEffect::NotRead ? "not read: " : "ignored: ") + send.reason + ")";
      text += "\n";
    }
  }
  if (const std::string mix = mixText(model); !mix.empty()) text += "host output mix: " + mix + "\n";
  if (!model.offModules.empty()) text += "off: " + moduleListText(model.offModules) + "\n";
  for (const std::vector<int>& loop : model.loops) text += "loop: " + moduleListText(loop) + "\n";
  for (const SliderView& slider : model.sliders) {
    text += "slider " + sliderText(slider) + ":";
    const std::vector<std::string> groups = sliderTargetGroups(slider);
    // The first group follows the colon after a space, later ones after a semicolon.
    for (std::size_t g = 0; g < groups.size(); ++g) text += (g == 0 ? " " : "; ") + groups[g];
    text += "\n";
  }
  return text;
}

}  // namespace lumo::diagram
