#include "tools/render/audio_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "tools/render/render_error.h"

namespace lumo::render {
namespace {

// The temporary files in progress, for the fatal-signal handler (which may only use fixed memory and lock-free
// atomics). A slot is taken (`taken`), its path written, then published (`ready`); cleared in the reverse order.
struct PendingSlot {
  std::atomic<bool> taken{false};
  std::atomic<bool> ready{false};
  char path[PATH_MAX] = {};
};
PendingSlot pendingSlots[kMaxPendingFiles];
// Temporary files being created right now, and whether a fatal signal is ending the process: the handler waits for
// the creations under way to publish their file, and creations that come later never start.
std::atomic<int> creating{0};
std::atomic<bool> dying{false};
std::atomic<bool> interruptFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void onInterrupt(int) {
  interruptFlag.store(true);
}

void onFatalSignal(int signal) {
  // Threads that crash while another cleans up wait for it to end the process.
  if (dying.exchange(true)) {
    for (;;) pause();
  }
  const timespec moment{0, 100000};
  while (creating.load() > 0) nanosleep(&moment, nullptr);
  for (PendingSlot& slot : pendingSlots) {
    if (slot.ready.load()) unlink(slot.path);
  }
  // With the default action back, this ends the process as the signal would have.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

int publishPending(const std::string& path) {
  for (int index = 0; index < kMaxPendingFiles; ++index) {
    PendingSlot& slot = pendingSlots[index];
    if (slot.taken.exchange(true)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.ready.store(true);
    return index;
  }
  return -1;
}

void withdrawPending(int index) {
  if (index < 0) return;
  pendingSlots[index].ready.store(false);
  pendingSlots[index].taken.store(false);
}

std::string systemError() {
  return std::strerror(errno);
}

// The process's file-creation mask, read once: reading it means setting it for a moment, which must not race.
mode_t creationMask() {
  static const mode_t mask = [] {
    const mode_t current = umask(0);
    umask(current);
    return current;
  }();
  return mask;
}

// libsndfile keeps the error of a failed open in one variable for the whole process: the renders of a batch open
// their files one at a time, so that each reads its own error.
SNDFILE* openSoundFile(int fd, int mode, SF_INFO& info, int closeDescriptor, std::string& error) {
  static std::mutex lock;
  const std::lock_guard<std::mutex> guard(lock);
  SNDFILE* file = sf_open_fd(fd, mode, &info, closeDescriptor);
  if (file == nullptr) error = sf_strerror(nullptr);
  return file;
}

}  // namespace

AudioReader::AudioReader(const std::string& path) : path(path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) failRuntime(path + ": " + systemError());
  std::string error;
  file = openSoundFile(fd, SFM_READ, info, SF_TRUE, error);
  if (file == nullptr) failRuntime(path + ": not a readable audio file (" + error + ")");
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

PendingFile::PendingFile(const std::string& target) : targetPath(target) {
  const std::filesystem::path where(target);
  const std::filesystem::path folder = where.has_parent_path() ? where.parent_path() : std::filesystem::path(".");
  temporaryPath = (folder / ("." + where.filename().string() + ".XXXXXX")).string();
  if (temporaryPath.size() >= PATH_MAX) failRuntime(target + ": path too long");
  creating.fetch_add(1);
  if (dying.load()) {
    // Another thread crashed and the process is ending; a file made now could outlive it.
    creating.fetch_sub(1);
    for (;;) pause();
  }
  fd = mkstemp(temporaryPath.data());
  const int error = errno;
  if (fd >= 0) slot = publishPending(temporaryPath);
  if (fd >= 0 && slot < 0) {
    close(fd);
    unlink(temporaryPath.c_str());
  }
  creating.fetch_sub(1);
  if (fd < 0) failRuntime("cannot write " + target + ": " + std::strerror(error));
  if (slot < 0) {
    fd = -1;
    failRuntime("cannot write " + target + ": more than " + std::to_string(kMaxPendingFiles) + " files at once");
  }
  // mkstemp makes the file private; the result gets the permissions any new file would get.
  fchmod(fd, 0666 & ~creationMask());
}

PendingFile::~PendingFile() {
  if (fd >= 0) {
    close(fd);
    unlink(temporaryPath.c_str());
  }
  withdrawPending(slot);
}

void PendingFile::commit() {
  const int closing = fd;
  fd = -1;
  if (close(closing) != 0 || rename(temporaryPath.c_str(), targetPath.c_str()) != 0) {
    const std::string reason = systemError();
    unlink(temporaryPath.c_str());
    failRuntime("cannot write " + targetPath + ": " + reason);
  }
  withdrawPending(slot);
  slot = -1;
}

AudioWriter::AudioWriter(const std::string& target, int format, int channels, int sampleRate) : pending(target) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = format;
  std::string error;
  file = openSoundFile(pending.descriptor(), SFM_WRITE, info, SF_FALSE, error);
  if (file == nullptr) failRuntime("cannot write " + target + ": " + error);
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
  if (sf_writef_float(file, interleaved, frameCount) != frameCount) failWrite();
}

void AudioWriter::write(const std::int32_t* interleaved, std::int64_t frameCount) {
  if (sf_writef_int(file, interleaved, frameCount) != frameCount) failWrite();
}

void AudioWriter::failWrite() const {
  failRuntime("cannot write " + pending.target() + ": " + sf_strerror(file));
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
  fatal.sa_flags = SA_NODEFER;
  sigemptyset(&fatal.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &fatal, nullptr);
}

bool interruptRequested() {
  return interruptFlag.load(std::memory_order_relaxed);
}

}  // namespace lumo::render
