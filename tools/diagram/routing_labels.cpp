/*
 * Words the parts of a routing model as short phrases. Small helpers format a factor and join
 * parts with commas; the other functions build on them, on formatNumber and on the code names. An
 * empty string means that there is nothing worth saying, and joined drops such parts, so callers
 * can pass them on unchecked. All functions work from their arguments alone.
 */
#include "tools/diagram/routing_labels.h"

#include "tools/diagram/code_names.h"

namespace lumo::diagram {
namespace {

std::string times(float amount) {
  return "× " + formatNumber(amount);
}

// Empty parts are skipped so that no stray comma appears: "a", "" and "b" give "a, b".
std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += ", ";
    text += part;
  }
  return text;
}

}  // namespace

std::string settingText(const Setting& setting) {
  std::string text = setting.name + " " + formatNumber(setting.value);
  // Degree and percent signs follow the number directly, other units after a space: "phase 90°",
  // but "freq 2 Hz". A setting without a unit ends with its number.
  if (!setting.unit.empty()) text += (setting.unit == "°" || setting.unit == "%" ? "" : " ") + setting.unit;
  return text;
}

std::string settingsText(const std::vector<Setting>& settings) {
  std::vector<std::string> parts;
  for (const Setting& setting : settings) parts.push_back(settingText(setting));
  return joined(parts);
}

std::string sourceText(const ModuleView& module) {
  const std::string settings = settingsText(module.sourceSettings);
  return sourceName(module.sourceCode) + (settings.empty() ? "" : " " + settings);
}

std::string processorText(const ModuleView& module) {
  const std::string settings = settingsText(module.processorSettings);
  return processorName(module.processorCode) + (settings.empty() ? "" : " " + settings);
}

std::string lineText(const ModuleView& module, std::int32_t sampleRate) {
  if (module.lineFrames == 0) return "";
  return "line " + std::to_string(module.lineFrames) + " frames (" +
         formatNumber(sampleRate > 0 ? module.lineFrames * 1000.0 / sampleRate : 0.0) + " ms)";
}

std::string hostInputText(HostInput input) {
  switch (input) {
    case HostInput::Left:
      return "L";
    case HostInput::Right:
      return "R";
    case HostInput::Mono:
      return "(L+R)/2";
    case HostInput::Stereo:
      return "L, R";
    case HostInput::None:
      break;
  }
  return "";
}

std::string outputText(const ModuleView& module) {
  std::vector<std::string> parts;
  for (const OutputFeed& feed : module.outputs) parts.push_back((feed.channel == 0 ? "L " : "R ") + times(feed.gain));
  std::string text = joined(parts);
  // Panning is mentioned for a module that feeds an output; without outputs the text stays empty.
  if (!text.empty() && module.panned) text += ", panned";
  return text;
}

// The scale is a factor, but it is worded as a divisor: 0.5 gives "summed inputs ÷ 2". A scale of
// exactly 1 changes nothing, and one of zero or less has no usable reciprocal, so both give an
// empty text.
std::string inputScaleText(const ModuleView& module) {
  if (!module.receivesAudio || module.inputScale == 1.0f || module.inputScale <= 0.0f) return "";
  return "summed inputs ÷ " + formatNumber(1.0 / module.inputScale);
}

std::string mixText(const RoutingModel& model) {
  std::vector<std::string> parts;
  for (int c = 0; c < kChannels; ++c) {
    const std::string channel = c == 0 ? "L" : "R";
    // Tested first, so that the reciprocal below is taken of positive scales; a channel at exactly
    // 1 adds no part.
    if (model.mixScale[c] <= 0.0f) {
      parts.push_back(channel + " silent");
    } else if (model.mixScale[c] != 1.0f) {
      parts.push_back(channel + " ÷ " + formatNumber(1.0 / model.mixScale[c]));
    }
  }
  return joined(parts);
}

std::string sendText(const SendView& send) {
  std::string text = sendName(send.code) + " " + times(send.amount);
  if (send.fromTracker)
    text += send.code == send::OscFreq || send.code == send::FilterFreq ? " tracked pitch" : " tracked period";
  return text;
}

std::string sliderText(const SliderView& slider) {
  return sliderLetter(slider.index) + " " + slider.name + " = " + formatNumber(slider.value) + " (" +
         formatNumber(slider.minimum) + " to " + formatNumber(slider.maximum) + ")";
}

// Groups the targets by field name in order of first appearance; fields and modules run in
// parallel, one entry per group. Targets filterFreq of 3, filterQ of 3 and filterFreq of 5 scaled
// by 0.5 give "filterFreq of modules 3, 5 × 0.5" and "filterQ of module 3".
std::vector<std::string> sliderTargetGroups(const SliderView& slider) {
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> modules;
  for (const SliderTarget& target : slider.targets) {
    std::size_t group = 0;
    while (group < fields.size() && fields[group] != target.fieldName) ++group;
    if (group == fields.size()) {
      fields.push_back(target.fieldName);
      modules.emplace_back();
    }
    std::string entry = std::to_string(target.module);
    if (target.scale != 1.0f) entry += " " + times(target.scale);
    // Marks a target that is written although the module is off or does not use the field.
    if (target.writes && !target.reaches) entry += " (not read)";
    modules[group].push_back(entry);
  }
  std::vector<std::string> groups;
  for (std::size_t group = 0; group < fields.size(); ++group) {
    groups.push_back(fields[group] + (modules[group].size() == 1 ? " of module " : " of modules ") +
                     joined(modules[group]));
  }
  return groups;
}

std::string moduleListText(const std::vector<int>& modules) {
  std::vector<std::string> numbers;
  for (const int module : modules) numbers.push_back(std::to_string(module));
  return (modules.size() == 1 ? "module " : "modules ") + joined(numbers);
}

std::string latencyText(const RoutingModel& model) {
  return formatNumber(model.latencySeconds * 1000.0) + " ms";
}

// A negative tail is the mark for a sound that does not die away, not a length.
std::string tailText(const RoutingModel& model) {
  return model.tailSeconds < 0.0 ? "unbounded" : formatNumber(model.tailSeconds) + " s";
}

}  // namespace lumo::diagram
