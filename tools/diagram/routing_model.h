// What the engine does with a prepared program record: the modules that run, with their source and processor and
// settings in the units people read, the sends as the engine acts on them, the feedback loops of audio, the
// sliders and the fields they move. The text description and the diagram are both drawn from this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/program_record.h"

namespace lumo::diagram {

struct Setting {
  std::string name;  // "freq", "time", "Q", ...
  double value = 0.0;
  std::string unit;  // "Hz", "ms", "%", or empty
};

enum class HostInput { None, Left, Right, Mono, Stereo };

struct OutputFeed {
  int channel = 0;  // host output channel
  float gain = 0.0f;
};

struct ModuleView {
  int index = 0;
  std::int16_t sourceCode = 0;
  std::int16_t processorCode = 0;
  HostInput input = HostInput::None;
  std::vector<Setting> sourceSettings;
  std::vector<Setting> processorSettings;
  std::int32_t lineFrames = 0;  // frames of each of its delay lines; 0 for modules without one
  std::vector<OutputFeed> outputs;
  bool panned = false;          // Pan sends place its output between the two channels
  bool receivesAudio = false;   // Audio sends add to its source
  float inputScale = 1.0f;      // the engine scales its source plus the audio it receives by this
  bool rightEvaluated = false;  // whether its channel 1 runs at all
  std::vector<int> sliders;     // sliders that move one of its fields the engine reads
};

enum class SendEffect {
  Working,
  NotRead,  // the target runs, but neither its source nor its processor reads this kind of send
  Ignored,  // the engine does nothing with the slot
};

struct SendView {
  int from = 0;
  int slot = 0;
  int to = 0;  // the modTarget as stored
  std::int16_t code = 0;
  float amount = 0.0f;
  bool fromTracker = false;  // the amount scales the tracked pitch (or period), not the sample
  SendEffect effect = SendEffect::Working;
  std::string reason;   // why a send does not work
  bool inLoop = false;  // an audio send on a feedback loop
};

struct SliderTarget {
  int module = 0;
  int field = 0;
  std::string fieldName;  // the record field written, or why none is
  bool writes = true;
  float scale = 1.0f;
  bool reaches = false;  // the field belongs to a running module and the engine reads it
};

struct SliderView {
  int index = 0;
  std::string name;
  float value = 0.0f;
  float minimum = 0.0f;
  float maximum = 0.0f;
  std::vector<SliderTarget> targets;
};

struct RoutingModel {
  std::string name;
  std::string description;
  std::int32_t sampleRate = 0;
  std::vector<ModuleView> modules;  // the running ones, in index order
  std::vector<int> offModules;
  std::vector<SendView> sends;          // every slot of a running module whose code is not None
  std::vector<std::vector<int>> loops;  // the modules of each feedback loop of audio sends
  std::vector<SliderView> sliders;      // the active ones
  float mixScale[kChannels] = {};       // the engine scales each output channel's mix by this
  double latencySeconds = 0.0;
  double tailSeconds = 0.0;  // -1: unbounded
};

// The record must have been prepared for the engine (lineFrames, limited times, two-channel layout). The engine runs
// one block of this size on a copy of it, for the normalisers and bounds it sets per block.
RoutingModel readRouting(const ProgramRecord& prepared, std::int32_t hostBlockSize);

// "A" to "F", as the programs' descriptions name them.
std::string sliderLetter(int slider);

// A number as people read it: whole numbers from 1000 on, else four significant digits.
std::string formatNumber(double value);

}  // namespace lumo::diagram
