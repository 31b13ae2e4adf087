#include "tools/render/render_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/render/render_error.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumo::render {
namespace {

class ProgressLine {
 public:
  ProgressLine(bool enabled, std::int64_t total, double sampleRate)
      : enabled(enabled), total(total), sampleRate(sampleRate), started(Clock::now()), shown(started) {}
  ~ProgressLine() {
    if (visible) std::fputs("\r\033[K", stderr);
  }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void update(std::int64_t done) {
    if (!enabled) return;
    const Clock::time_point now = Clock::now();
    // Short renders never show it; long ones refresh it four times a second.
    if (now - started < std::chrono::milliseconds(500) || now - shown < std::chrono::milliseconds(250)) return;
    shown = now;
    visible = true;
    std::fprintf(stderr, "\rlumo-render: %3d%%  %.1f of %.1f s",
                 static_cast<int>(100 * done / std::max<std::int64_t>(total, 1)),
                 static_cast<double>(done) / sampleRate, static_cast<double>(total) / sampleRate);
    std::fflush(stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled;
  bool visible = false;
  std::int64_t total;
  double sampleRate;
  Clock::time_point started;
  Clock::time_point shown;
};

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

// The largest magnitude among the samples and `peak`; NaN is passed over as std::max passes it over. Independent
// lanes spare each comparison the wait for the one before; the largest value comes out the same in any order.
float peakOf(const float* samples, vst::Int32 count, float peak) {
  vst::Int32 i = 0;
#if defined(__SSE2__)
  // maxps(x, kept) answers kept where x is NaN, as std::max(kept, x) does; written out, as the compiler leaves the
  // loop scalar.
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 lanes[4] = {_mm_set1_ps(peak), _mm_set1_ps(peak), _mm_set1_ps(peak), _mm_set1_ps(peak)};
  for (; i + 16 <= count; i += 16) {
    for (int k = 0; k < 4; ++k) {
      lanes[k] = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(samples + i + 4 * k), magnitude), lanes[k]);
    }
  }
  alignas(16) float kept[16];
  for (int k = 0; k < 4; ++k) _mm_store_ps(kept + 4 * k, lanes[k]);
  for (float lane : kept) peak = std::max(peak, lane);
#endif
  for (; i < count; ++i) peak = std::max(peak, std::abs(samples[i]));
  return peak;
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
  AudioWriter output(request.outputPath, result.channels, input.sampleRate());
  catchSignalsWhileWriting();

  session.start();
  result.reportedTail = std::max<vst::Int32>(session.tailSamples(), 0);
  result.latency = session.latencySamples();
  result.tailFrames = request.tailSeconds   ? std::llround(*request.tailSeconds * sampleRate)
                      : result.reportedTail ? result.reportedTail
                                            : std::llround(kDefaultTailSeconds * sampleRate);
  const std::int64_t total = std::max<std::int64_t>(input.frames(), 0) + result.tailFrames;

  const vst::Int32 block = request.blockSize;
  const int fileChannels = input.channels();
  const std::int64_t chunk =
      std::max<std::int64_t>(kFileChunkSamples / (std::max(fileChannels, result.channels) * block), 1) * block;
  std::vector<float> fileFrames(static_cast<std::size_t>(chunk) * static_cast<std::size_t>(fileChannels));
  std::vector<float> outFrames(static_cast<std::size_t>(chunk) * static_cast<std::size_t>(result.channels));
  ChannelBuffers inputs(effect.numInputs, block);
  ChannelBuffers outputs(effect.numOutputs, block);
  ProgressLine progress(request.showProgress, total, sampleRate);
  bool inputLeft = true;

  for (std::int64_t chunkStart = 0; chunkStart < total; chunkStart += chunk) {
    const std::int64_t chunkFrames = std::min(chunk, total - chunkStart);
    const std::int64_t read = inputLeft ? input.read(fileFrames.data(), chunkFrames) : 0;
    inputLeft = read == chunkFrames;
    for (std::int64_t offset = 0; offset < chunkFrames; offset += block) {
      if (interruptRequested()) failRuntime("interrupted; no output written");
      const auto frames = static_cast<vst::Int32>(std::min<std::int64_t>(block, chunkFrames - offset));
      const auto available = static_cast<vst::Int32>(std::clamp<std::int64_t>(read - offset, 0, frames));
      feedInputs(inputs, effect.numInputs, fileFrames.data() + offset * fileChannels, fileChannels, available,
                 frames);
      session.process(inputs.data(), outputs.data(), frames, schedule.eventsFor(chunkStart + offset, frames));
      for (int channel = 0; channel < result.channels; ++channel) {
        result.peak = peakOf(outputs.channel(channel), frames, result.peak);
      }
      if (result.channels == 2) {
        interleave<2>(outputs, frames, outFrames.data() + offset * result.channels);
      } else {
        interleave<1>(outputs, frames, outFrames.data() + offset * result.channels);
      }
      progress.update(chunkStart + offset + frames);
    }
    output.write(outFrames.data(), chunkFrames);
    result.frames = chunkStart + chunkFrames;
  }

  session.stop();
  result.pluginSeconds = session.processSeconds();
  result.unsentEvents = schedule.countFrom(total);
  if (interruptRequested()) failRuntime("interrupted; no output written");
  output.commit();
  return result;
}

}  // namespace lumo::render
