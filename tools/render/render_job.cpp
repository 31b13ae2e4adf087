#include "tools/render/render_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/render/render_error.h"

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
  std::vector<float> fileFrames(static_cast<std::size_t>(block) * static_cast<std::size_t>(fileChannels));
  std::vector<float> outFrames(static_cast<std::size_t>(block) * static_cast<std::size_t>(result.channels));
  ChannelBuffers inputs(effect.numInputs, block);
  ChannelBuffers outputs(effect.numOutputs, block);
  ProgressLine progress(request.showProgress, total, sampleRate);
  bool inputLeft = true;

  for (std::int64_t position = 0; position < total; position += block) {
    if (interruptRequested()) failRuntime("interrupted; no output written");
    const auto frames = static_cast<vst::Int32>(std::min<std::int64_t>(block, total - position));
    const std::int64_t read = inputLeft ? input.read(fileFrames.data(), frames) : 0;
    inputLeft = read == frames;
    for (int channel = 0; channel < effect.numInputs; ++channel) {
      float* destination = inputs.channel(channel);
      const int source = fileChannels == 1 ? 0 : channel;
      for (vst::Int32 i = 0; i < frames; ++i) {
        destination[i] = i < read && source < fileChannels ? fileFrames[i * fileChannels + source] : 0.0f;
      }
    }
    session.process(inputs.data(), outputs.data(), frames, schedule.eventsFor(position, frames));
    for (int channel = 0; channel < result.channels; ++channel) {
      const float* source = outputs.channel(channel);
      for (vst::Int32 i = 0; i < frames; ++i) {
        outFrames[i * result.channels + channel] = source[i];
        result.peak = std::max(result.peak, std::abs(source[i]));
      }
    }
    output.write(outFrames.data(), frames);
    result.frames = position + frames;
    progress.update(result.frames);
  }

  session.stop();
  result.pluginSeconds = session.processSeconds();
  result.unsentEvents = schedule.countFrom(total);
  if (interruptRequested()) failRuntime("interrupted; no output written");
  output.commit();
  return result;
}

}  // namespace lumo::render
