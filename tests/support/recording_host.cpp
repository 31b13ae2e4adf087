/*
 * Answers the plug-in's host callback from a configurable set of replies and records the calls it
 * gets. The callback is a plain function, so route() has to find the host object first: the one
 * now creating an effect on this thread, or else the one registered for the effect. instantiate()
 * sets up both ways in turn, and forget() or the destructor ends the routing. The registry has its
 * own mutex, apart from the one guarding a host's settings and recorded calls, and the two are not
 * held together.
 */
#include "tests/support/recording_host.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unordered_map>

#include "vst/audio_effect.h"

namespace lumo::test {
namespace {

// Our plug-in base asks into a buffer of this size; a longer answer is cut.
constexpr std::size_t kHostTextLimit = vst::kTextScratchSize - 1;

std::mutex registryMutex;
std::unordered_map<const vst::AEffect*, RecordingHost*> registry;
// The host creating an effect on this thread; its effect is not registered yet.
thread_local RecordingHost* creatingHost = nullptr;

RecordingHost* hostFor(const vst::AEffect* effect) {
  // Comes before the lookup because during creation the effect may be null or not yet in the
  // registry. Thread-local storage keeps creations on different threads from taking each other's
  // calls.
  if (creatingHost != nullptr) return creatingHost;
  std::lock_guard<std::mutex> guard(registryMutex);
  auto found = registry.find(effect);
  return found == registry.end() ? nullptr : found->second;
}

void writeText(const std::string& text, void* ptr) {
  // Leaves room for the terminator: with a limit of 63, a text of 70 characters would be cut to 63
  // and the zero written at index 63.
  const std::size_t length = std::min(text.size(), kHostTextLimit);
  std::memcpy(ptr, text.data(), length);
  static_cast<char*>(ptr)[length] = '\0';
}

}  // namespace

RecordingHost::RecordingHost(HostConfig config) : config(std::move(config)) {}

RecordingHost::~RecordingHost() {
  std::lock_guard<std::mutex> guard(registryMutex);
  // Removes entries that were not forgotten, so a later call from such an effect finds no host and
  // gets 0 instead of reaching a destroyed object.
  std::erase_if(registry, [this](const auto& entry) { return entry.second == this; });
}

vst::IntPtr RecordingHost::route(vst::AEffect* effect, vst::Int32 opcode, vst::Int32 index, vst::IntPtr value,
                                 void* ptr, float opt) {
  RecordingHost* host = hostFor(effect);
  return host == nullptr ? 0 : host->answer(opcode, index, value, ptr, opt);
}

std::unique_ptr<vst::HostedEffect> RecordingHost::instantiate(const vst::PluginLibrary& library, std::string& error) {
  // Saved rather than assumed null, so a creation nested inside another on the same thread hands
  // the calls back to the outer host.
  RecordingHost* const outer = creatingHost;
  creatingHost = this;
  std::unique_ptr<vst::HostedEffect> hosted = vst::HostedEffect::create(library, route, error);
  creatingHost = outer;
  if (hosted) {
    std::lock_guard<std::mutex> guard(registryMutex);
    // Overwrites an entry left under the same address, so a new effect is not routed to the host
    // of an old one.
    registry[hosted->effect()] = this;
  }
  return hosted;
}

void RecordingHost::forget(const vst::AEffect* effect) {
  std::lock_guard<std::mutex> guard(registryMutex);
  auto found = registry.find(effect);
  // The owner is compared because the address may by now belong to an effect registered by another
  // host, whose entry must stay.
  if (found != registry.end() && found->second == this) registry.erase(found);
}

void RecordingHost::setVersion(vst::Int32 version) {
  std::lock_guard<std::mutex> guard(mutex);
  config.version = version;
}

void RecordingHost::setVendorString(std::optional<std::string> text) {
  std::lock_guard<std::mutex> guard(mutex);
  config.vendorString = std::move(text);
}

void RecordingHost::setProductString(std::optional<std::string> text) {
  std::lock_guard<std::mutex> guard(mutex);
  config.productString = std::move(text);
}

void RecordingHost::setSampleRate(float rate) {
  std::lock_guard<std::mutex> guard(mutex);
  config.sampleRate = rate;
}

void RecordingHost::setBlockSize(vst::Int32 frames) {
  std::lock_guard<std::mutex> guard(mutex);
  config.blockSize = frames;
}

// Returns a copy made under the lock, so a test can walk through it while other threads go on
// recording.
std::vector<HostCall> RecordingHost::calls() const {
  std::lock_guard<std::mutex> guard(mutex);
  return recorded;
}

std::vector<HostCall> RecordingHost::calls(vst::Int32 opcode) const {
  std::lock_guard<std::mutex> guard(mutex);
  std::vector<HostCall> matching;
  std::copy_if(recorded.begin(), recorded.end(), std::back_inserter(matching),
               [opcode](const HostCall& call) { return call.opcode == opcode; });
  return matching;
}

int RecordingHost::count(vst::Int32 opcode) const {
  std::lock_guard<std::mutex> guard(mutex);
  return static_cast<int>(std::count_if(recorded.begin(), recorded.end(),
                                        [opcode](const HostCall& call) { return call.opcode == opcode; }));
}

void RecordingHost::clear() {
  std::lock_guard<std::mutex> guard(mutex);
  recorded.clear();
}

vst::IntPtr RecordingHost::answer(vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr, float opt) {
  // Held for both the recording and the reply, so a setter on another thread cannot change the
  // settings halfway through a call.
  std::lock_guard<std::mutex> guard(mutex);
  HostCall call{opcode, index, value, opt, {}};
  // The text is copied because the plug-in's pointer need not stay valid after the call.
  if (opcode == vst::audioMasterCanDo && ptr != nullptr) call.text = static_cast<const char*>(ptr);
  recorded.push_back(std::move(call));

  switch (opcode) {
    case vst::audioMasterVersion:
      return config.version;
    case vst::audioMasterGetVendorString:
    case vst::audioMasterGetProductString: {
      const std::optional<std::string>& text =
          opcode == vst::audioMasterGetVendorString ? config.vendorString : config.productString;
      // An unset text leaves the buffer untouched and answers 0. An empty but set text differs: it
      // writes a terminator and answers 1.
      if (!text || ptr == nullptr) return 0;
      writeText(*text, ptr);
      return 1;
    }
    case vst::audioMasterGetSampleRate:
      // The reply is an integer, so a fraction is dropped: 44100.5 would be answered as 44100.
      return static_cast<vst::IntPtr>(config.sampleRate);
    case vst::audioMasterGetBlockSize:
      return config.blockSize;
    case vst::audioMasterWantMidi:
    case vst::audioMasterAutomate:
    case vst::audioMasterUpdateDisplay:
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
      return 1;
    default:
      return 0;
  }
}

}  // namespace lumo::test
