#include "tools/render/render_job.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/render/latency_compensation.h"
#include "tools/render/render_error.h"
#include "tools/render/sample_writer.h"

namespace lumo::render {
namespace {

// Per-channel block buffers with the pointer arrays process wants; never empty, so the arrays are valid even for
// a plug-in without inputs.
class ChannelBuffers {
 public:
  ChannelBuffers(int channels, vst::Int32 frames)
      : samples(static_cast<std::size_t>(std::max(channels, 1)) * static_cast<std::size_t>(frames)),
        pointers(static_cast<std::size_t>(std::max(channels, 1))) {
    for (std::size_t channel = 0; channel < pointers.size(); ++channel) {
      pointers[channel] = samples.data() + channel * static_cast<std::size_t>(frames);
    }
  }
  float** data() { return pointers.data(); }
  float* channel(int index) { return pointers[static_cast<std::size_t>(index)]; }

 private:
  std::vector<float> samples;
  std::vector<float*> pointers;
};

// The files are read and written in chunks of whole blocks (at least one) of about this many samples of the file
// with more channels: a render costs few library and system calls, and its buffers stay small enough for the cache.
constexpr std::int64_t kFileChunkSamples = 32768;

// Every stride-th sample of `from` into `to`. A stride known at compile time (kStride not 0) lets the compiler
// vectorise the copy for the usual mono and stereo files.
template <int kStride>
void copyStrided(const float* from, int stride, vst::Int32 count, float* to) {
  const int step = kStride != 0 ? kStride : stride;
  for (vst::Int32 i = 0; i < count; ++i) to[i] = from[i * step];
}

// One block of the plug-in's inputs from interleaved file frames: `available` frames of the file, then silence;
// inputs beyond the file's channels get silence throughout. Every block is written whole, so a plug-in that
// scribbles on its inputs never leaks into the next block.
void feedInputs(ChannelBuffers& inputs, int inputCount, const float* interleaved, int fileChannels,
                vst::Int32 available, vst::Int32 frames) {
  for (int channel = 0; channel < inputCount; ++channel) {
    float* destination = inputs.channel(channel);
    const int source = fileChannels == 1 ? 0 : channel;
    const vst::Int32 copied = source < fileChannels ? available : 0;
    const float* from = interleaved + source;
    if (fileChannels == 1) {
      copyStrided<1>(from, fileChannels, copied, destination);
    } else if (fileChannels == 2) {
      copyStrided<2>(from, fileChannels, copied, destination);
    } else {
      copyStrided<0>(from, fileChannels, copied, destination);
    }
    std::fill(destination + copied, destination + frames, 0.0f);
  }
}

// The written outputs (one or two) of a block into interleaved file frames, frame by frame so that the compiler
// can vectorise the interleaving.
template <int kChannels>
void interleave(ChannelBuffers& outputs, vst::Int32 frames, float* interleaved) {
  const float* sources[kChannels];
  for (int channel = 0; channel < kChannels; ++channel) sources[channel] = outputs.channel(channel);
  for (vst::Int32 i = 0; i < frames; ++i) {
    for (int channel = 0; channel < kChannels; ++channel) interleaved[i * kChannels + channel] = sources[channel][i];
  }
}

}  // namespace

RenderResult renderFile(EffectSession& session, AudioReader& input, const RenderRequest& request) {
  const vst::AEffect& effect = session.effect();
  if (effect.numOutputs < 1) failRuntime("the plug-in has no outputs");
  if (effect.numInputs < 0) failRuntime("the plug-in reports a negative number of inputs");
  const bool replacing = (effect.flags & vst::effFlagsCanReplacing) != 0 && effect.processReplacing != nullptr;
  if (!replacing && effect.process == nullptr) failRuntime("the plug-in has no process function");

  const double sampleRate = input.sampleRate();
  RenderResult result;
  result.channels = std::min(effect.numOutputs, 2);
  MidiSchedule schedule(request.events, sampleRate);
  // Before the temporary file exists, so that no signal finds it unguarded.
  catchSignalsWhileWriting();
  SampleWriter output(request.outputPath, request.format, result.channels, input.sampleRate());

  session.start();
  result.reportedTail = std::max<vst::Int32>(session.tailSamples(), 0);
  result.latency = session.latencySamples();
  result.latencyCompensated = request.compensateLatency;
  result.tailFrames = request.tailSeconds   ? std::llround(*request.tailSeconds * sampleRate)
                      : result.reportedTail ? result.reportedTail
                                            : std::llround(kDefaultTailSeconds * sampleRate);
  const std::int64_t outputTotal = std::max<std::int64_t>(input.frames(), 0) + result.tailFrames;
  const LatencyCompensation compensation(request.compensateLatency, result.latency);
  const std::int64_t total = compensation.renderedFrames(outputTotal);

  const vst::Int32 block = request.blockSize;
  const int fileChannels = input.channels();
  const std::int64_t chunk =
      std::max<std::int64_t>(kFileChunkSamples / (std::max(fileChannels, result.channels) * block), 1) * block;
  std::vector<float> fileFrames(static_cast<std::size_t>(chunk) * static_cast<std::size_t>(fileChannels));
  std::vector<float> outFrames(static_cast<std::size_t>(chunk) * static_cast<std::size_t>(result.channels));
  ChannelBuffers inputs(effect.numInputs, block);
  ChannelBuffers outputs(effect.numOutputs, block);
  bool inputLeft = true;

  for (std::int64_t chunkStart = 0; chunkStart < total; chunkStart += chunk) {
    const std::int64_t chunkFrames = std::min(chunk, total - chunkStart);
    const std::int64_t read = inputLeft ? input.read(fileFrames.data(), chunkFrames) : 0;
    inputLeft = read == chunkFrames;
    for (std::int64_t offset = 0; offset < chunkFrames; offset += block) {
      if (interruptRequested()) failRuntime("interrupted; no output written");
      const auto frames = static_cast<vst::Int32>(std::min<std::int64_t>(block, chunkFrames - offset));
      const auto available = static_cast<vst::Int32>(std::clamp<std::int64_t>(read - offset, 0, frames));
      feedInputs(inputs, effect.numInputs, fileFrames.data() + offset * fileChannels, fileChannels, available, frames);
      session.process(inputs.data(), outputs.data(), frames, schedule.eventsFor(chunkStart + offset, frames));
      if (result.channels == 2) {
        interleave<2>(outputs, frames, outFrames.data() + offset * result.channels);
      } else {
        interleave<1>(outputs, frames, outFrames.data() + offset * result.channels);
      }
      if (request.progress) request.progress(compensation.outputFrames(chunkStart + offset + frames), outputTotal);
    }
    const std::int64_t kept = compensation.firstKept(chunkStart, chunkFrames);
    output.write(outFrames.data() + kept * result.channels, chunkFrames - kept);
    result.frames = compensation.outputFrames(chunkStart + chunkFrames);
  }

  session.stop();
  result.pluginSeconds = session.processSeconds();
  result.peak = output.peak();
  result.clippedSamples = output.clippedSamples();
  result.unsentEvents = schedule.countFrom(total);
  if (interruptRequested()) failRuntime("interrupted; no output written");
  output.commit();
  return result;
}

}  // namespace lumo::render
