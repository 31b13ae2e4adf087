// The files of a batch: each input (a folder stands for the audio files in it, in name order) and the file it is
// rendered to, DIR/NAME.TYPE, the type from --type or else the input's own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/render/output_format.h"

namespace lumo::render {

struct BatchFile {
  std::string input;
  std::string output;
  OutputFormat format;
};

// Throws a usage error for an output type that cannot be written, two inputs that would write the same output, an
// output that is one of the inputs, or nothing to render; a runtime error when a folder cannot be read.
std::vector<BatchFile> planBatch(const std::vector<std::string>& inputs, const std::string& outDir,
                                 const std::optional<std::string>& type, const SampleOptions& samples);

}  // namespace lumo::render
