// Running lumo-render on short files in a scratch folder, and reading back what it wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lumo::render::test {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

struct Audio {
  int channels = 0;
  int sampleRate = 0;
  int format = 0;              // libsndfile's, as read
  std::vector<float> samples;  // interleaved

  std::size_t frames() const { return channels == 0 ? 0 : samples.size() / static_cast<std::size_t>(channels); }
  float at(std::size_t frame, int channel) const {
    return samples[frame * static_cast<std::size_t>(channels) + channel];
  }
};

// A scratch folder per test, and the tools run inside it.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& name) const { return (folder / name).string(); }
  // lumo-render with these arguments; the probe plug-ins append their log to probeLog().
  ToolRun render(const std::vector<std::string>& args) const;
  ToolRun run(std::vector<std::string> command) const;
  // Starts a command without waiting; finish with waitFor.
  pid_t start(std::vector<std::string> command) const;
  pid_t startRender(const std::vector<std::string>& args) const;
  static int waitFor(pid_t child);
  std::string probeLog() const;
  // Every entry of the scratch folder, hidden ones included.
  std::vector<std::string> folderEntries() const;

  std::filesystem::path folder;
  // Added to the environment of every command started.
  std::vector<std::string> environment;
};

// Every entry of a folder, hidden ones included, in name order.
std::vector<std::string> entriesOf(const std::filesystem::path& where);
std::vector<std::string> lines(const std::string& text);

// A short stereo test signal: distinct, non-repeating values on each channel.
Audio testSignal(int channels, int frames, int sampleRate = 44100);
void writeAudio(const std::string& path, const Audio& audio);
Audio readAudio(const std::string& path);
std::vector<unsigned char> readBytes(const std::string& path);
// Big-endian 32-bit field at `offset`.
std::int32_t bigEndian32(const std::vector<unsigned char>& bytes, std::size_t offset);
std::vector<unsigned char> fromHex(const std::string& text);

}  // namespace lumo::render::test
