// --compensate-latency: the output lines up sample for sample with the input. The first frames the plug-in renders,
// as many as the latency it reports, are dropped, and as many more are rendered at the end, so that the output
// keeps the length it has without compensation.
#pragma once

#include <cstdint>

#include "vst/vst2_abi.h"

namespace lumo::render {

class LatencyCompensation {
 public:
  // `latency`: initialDelay after start; a negative one is taken as none.
  LatencyCompensation(bool enabled, vst::Int32 latency) : dropped(enabled && latency > 0 ? latency : 0) {}

  std::int64_t renderedFrames(std::int64_t outputFrames) const { return outputFrames + dropped; }
  // The output frames among the first `rendered` frames the plug-in gave.
  std::int64_t outputFrames(std::int64_t rendered) const { return rendered > dropped ? rendered - dropped : 0; }
  // Of `count` frames rendered from frame `start` on, the first that belongs to the output (`count` when none does).
  std::int64_t firstKept(std::int64_t start, std::int64_t count) const {
    return start >= dropped ? 0 : dropped - start < count ? dropped - start : count;
  }

 private:
  std::int64_t dropped;
};

}  // namespace lumo::render
