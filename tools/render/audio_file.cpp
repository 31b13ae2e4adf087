/*
 * Reads audio through libsndfile and writes results so that a target appears only when complete.
 * AudioWriter holds a PendingFile and lets libsndfile write to its descriptor, while
 * writeFileAtomically fills one with plain bytes. In both cases commit closes the temporary file
 * and renames it over the target, and leaving without a commit deletes it. pendingPath repeats the
 * temporary name for the fatal-signal handler; it has room for a single name, so the code expects
 * one PendingFile at a time.
 */
#include "tools/render/audio_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "tools/render/render_error.h"

namespace lumo::render {
namespace {

// The one temporary file in progress, for the fatal-signal handler (which may only use fixed memory).
char pendingPath[PATH_MAX] = {};
volatile std::sig_atomic_t interruptFlag = 0;

// Only sets the flag; the render has to ask interruptRequested() and stop by itself.
void onInterrupt(int) {
  interruptFlag = 1;
}

// Runs in a process that may already be corrupt, so it keeps to unlink and raise, which are
// allowed in signal handlers.
void onFatalSignal(int signal) {
  if (pendingPath[0] != '\0') unlink(pendingPath);
  // The default action was restored on entry: this ends the process as the signal would have.
  raise(signal);
}

std::string lowerExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // non-ASCII bytes can be.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

std::string systemError() {
  return std::strerror(errno);
}

}  // namespace

AudioReader::AudioReader(const std::string& path) : path(path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) failRuntime(path + ": " + systemError());
  // SF_TRUE hands the descriptor over: sf_close closes it too.
  file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (file == nullptr) failRuntime(path + ": not a readable audio file (" + sf_strerror(nullptr) + ")");
  if (info.channels < 1 || info.samplerate <= 0) failRuntime(path + ": no audio channels or no sample rate");
}

AudioReader::~AudioReader() {
  sf_close(file);
}

std::int64_t AudioReader::read(float* interleaved, std::int64_t frameCount) {
  const sf_count_t done = sf_readf_float(file, interleaved, frameCount);
  // A short count alone is the end of the file; only together with an error is it a failure.
  if (done < frameCount && sf_error(file) != SF_ERR_NO_ERROR) {
    failRuntime(path + ": " + sf_strerror(file));
  }
  return done;
}

int outputFormatFor(const std::string& path) {
  const std::string extension = lowerExtension(path);
  if (extension == ".wav") return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  if (extension == ".aif" || extension == ".aiff") return SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
  // libsndfile has no float format for FLAC, so 24-bit integers are used.
  if (extension == ".flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  failUsage(path + ": unknown output format (use .wav, .flac, .aif or .aiff)");
}

PendingFile::PendingFile(const std::string& target) : targetPath(target) {
  const std::filesystem::path where(target);
  // The same folder as the target, because rename cannot cross file systems. out/take.wav gets a
  // temporary out/.take.wav.XXXXXX, whose X's mkstemp replaces.
  const std::filesystem::path folder = where.has_parent_path() ? where.parent_path() : std::filesystem::path(".");
  temporaryPath = (folder / ("." + where.filename().string() + ".XXXXXX")).string();
  // A length equal to the buffer is refused as well, since the terminating null must fit.
  if (temporaryPath.size() >= sizeof pendingPath) failRuntime(target + ": path too long");
  fd = mkstemp(temporaryPath.data());
  if (fd < 0) failRuntime("cannot write " + target + ": " + systemError());
  std::memcpy(pendingPath, temporaryPath.c_str(), temporaryPath.size() + 1);
  // mkstemp makes the file private; the result gets the permissions any new file would get.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so the old one goes straight back. A mask of 022
  // gives 0666 & ~022 = 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

PendingFile::~PendingFile() {
  // commit() sets fd to -1, so this runs only for a file that was never committed.
  if (fd >= 0) {
    close(fd);
    unlink(temporaryPath.c_str());
  }
  pendingPath[0] = '\0';
}

void PendingFile::commit() {
  const int closing = fd;
  // Cleared before closing, so that the destructor cannot close the same number a second time.
  fd = -1;
  // close can report a late write error; the rename is then skipped and an existing target stays
  // as it was.
  if (close(closing) != 0 || rename(temporaryPath.c_str(), targetPath.c_str()) != 0) {
    // Taken before unlink, which may change errno.
    const std::string reason = systemError();
    unlink(temporaryPath.c_str());
    failRuntime("cannot write " + targetPath + ": " + reason);
  }
  pendingPath[0] = '\0';
}

AudioWriter::AudioWriter(const std::string& target, int channels, int sampleRate)
    : pending(target), channelCount(channels) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = outputFormatFor(target);
  // SF_FALSE leaves the descriptor with `pending`, which closes it in its own commit or
  // destructor.
  file = sf_open_fd(pending.descriptor(), SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) failRuntime("cannot write " + target + ": " + sf_strerror(nullptr));
  // Integer formats clip instead of wrapping around.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // The summary reports the peak already; the library's PEAK chunk would scan every sample once more, one by one.
  sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

AudioWriter::~AudioWriter() {
  // libsndfile may still write to the descriptor while closing, so this has to come before
  // `pending` is destroyed.
  closeFile();
}

void AudioWriter::closeFile() {
  if (file != nullptr) sf_close(file);
  file = nullptr;
}

void AudioWriter::write(const float* interleaved, std::int64_t frameCount) {
  if (sf_writef_float(file, interleaved, frameCount) != frameCount) {
    // The FLAC encoder refuses NaN without setting an error of its own.
    const std::int64_t samples = frameCount * channelCount;
    const bool notNumbers = std::any_of(interleaved, interleaved + samples, [](float x) { return std::isnan(x); });
    failRuntime("cannot write " + pending.target() + ": " +
                (notNumbers ? "the plug-in's output holds NaN samples, which this format cannot store (.wav and "
                              ".aif can)"
                            : sf_strerror(file)));
  }
}

void AudioWriter::commit() {
  // This completes the header, so it must precede pending.commit(), which closes the descriptor
  // and renames the file.
  const int closed = sf_close(file);
  file = nullptr;
  if (closed != 0) failRuntime("cannot write " + pending.target() + ": " + sf_error_number(closed));
  pending.commit();
}

void writeFileAtomically(const std::string& target, std::span<const unsigned char> bytes) {
  PendingFile pending(target);
  std::size_t written = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (written < bytes.size()) {
    const ssize_t step = ::write(pending.descriptor(), bytes.data() + written, bytes.size() - written);
    // The interrupt handlers are installed without SA_RESTART, so a signal can break off a write
    // before it stored anything.
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) failRuntime("cannot write " + target + ": " + systemError());
    written += static_cast<std::size_t>(step);
  }
  pending.commit();
}

void catchSignalsWhileWriting() {
  struct sigaction interrupt {};
  interrupt.sa_handler = onInterrupt;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, nullptr);
  sigaction(SIGTERM, &interrupt, nullptr);

  struct sigaction fatal {};
  fatal.sa_handler = onFatalSignal;
  // SA_RESETHAND restores the default action on entry, and SA_NODEFER leaves the signal unblocked,
  // so the raise in the handler takes effect at once.
  fatal.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&fatal.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &fatal, nullptr);
}

bool interruptRequested() {
  return interruptFlag != 0;
}

}  // namespace lumo::render
