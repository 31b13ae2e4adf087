// Audio files through libsndfile, and output files that appear only when complete: everything is written to a
// hidden temporary file beside the target and renamed into place at the end.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <span>
#include <string>

namespace lumo::render {

class AudioReader {
 public:
  explicit AudioReader(const std::string& path);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  std::int64_t frames() const { return info.frames; }
  int channels() const { return info.channels; }
  int sampleRate() const { return info.samplerate; }
  // Interleaved frames; answers how many were read (0 at the end).
  std::int64_t read(float* interleaved, std::int64_t frameCount);

 private:
  std::string path;
  SF_INFO info{};
  SNDFILE* file = nullptr;
};

// As many temporary files as this may be pending at once, one per render running (and their paths are kept in fixed
// memory for the fatal-signal handler).
constexpr int kMaxPendingFiles = 256;

// A temporary file beside `target`; commit() renames it to `target`, destruction without commit removes it.
class PendingFile {
 public:
  explicit PendingFile(const std::string& target);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int descriptor() const { return fd; }
  const std::string& target() const { return targetPath; }
  void commit();

 private:
  std::string targetPath;
  std::string temporaryPath;
  int fd = -1;
  int slot = -1;
};

class AudioWriter {
 public:
  // `format`: libsndfile's container and sample format.
  AudioWriter(const std::string& target, int format, int channels, int sampleRate);
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  void write(const float* interleaved, std::int64_t frameCount);
  // Whole-range 32-bit integers, as libsndfile takes them for any integer format: the sample in the top bits.
  void write(const std::int32_t* interleaved, std::int64_t frameCount);
  const std::string& target() const { return pending.target(); }
  void commit();

 private:
  void closeFile();
  [[noreturn]] void failWrite() const;

  PendingFile pending;
  SNDFILE* file = nullptr;
};

void writeFileAtomically(const std::string& target, std::span<const unsigned char> bytes);

// SIGINT and SIGTERM raise the flag below instead of killing the process, so a render can stop and clean up;
// fatal signals (a crashing plug-in) remove the pending temporary file before the process dies.
void catchSignalsWhileWriting();
bool interruptRequested();

}  // namespace lumo::render
