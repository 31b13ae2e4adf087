/*
 * Builds a readable model of a program record: its modules, sends, sliders, feedback loops,
 * latency and tail. Most of it is read straight from the record, but the normalisers and pitch-lag
 * bounds come from running the real engine on a copy for one silent block. Sliders are read before
 * the modules, which look up the sliders that reach them. Sends are collected along with the
 * modules, and what depends on all sends, such as panning, received audio and loops, is filled in
 * afterwards.
 */
#include "tools/diagram/routing_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/modular_engine.h"
#include "engine/program_preparation.h"
#include "engine/signal_analysis.h"
#include "host/field_code.h"
#include "tools/diagram/code_names.h"

namespace lumo::diagram {
namespace {

constexpr double kRadiansToDegrees = 180.0 / 3.14159265358979323846;
constexpr std::int16_t kFreqUnitPerMinute = 3;  // sliders set the frequency in cycles per minute

// The length is capped at the field's size, so a text that fills its field without a terminating
// zero is still read correctly.
std::string textField(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

// 6615 samples at 44100 Hz give 150 ms; a rate of zero or less gives 0.
double milliseconds(double samples, std::int32_t sampleRate) {
  return sampleRate > 0 ? samples * 1000.0 / sampleRate : 0.0;
}

// What the engine's per-block setup makes of the record: the output mix and input normalisers and the pitch
// trackers' lag bounds, read from the engine after it ran one block of silence through a copy of the record.
struct BlockSetup {
  float mixScale[kChannels] = {};
  float inputScale[kModules] = {};
  std::int32_t lagLow[kModules] = {};
  std::int32_t lagHigh[kModules] = {};
};

// Works on a copy, so the caller's record stays as it is. The state is created before the engine
// and therefore outlives it, as the engine is built on a pointer to it. The record is attached,
// its running state reset and the delay memory sized before the block runs.
BlockSetup engineBlockSetup(const ProgramRecord& record, std::int32_t hostBlockSize) {
  ProgramRecord copy = record;
  auto state = std::make_unique<EngineState>();
  ModularEngine engine(state.get());
  engine.setBlockSize(hostBlockSize);
  engine.clear();
  engine.program = &copy;
  resetRunningState(copy, state.get());
  sizeDelayMemory(copy, &engine, hostBlockSize);
  // One buffer serves two input and two output channels. A block of 512 needs 2048 floats: inputs
  // at 0 and 512, outputs at 1024 and 1536. The block size must not be negative.
  std::vector<float> silence(static_cast<std::size_t>(hostBlockSize) * 2 * kChannels, 0.0f);
  float* inputs[kChannels] = {silence.data(), silence.data() + hostBlockSize};
  float* outputs[kChannels] = {silence.data() + 2 * hostBlockSize, silence.data() + 3 * hostBlockSize};
  engine.process(inputs, outputs, kChannels, static_cast<std::uint32_t>(hostBlockSize),
                 static_cast<float>(copy.sampleRate), true);
  BlockSetup setup;
  // The values are copied out because engine and state end with this function. The lengths come
  // from the engine's arrays, which must not be longer than those of BlockSetup.
  std::copy(std::begin(state->busNorm), std::end(state->busNorm), setup.mixScale);
  std::copy(std::begin(engine.inputNorm), std::end(engine.inputNorm), setup.inputScale);
  std::copy(std::begin(engine.lagLow), std::end(engine.lagLow), setup.lagLow);
  std::copy(std::begin(engine.lagHigh), std::end(engine.lagHigh), setup.lagHigh);
  return setup;
}

HostInput hostInputOf(std::int16_t sourceCode) {
  switch (sourceCode) {
    case source::InputLeft:
      return HostInput::Left;
    case source::InputRight:
      return HostInput::Right;
    case source::InputMono:
      return HostInput::Mono;
    case source::InputStereo:
      return HostInput::Stereo;
    default:
      return HostInput::None;
  }
}

std::vector<Setting> sourceSettings(const ProgramRecord& record, int m) {
  const std::int16_t code = record.sourceType[m];
  // DelayLfo keeps its depth in startPhase, so 0.25 reads as 25 %. It has to be handled before the
  // test below, which accepts it as an oscillator too and would show the value as an angle.
  if (code == source::DelayLfo) {
    return {{"freq", record.oscFreq[m], "Hz"}, {"depth", record.startPhase[m] * 100.0, "%"}};
  }
  if (!isOscillatorSource(code)) return {};
  std::vector<Setting> settings = {{"freq", record.oscFreq[m], "Hz"}};
  // The record holds the frequency in Hz whatever the unit; 0.6 Hz is also shown as 36 /min when
  // the sliders work per minute.
  if (record.freqUnit[m] == kFreqUnitPerMinute) settings.push_back({"rate", record.oscFreq[m] * 60.0, "/min"});
  if (record.startPhase[m] != 0.0f) settings.push_back({"phase", record.startPhase[m] * kRadiansToDegrees, "°"});
  return settings;
}

// The pitches a tracker searches: the engine's lag bounds of the block turned into frequencies.
std::vector<Setting> trackerSettings(const ProgramRecord& record, int m, const BlockSetup& setup) {
  const double rate = record.sampleRate;
  std::vector<Setting> settings;
  // The longest lag is the lowest pitch: at 44100 Hz a lag of 882 samples gives "from 50 Hz", and
  // one of 49 gives "to 900 Hz". A bound of zero is left out, which also avoids dividing by it.
  if (setup.lagHigh[m] > 0) settings.push_back({"from", rate / setup.lagHigh[m], "Hz"});
  if (setup.lagLow[m] > 0) settings.push_back({"to", rate / setup.lagLow[m], "Hz"});
  settings.push_back({"every", milliseconds(record.trackInterval[m], record.sampleRate), "ms"});
  return settings;
}

// Gives the settings that matter for the module's processor. timeSamples appears as time, hold or
// half-life depending on the type; Thru and unlisted codes have no settings.
std::vector<Setting> processorSettings(const ProgramRecord& record, int m, const BlockSetup& setup) {
  const double time = milliseconds(record.timeSamples[m], record.sampleRate);
  switch (record.procType[m]) {
    case proc::Delay:
      return {{"time", time, "ms"}};
    case proc::SampleHold:
      return {{"hold", time, "ms"}};
    case proc::EnvelopeFollower: {
      std::vector<Setting> settings = {{"half-life", time, "ms"}};
      if (record.threshold[m] != 0.0f) settings.push_back({"knee", record.threshold[m], ""});
      return settings;
    }
    case proc::PitchTracker:
      return trackerSettings(record, m, setup);
    case proc::PitchQuantizer:
      return {{"step", record.quantStep[m], "semitones"}};
    case proc::Offset:
      return {{"offset", record.addend[m], ""}};
    case proc::PhaseShaper:
      return {{"amount", record.shapeAmount[m], ""}};
    case proc::PowerShaper:
      return {{"exponent", record.exponent[m], ""}};
    case proc::Lowpass:
    case proc::Highpass:
    case proc::Bandpass:
      return {{"freq", record.filterFreq[m], "Hz"}, {"Q", record.filterQ[m], ""}};
    default:
      return {};
  }
}

bool acceptsSends(const ProgramRecord& record, int target) {
  // Requires exactly 1, while other places treat any nonzero value as on. A module with another
  // nonzero value is therefore shown as on but takes no sends. The index is tested first because
  // it guards the array access.
  return isModuleIndex(target) && record.active[target] == 1;
}

// Whether the target's source or processor consumes a send of this code.
bool targetReads(const ProgramRecord& record, int target, std::int16_t code) {
  const std::int16_t sourceCode = record.sourceType[target];
  const std::int16_t processorCode = record.procType[target];
  switch (code) {
    case send::OscFreq:
      return isOscillatorSource(sourceCode);
    case send::DelayTime:
    case send::DelayTimeAlt:
      return processorCode == proc::Delay || processorCode == proc::SampleHold || processorCode == proc::PitchTracker;
    case send::ShapeAmount:
      // Shaping needs both halves: a PhaseShaper on a Noise source has no oscillator phase to
      // bend.
      return processorCode == proc::PhaseShaper && isOscillatorSource(sourceCode);
    case send::Exponent:
      return processorCode == proc::PowerShaper;
    case send::FilterFreq:
    case send::FilterQ:
      return isFilterProcessor(processorCode);
    default:
      return true;
  }
}

// A code acts when the name table knows it: the search at position 0 tests for the "code " prefix
// of the fallback text. A new send code therefore needs a table entry, or its sends are shown as
// ignored.
bool isActingSendCode(std::int16_t code) {
  return code != send::None && sendName(code).rfind("code ", 0) != 0;
}

// Describes one send slot and why it may have no effect. The first failing check gives the reason,
// and the order matters: the target's index must be known valid before the later checks read the
// record with it. If all checks pass, effect and reason keep their initial values.
SendView readSend(const ProgramRecord& record, int m, int slot) {
  SendView view;
  view.from = m;
  view.slot = slot;
  view.to = record.modTarget[m][slot];
  view.code = record.modDest[m][slot];
  view.amount = record.modAmount[m][slot];
  view.fromTracker =
      record.procType[m] == proc::PitchTracker && (view.code == send::OscFreq || view.code == send::DelayTime ||
                                                   view.code == send::DelayTimeAlt || view.code == send::FilterFreq);
  if (!isActingSendCode(view.code)) {
    view.effect = SendEffect::Ignored;
    view.reason = sendName(view.code) + " does nothing";
  } else if (!isModuleIndex(view.to)) {
    view.effect = SendEffect::Ignored;
    view.reason = "sends nowhere";
  } else if (!acceptsSends(record, view.to)) {
    view.effect = SendEffect::Ignored;
    // Zero means off; any other value that acceptsSends refused is a module that runs without
    // taking sends.
    view.reason = record.active[view.to] == 0 ? "module " + std::to_string(view.to) + " is off"
                                              : "module " + std::to_string(view.to) + " accepts no sends";
  } else if (!targetReads(record, view.to, view.code)) {
    view.effect = SendEffect::NotRead;
    view.reason =
        sourceName(record.sourceType[view.to]) + " and " + processorName(record.procType[view.to]) + " do not read it";
  }
  return view;
}

// Initialising it with a name alone means written and read, as most cases in sliderField do.
struct FieldWritten {
  std::string name;  // the record field, or why nothing is written
  bool written = true;
  bool read = true;  // by this module's source or processor
};

// What a slider target of this field number writes into module m, and whether the engine reads it there.
FieldWritten sliderField(const ProgramRecord& record, int m, int field) {
  const std::int16_t sourceCode = record.sourceType[m];
  const std::int16_t processorCode = record.procType[m];
  switch (field) {
    case FieldFrequency:
      // Sliders move the frequency in unit 1 or per minute; with another unit the target writes
      // nothing.
      if (record.freqUnit[m] != 1 && record.freqUnit[m] != kFreqUnitPerMinute) {
        return {"nothing (freqUnit " + std::to_string(record.freqUnit[m]) + ")", false, false};
      }
      // PitchQuantizer also uses oscFreq, so the field counts as read there even without an
      // oscillator source.
      return {"oscFreq", true, isOscillatorSource(sourceCode) || processorCode == proc::PitchQuantizer};
    case FieldPhase:
      if (processorCode == proc::PitchTracker) return {"trackInterval"};
      return {"startPhase", true, isOscillatorSource(sourceCode)};
    case FieldTime:
      switch (processorCode) {
        case proc::EnvelopeFollower:
        case proc::Delay:
        case proc::SampleHold:
          return {"timeSamples"};
        case proc::PitchTracker:
          return {"maxLag"};
        case proc::PowerShaper:
          return {"exponent"};
        case proc::Offset:
          return {"addend"};
        case proc::PhaseShaper:
          return {"shapeAmount"};
        case proc::PitchQuantizer:
          return {"quantStep"};
        default:
          if (isFilterProcessor(processorCode)) return {"filterFreq"};
          // What is left, such as Thru, still gets timeSamples written, but nothing in the module
          // uses it.
          return {"timeSamples", true, false};
      }
    case FieldQ:
      if (processorCode == proc::EnvelopeFollower) return {"threshold"};
      if (processorCode == proc::PitchTracker) return {"minLag"};
      return {"filterQ", true, isFilterProcessor(processorCode)};
    case FieldSendAmount0:
      return {"modAmount slot 0"};
    case FieldSendAmount1:
      return {"modAmount slot 1"};
    case FieldGainLeft:
      return {"outGain L"};
    case FieldGainRight:
      return {"outGain R"};
    default:
      return {"nothing (field " + std::to_string(field) + ")", false, false};
  }
}

std::vector<SliderView> readSliders(const ProgramRecord& record) {
  std::vector<SliderView> sliders;
  for (int s = 0; s < kSliders; ++s) {
    // A zero first target marks an unused slider. The index is kept, so the letters do not shift:
    // with the second slider unused, the third is still C.
    if (record.sliderTarget[s][0] == 0) continue;
    SliderView view;
    view.index = s;
    view.name = textField(record.sliderName[s], kSliderNameSize);
    view.value = record.sliderValue[s];
    view.minimum = record.sliderMin[s];
    view.maximum = record.sliderMax[s];
    // The target list ends at its first zero code.
    for (int t = 0; t < kTargetsPerSlider && record.sliderTarget[s][t] != 0; ++t) {
      const FieldCode code = record.sliderTarget[s][t];
      SliderTarget target;
      target.module = fieldModule(code);
      target.field = fieldNumber(code);
      target.scale = record.targetScale[s][t];
      // sliderField indexes the record by module, so this test must come before the call. An
      // invalid code stays in the list under its raw number.
      if (isModuleIndex(target.module) && target.field >= 0) {
        const FieldWritten written = sliderField(record, target.module, target.field);
        target.fieldName = written.name;
        target.writes = written.written;
        target.reaches = written.read && record.active[target.module] != 0;
      } else {
        target.fieldName = "nothing (code " + std::to_string(code) + ")";
        target.writes = false;
      }
      view.targets.push_back(target);
    }
    sliders.push_back(view);
  }
  return sliders;
}

// Feedback loops among the audio sends that carry sound: groups of modules that reach each other.
void markLoops(RoutingModel& model) {
  bool reaches[kModules][kModules] = {};
  for (const SendView& send : model.sends) {
    if (send.code == send::Audio && send.effect == SendEffect::Working && send.amount != 0.0f) {
      reaches[send.from][send.to] = true;
    }
  }
  // The intermediate module k must be the outer loop; with another order, one pass would miss
  // longer paths.
  for (int k = 0; k < kModules; ++k) {
    for (int i = 0; i < kModules; ++i) {
      for (int j = 0; j < kModules; ++j) reaches[i][j] = reaches[i][j] || (reaches[i][k] && reaches[k][j]);
    }
  }
  bool grouped[kModules] = {};
  for (int i = 0; i < kModules; ++i) {
    // A module in a loop reaches itself. Skipping grouped ones lists each loop once, under its
    // lowest module, which is why j can start at i.
    if (!reaches[i][i] || grouped[i]) continue;
    std::vector<int> loop;
    for (int j = i; j < kModules; ++j) {
      if (reaches[i][j] && reaches[j][i]) {
        loop.push_back(j);
        grouped[j] = true;
      }
    }
    model.loops.push_back(loop);
  }
  for (SendView& send : model.sends) {
    // The send closes a loop when its target reaches back to its sender. The effect is tested
    // before the lookup, because an ignored send may carry a target that is no valid index.
    send.inLoop = send.code == send::Audio && send.effect == SendEffect::Working && send.amount != 0.0f &&
                  reaches[send.to][send.from];
  }
}

}  // namespace

RoutingModel readRouting(const ProgramRecord& record, std::int32_t hostBlockSize) {
  const BlockSetup setup = engineBlockSetup(record, hostBlockSize);
  RoutingModel model;
  model.name = textField(record.programName, kProgramNameSize);
  model.description = textField(record.description, kDescriptionSize);
  model.sampleRate = record.sampleRate;
  model.sliders = readSliders(record);

  for (int m = 0; m < kModules; ++m) {
    // A module that is off appears by number alone; its settings, outputs and sends are left out.
    if (record.active[m] == 0) {
      model.offModules.push_back(m);
      continue;
    }
    ModuleView module;
    module.index = m;
    module.sourceCode = record.sourceType[m];
    module.processorCode = record.procType[m];
    module.input = hostInputOf(module.sourceCode);
    module.sourceSettings = sourceSettings(record, m);
    module.processorSettings = processorSettings(record, m, setup);
    module.inputScale = setup.inputScale[m];
    if (isDelayType(module.processorCode)) module.lineFrames = record.lineFrames;
    for (int c = 0; c < kChannels; ++c) {
      // An enabled output is listed even when its gain is 0.
      if (record.outSend[m][c] != 0) module.outputs.push_back({c, record.outGain[m][c]});
    }
    // Channel 1 counts as evaluated when the module feeds the right output or has a code in either
    // send slot; otherwise its left channel is all there is.
    module.rightEvaluated =
        record.outSend[m][1] != 0 || record.modDest[m][0] != send::None || record.modDest[m][1] != send::None;
    for (const SliderView& slider : model.sliders) {
      for (const SliderTarget& target : slider.targets) {
        if (target.module == m && target.reaches) {
          module.sliders.push_back(slider.index);
          // A slider with several targets in this module is listed once.
          break;
        }
      }
    }
    for (int slot = 0; slot < kSendSlots; ++slot) {
      // Empty slots are skipped here, but unlisted codes are kept, so that the model can show them
      // as ignored.
      if (record.modDest[m][slot] != send::None) model.sends.push_back(readSend(record, m, slot));
    }
    model.modules.push_back(module);
  }
  // Needs its own pass after the loop above, since a send may target a module with a lower number,
  // which was already built when the send was read.
  for (const SendView& send : model.sends) {
    if (send.effect != SendEffect::Working) continue;
    for (ModuleView& module : model.modules) {
      if (module.index != send.to) continue;
      module.panned = module.panned || send.code == send::Pan;
      module.receivesAudio = module.receivesAudio || send.code == send::Audio;
    }
  }
  std::copy(std::begin(setup.mixScale), std::end(setup.mixScale), model.mixScale);
  markLoops(model);
  model.latencySeconds = computeLatency(record);
  model.tailSeconds = computeTail(record);
  return model;
}

// 0 gives "A" and 2 gives "C"; the index must stay below 26 to give a letter.
std::string sliderLetter(int slider) {
  return std::string(1, static_cast<char>('A' + slider));
}

std::string formatNumber(double value) {
  char text[32];
  // Four significant digits would turn 65536 into 6.554e+04, so values from 1000 up are written as
  // whole numbers: 1486.07 becomes "1486", while 1.35 stays "1.35". The absolute value makes
  // negative numbers follow the same rule.
  if (std::fabs(value) >= 1000.0) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else {
    std::snprintf(text, sizeof text, "%.4g", value);
  }
  return text;
}

}  // namespace lumo::diagram
