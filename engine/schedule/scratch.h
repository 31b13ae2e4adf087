// The working memory of the schedule, one per engine: the plan and the streams of one chunk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/program_record.h"
#include "engine/schedule/plan.h"

namespace lumo {

struct ScheduleScratch {
  // Each module channel's stream of the chunk, after a lead of one vector: a pass that reads a stream one sample
  // back (a send of the sample before) can take the chunk's first sample with the rest and replace what it read.
  static constexpr int kStreamLead = 16;
  float* samples(int module, int channel) { return sampleRows[module][channel] + kStreamLead; }

  schedule::Plan plan;
  alignas(64) float sampleRows[kModules][kChannels][kStreamLead + schedule::kChunkFrames];
  float frequency[kModules][kChannels][schedule::kChunkFrames];
  float amount[kModules][kChannels][kSendSlots][schedule::kChunkFrames];
  float values[schedule::kMaxFeeds][schedule::kChunkFrames];
  std::int16_t counts[schedule::kMaxFeeds][schedule::kChunkFrames];
  float received[kChannels][schedule::kChunkFrames];  // the write half of a split delay line: what it writes
  // A delay LFO's addition to its module's delay time; per module, as fused modules run all their sources first.
  float lfo[kModules][kChannels][schedule::kChunkFrames];
  float delays[kModules][kChannels][schedule::kChunkFrames];  // the delay of each sample of a modulated line
  double exponents[kChannels][schedule::kChunkFrames];        // the exponent of each sample of a modulated power shaper
  float noise[kModules * kChannels * schedule::kChunkFrames];
  float bus[kChannels][schedule::kChunkFrames];
  float filterSources[schedule::kChunkFrames][kModules * kChannels];  // self-fed filters' sources, sample by sample
  // The samples of the chunk (a bit each) that the recompute readers of a module read, see Plan::recomputeReaders.
  std::uint64_t recomputeReads[kModules][schedule::kChunkFrames / 64];
  schedule::FeedView replacedViews[schedule::kMaxFeeds];  // what the feeds a lockstep run reads live stand in for
  alignas(schedule::kStepperAlignment) std::byte steppers[schedule::kMaxNodes][schedule::kStepperBytes];
};

}  // namespace lumo
