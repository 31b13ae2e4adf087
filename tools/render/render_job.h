// One render: the input file through the started effect, block by block, into the output file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/render/audio_file.h"
#include "tools/render/effect_session.h"
#include "tools/render/midi_events.h"

namespace lumo::render {

constexpr double kDefaultTailSeconds = 2.0;

struct RenderRequest {
  std::string outputPath;
  vst::Int32 blockSize = 512;
  std::optional<double> tailSeconds;  // unset: the plug-in's reported tail, or kDefaultTailSeconds
  std::vector<MidiEventSpec> events;
  bool showProgress = false;
};

struct RenderResult {
  std::int64_t frames = 0;  // written, tail included
  std::int64_t tailFrames = 0;
  vst::Int32 reportedTail = 0;  // effGetTailSize after start
  vst::Int32 latency = 0;       // initialDelay after start
  int channels = 0;
  float peak = 0.0f;
  double pluginSeconds = 0.0;  // time inside the plug-in's calls
  std::size_t unsentEvents = 0;
};

// File channels feed the inputs in order (a mono file feeds every input; inputs beyond the file's channels get
// silence); the first two outputs are written. The output file appears only when the render succeeded.
RenderResult renderFile(EffectSession& session, AudioReader& input, const RenderRequest& request);

}  // namespace lumo::render
