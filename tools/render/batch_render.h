// A batch: its files rendered several at a time, each on a worker thread through a plug-in instance of its own that
// only that thread touches, created from the one loaded library and set up as a render of that file alone would
// be. A file that fails is reported with its name and the others go on. One progress line for the whole batch.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/render/batch_plan.h"
#include "tools/render/plugin_setup.h"
#include "tools/render/render_job.h"
#include "vst/plugin_loader.h"

namespace lumo::render {

struct BatchSettings {
  PluginSetup setup;
  RenderRequest request;  // every field but the output's path and format
  int jobs = 1;
  bool quiet = false;
  bool showProgress = false;
};

struct BatchOutcome {
  std::size_t rendered = 0;
  std::size_t failed = 0;
  bool interrupted = false;  // by SIGINT or SIGTERM: the files not started were left out
};

BatchOutcome renderBatch(const vst::PluginLibrary& library, const std::vector<BatchFile>& files,
                         const BatchSettings& settings);

// The processors this process may run on.
int availableProcessors();

}  // namespace lumo::render
