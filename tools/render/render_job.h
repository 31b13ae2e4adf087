// One render: the input file through the started effect, block by block, into the output file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/render/audio_file.h"
#include "tools/render/effect_session.h"
#include "tools/render/midi_events.h"
#include "tools/render/output_format.h"

namespace lumo::render {

constexpr double kDefaultTailSeconds = 2.0;

struct RenderRequest {
  std::string outputPath;
  OutputFormat format;
  vst::Int32 blockSize = 512;
  std::optional<double> tailSeconds;  // unset: the plug-in's reported tail, or kDefaultTailSeconds
  std::vector<MidiEventSpec> events;
  bool compensateLatency = false;
  // Called after every block with the output frames done and their total; may be empty.
  std::function<void(std::int64_t done, std::int64_t total)> progress;
};

struct RenderResult {
  std::int64_t frames = 0;  // written, tail included
  std::int64_t tailFrames = 0;
  vst::Int32 reportedTail = 0;  // effGetTailSize after start
  vst::Int32 latency = 0;       // initialDelay after start
  bool latencyCompensated = false;
  int channels = 0;
  float peak = 0.0f;                // of the samples written, after the gain
  std::int64_t clippedSamples = 0;  // held at full scale by an integer format
  double pluginSeconds = 0.0;       // time inside the plug-in's calls
  std::size_t unsentEvents = 0;
};

// File channels feed the inputs in order (a mono file feeds every input; inputs beyond the file's channels get
// silence); the first two outputs are written. The output file appears only when the render succeeded.
RenderResult renderFile(EffectSession& session, AudioReader& input, const RenderRequest& request);

}  // namespace lumo::render
