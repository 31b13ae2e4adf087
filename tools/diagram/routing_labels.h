// The wording shared by the text description and the diagram, so that both say the same thing the same way.
#pragma once

#include <string>
#include <vector>

#include "tools/diagram/routing_model.h"

namespace lumo::diagram {

std::string settingText(const Setting& setting);                          // "time 150 ms"
std::string settingsText(const std::vector<Setting>& settings);           // joined by ", "
std::string sourceText(const ModuleView& module);                         // "Sine freq 0.6 Hz"
std::string processorText(const ModuleView& module);                      // "Delay time 150 ms"
std::string lineText(const ModuleView& module, std::int32_t sampleRate);  // "line 65536 frames (1486 ms)" or ""
std::string hostInputText(HostInput input);                               // "L, R"
std::string outputText(const ModuleView& module);                         // "L × 1.2, R × 1.2", or ""
std::string inputScaleText(const ModuleView& module);  // "summed inputs ÷ 2", or "" when nothing is scaled
std::string mixText(const RoutingModel& model);        // "L ÷ 2, R ÷ 2", "R silent", or "" when neither is scaled
std::string sendText(const SendView& send);            // "FilterFreq × 0.8"
std::string sliderText(const SliderView& slider);      // "A Echo Time ms = 150 (50 to 300)"
// One entry per field the slider moves, its modules in the slider's order: "timeSamples of modules 1, 2 × 1.35".
std::vector<std::string> sliderTargetGroups(const SliderView& slider);
std::string moduleListText(const std::vector<int>& modules);  // "modules 1, 2"
// A module whose channel 1 the engine does not evaluate.
constexpr const char* kLeftChannelOnly = "left channel only";
std::string latencyText(const RoutingModel& model);
std::string tailText(const RoutingModel& model);

}  // namespace lumo::diagram
