/*
 * Runs a command as a child process for each test and collects its exit code, output and log, next
 * to helpers that make, write and read short audio files. SetUp creates a unique folder with a
 * "work" folder inside; commands read and write audio in "work", while stdout, stderr and the
 * probe log land one level above. render() and startRender() prefix the tool's path, and
 * everything is launched through start(). Because the output files have fixed names, a test should
 * let one command finish before it starts the next.
 */
#include "tests/render/render_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/child_process.h"

extern char** environ;

namespace lumo::render::test {
namespace {

// A file that cannot be opened reads as an empty string, so a command that never wrote a log looks
// the same as one with an empty log.
std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

void RenderTest::SetUp() {
  // mkdtemp replaces the X's in place, which is why the pattern is a modifiable string and holds
  // the real folder name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "lumo-render-test.XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  folder = std::filesystem::path(pattern) / "work";
  std::filesystem::create_directory(folder);
}

void RenderTest::TearDown() {
  // Removing the parent takes the captured output and the log along with the work folder.
  std::filesystem::remove_all(folder.parent_path());
}

// Returns the child's pid, or -1 if it could not be spawned. The command is taken by value because
// argv needs writable pointers into strings that live until the spawn.
pid_t RenderTest::start(std::vector<std::string> command) const {
  // Output and log go beside the scratch folder, so the folder holds only what the tool writes.
  const std::filesystem::path side = folder.parent_path();
  std::vector<char*> argv;
  for (std::string& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Probe settings inherited from the caller's shell are dropped, so only those a test puts into
    // `environment` reach the plug-in.
    if (!std::string_view(*entry).starts_with("LUMO_PROBE_")) variables.emplace_back(*entry);
  }
  variables.push_back("LUMO_PROBE_LOG=" + (side / "probe.log").string());
  variables.insert(variables.end(), environment.begin(), environment.end());
  // Pointers are collected only once `variables` is complete; a later push_back could move the
  // strings and leave them dangling.
  std::vector<char*> envp;
  for (std::string& entry : variables) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (side / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (side / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t child = -1;
  // posix_spawnp returns an error number instead of setting errno, so anything but 0 is a failure.
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? child : -1;
}

pid_t RenderTest::startRender(const std::vector<std::string>& args) const {
  std::vector<std::string> command = {LUMO_RENDER};
  command.insert(command.end(), args.begin(), args.end());
  return start(std::move(command));
}

int RenderTest::waitFor(pid_t child) {
  int status = 0;
  // The check for a negative pid comes first because waitpid(-1) would wait for any child at all.
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return lumo::test::exitCodeOf(status);
}

ToolRun RenderTest::run(std::vector<std::string> command) const {
  ToolRun result;
  // Waits before reading, since the files are complete only when the child has ended.
  result.exitCode = waitFor(start(std::move(command)));
  result.out = readText(folder.parent_path() / "stdout");
  result.err = readText(folder.parent_path() / "stderr");
  return result;
}

ToolRun RenderTest::render(const std::vector<std::string>& args) const {
  std::vector<std::string> command = {LUMO_RENDER};
  command.insert(command.end(), args.begin(), args.end());
  return run(std::move(command));
}

std::string RenderTest::probeLog() const {
  return readText(folder.parent_path() / "probe.log");
}

std::vector<std::string> RenderTest::folderEntries() const {
  return entriesOf(folder);
}

std::vector<std::string> entriesOf(const std::filesystem::path& where) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(where)) names.push_back(entry.path().filename());
  // directory_iterator gives no particular order; sorting makes two listings comparable with ==.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  // A final newline adds no empty entry, but empty lines in between are kept: "a\n\nb\n" gives
  // "a", "", "b".
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

Audio testSignal(int channels, int frames, int sampleRate) {
  Audio audio{channels, sampleRate, 0, {}};
  for (int i = 0; i < frames; ++i) {
    for (int channel = 0; channel < channels; ++channel) {
      // At frame 0 channel 0 is 0 and channel 1 is 0.5 * sin(1), about 0.42. The peak stays near
      // 0.5, well clear of clipping.
      audio.samples.push_back(static_cast<float>(0.5 * std::sin(0.01 * i * (channel + 1) + channel) + 1e-4 * (i % 7)));
    }
  }
  return audio;
}

void writeAudio(const std::string& path, const Audio& audio) {
  SF_INFO info{};
  info.samplerate = audio.sampleRate;
  info.channels = audio.channels;
  // Float samples are stored as they are, NaN included; the `format` of the Audio passed in is not
  // used.
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  sf_writef_float(file, audio.samples.data(), static_cast<sf_count_t>(audio.frames()));
  sf_close(file);
}

Audio readAudio(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  Audio audio;
  if (file == nullptr) {
    // ASSERT cannot be used in a function that returns a value. The empty Audio has 0 frames, so
    // comparisons with a real signal fail instead of reading out of bounds.
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return audio;
  }
  audio.channels = info.channels;
  audio.sampleRate = info.samplerate;
  audio.format = info.format;
  audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, audio.samples.data(), info.frames);
  sf_close(file);
  return audio;
}

std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::int32_t bigEndian32(const std::vector<unsigned char>& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  // at() throws if fewer than four bytes remain. The bytes ff ff ff fe give -2.
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | bytes.at(offset + i);
  return static_cast<std::int32_t>(value);
}

std::vector<unsigned char> fromHex(const std::string& text) {
  std::vector<unsigned char> bytes;
  // Takes two digits at a time, "1fa0" giving 31 and 160; an odd last digit is dropped.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace lumo::render::test
