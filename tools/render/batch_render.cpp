/*
 * Renders a list of files on several threads while the calling thread draws the progress line.
 * Workers take files from a shared counter until none are left or an interrupt is requested, and
 * each file gets its own reader and plug-in session. Results meet in atomic counters, and one
 * mutex keeps reports, errors and the progress line from mixing on the console. The outcome is
 * read only after the workers have been joined.
 */
#include "tools/render/batch_render.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "tools/render/audio_file.h"
#include "tools/render/render_error.h"
#include "tools/render/render_report.h"
#include "tools/render/status_line.h"

namespace lumo::render {
namespace {

using Clock = std::chrono::steady_clock;

// The input's length in seconds, for the estimate of the time left; 0 for a file that cannot be read (its render
// reports why).
double inputSeconds(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return 0.0;
  sf_close(file);
  return info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0.0;
}

// Rounds to the nearest second before splitting, so 59.6 gives 1:00 and not 0:60; 3725 gives
// 1:02:05.
std::string clockText(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

// A message about a file, naming it unless the message does already.
std::string aboutFile(const std::string& file, const std::string& message) {
  return message.starts_with(file + ":") ? message : file + ": " + message;
}

class Batch {
 public:
  Batch(const vst::PluginLibrary& library, const std::vector<BatchFile>& files, const BatchSettings& settings)
      : library(library), files(files), settings(settings), status(settings.showProgress) {
    if (settings.showProgress) {
      for (const BatchFile& file : files) totalSeconds += inputSeconds(file.input);
    }
  }

  BatchOutcome run() {
    catchSignalsWhileWriting();
    // No more workers than files. The list must not be empty, as clamp needs an upper bound of at
    // least 1; planBatch throws rather than return an empty one.
    const int wanted = std::clamp<int>(settings.jobs, 1, static_cast<int>(files.size()));
    std::vector<std::thread> workers;
    try {
      while (static_cast<int>(workers.size()) < wanted) workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // The system gives fewer threads than asked for: the batch runs on those it gave.
      if (workers.empty()) throw;
    }
    watch(static_cast<int>(workers.size()));
    for (std::thread& worker : workers) worker.join();
    status.clear();
    BatchOutcome outcome;
    outcome.rendered = rendered.load();
    outcome.failed = failed.load();
    outcome.interrupted = interruptRequested();
    return outcome;
  }

 private:
  void work() {
    // The counter hands each index to one worker, so whoever is free takes the next file. The
    // interrupt flag is looked at before each file is started.
    for (std::size_t index = next++; index < files.size() && !interruptRequested(); index = next++) {
      render(files[index]);
    }
    // Counted under the lock that watch() waits with, so the last notification cannot fall between
    // its test and its sleep.
    std::lock_guard<std::mutex> lock(console);
    ++finishedWorkers;
    finished.notify_all();
  }

  void render(const BatchFile& file) {
    try {
      AudioReader input(file.input);
      // Created on the worker's own thread, because the values the host callback answers from are
      // kept per thread and the session sets them for this file's sample rate.
      EffectSession session(library, static_cast<float>(input.sampleRate()), settings.request.blockSize);
      applySetup(session, settings.setup);
      RenderRequest request = settings.request;
      request.outputPath = file.output;
      request.format = file.format;
      std::int64_t counted = 0;
      const std::int64_t inputFrames = input.frames();
      const double rate = input.sampleRate();
      if (settings.showProgress) {
        request.progress = [&](std::int64_t done, std::int64_t) {
          // Frames past the input's end are not counted, and each call adds only what is new: at
          // 48000 Hz, reports of 24000 and then 48000 add 0.5 s each.
          const std::int64_t reached = std::min(done, inputFrames);
          if (reached > counted) secondsDone.fetch_add(static_cast<double>(reached - counted) / rate);
          counted = std::max(counted, reached);
        };
      }
      const RenderResult result = renderFile(session, input, request);
      // Taken only after rendering, so files render side by side and just their reports take
      // turns.
      std::lock_guard<std::mutex> lock(console);
      status.clear();
      reportRender(file.input, result, rate, settings.quiet);
      ++rendered;
    } catch (const std::exception& error) {
      std::lock_guard<std::mutex> lock(console);
      status.clear();
      std::fflush(stdout);
      std::fprintf(stderr, "lumo-render: %s\n", aboutFile(file.input, error.what()).c_str());
      ++failed;
    }
  }

  // The progress line, redrawn until every worker is done.
  void watch(int workers) {
    std::unique_lock<std::mutex> lock(console);
    // Waiting releases the lock, so workers can report in between; it is held again while the line
    // is drawn.
    while (!finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return finishedWorkers == workers; })) {
      if (status.due()) status.show(progressText());
    }
  }

  std::string progressText() const {
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    const double done = secondsDone.load();
    const double speed = elapsed > 0.0 ? done / elapsed : 0.0;
    char text[160];
    std::snprintf(text, sizeof text, "lumo-render: %zu of %zu files, %.1f s of audio per second", rendered + failed,
                  files.size(), speed);
    std::string line = text;
    if (failed > 0) line += ", " + std::to_string(failed.load()) + " failed";
    // With 600 s in total, 200 done and a speed of 20, 400 / 20 gives 0:20 left. Without a speed
    // there is no estimate, which also avoids dividing by zero.
    if (speed > 0.0) line += ", " + clockText(std::max(totalSeconds - done, 0.0) / speed) + " left";
    return line;
  }

  const vst::PluginLibrary& library;
  const std::vector<BatchFile>& files;
  const BatchSettings& settings;
  const Clock::time_point started = Clock::now();
  double totalSeconds = 0.0;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> rendered{0};
  std::atomic<std::size_t> failed{0};
  std::atomic<double> secondsDone{0.0};
  // Held while writing to the console and for the count of finished workers.
  std::mutex console;
  std::condition_variable finished;
  int finishedWorkers = 0;
  StatusLine status;
};

}  // namespace

BatchOutcome renderBatch(const vst::PluginLibrary& library, const std::vector<BatchFile>& files,
                         const BatchSettings& settings) {
  return Batch(library, files, settings).run();
}

int availableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask holds the processors this process is allowed, which may be fewer than the
  // machine has. The fallback may answer 0 when it cannot tell, hence the floor of 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

}  // namespace lumo::render
