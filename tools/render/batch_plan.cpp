/*
 * Works out which file each input becomes and in what format, without rendering anything. Folders
 * are first expanded into their audio files, and each file gets its output path and format. Only
 * when the list is complete are the outputs checked against the inputs and each other, so a clash
 * anywhere stops the whole plan. Paths are compared in a normalised form, but the plan and
 * messages keep their spelling.
 */
#include "tools/render/batch_plan.h"

#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "tools/render/command_text.h"
#include "tools/render/render_error.h"

namespace lumo::render {
namespace {

namespace fs = std::filesystem;

// The extensions of the formats libsndfile reads, as it lists them, and the short AIFF one.
std::set<std::string> readableExtensions() {
  std::set<std::string> extensions = {"aif"};
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension != nullptr) {
      extensions.insert(lowerCase(info.extension));
    }
  }
  return extensions;
}

// The extension without its dot and in lower case, to match the set above: Song.WAV gives wav, a
// name without an extension gives an empty string.
std::string extensionOf(const fs::path& path) {
  const std::string extension = path.extension().string();
  return extension.empty() ? extension : lowerCase(extension.substr(1));
}

// A folder's audio files, hidden ones (the temporary files of a render among them) left out.
std::vector<std::string> audioFilesIn(const fs::path& folder) {
  static const std::set<std::string> readable = readableExtensions();
  std::vector<std::string> files;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(".") && entry->is_regular_file(error) && readable.contains(extensionOf(name))) {
      files.push_back(entry->path().string());
    }
  }
  if (error) failRuntime("cannot read folder " + folder.string() + ": " + error.message());
  // Directory iteration has no defined order; sorting keeps the plan the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// The same file under any spelling of its path, as far as the path alone tells.
std::string comparable(const fs::path& path) {
  return fs::weakly_canonical(fs::absolute(path)).string();
}

}  // namespace

std::vector<BatchFile> planBatch(const std::vector<std::string>& inputs, const std::string& outDir,
                                 const std::optional<std::string>& type, const SampleOptions& samples) {
  std::vector<BatchFile> files;
  for (const std::string& input : inputs) {
    std::error_code ignored;
    // A path that is missing or cannot be examined does not count as a folder, so it enters the
    // plan as a file name.
    const std::vector<std::string> found =
        fs::is_directory(input, ignored) ? audioFilesIn(input) : std::vector<std::string>{input};
    for (const std::string& file : found) {
      BatchFile planned;
      planned.input = file;
      fs::path output = fs::path(outDir) / fs::path(file).filename();
      if (type) {
        // Only the last extension is replaced: with type flac, take.1.wav becomes take.1.flac.
        output.replace_extension(*type);
      } else if (!isOutputType(extensionOf(file))) {
        failUsage(file + ": no output type of its own (.wav, .flac, .aif or .aiff); give --type");
      }
      planned.output = output.string();
      planned.format = outputFormatFor(planned.output, samples);
      files.push_back(planned);
    }
  }
  if (files.empty()) failUsage("nothing to render: the folders given hold no audio files");

  std::set<std::string> inputPaths;
  for (const BatchFile& file : files) inputPaths.insert(comparable(file.input));
  std::map<std::string, const BatchFile*> writers;
  for (const BatchFile& file : files) {
    const std::string output = comparable(file.output);
    if (inputPaths.contains(output)) failUsage(file.output + " is an input too; give another --out-dir or --type");
    // The map keeps the first file for each output, so the message can name both: a/x.wav and
    // b/x.wav both lead to x.wav in the output folder. The pointers stay valid because files no
    // longer grows.
    const auto [earlier, added] = writers.emplace(output, &file);
    if (!added) failUsage(earlier->second->input + " and " + file.input + " would both be written to " + file.output);
  }
  return files;
}

}  // namespace lumo::render
