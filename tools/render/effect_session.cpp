#include "tools/render/effect_session.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "tools/render/host_callback.h"
#include "tools/render/render_error.h"

namespace lumo::render {
namespace {

// The monotonic clock, not the process's CPU clock: that one costs a system call, twice per block, which was a few
// percent of a render; time in the calls is never less than CPU time in them, so the factor errs on the slow side.
double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Program names are read through a buffer much larger than the interface's 24 characters, as real hosts do.
constexpr std::size_t kNameBuffer = 256;

}  // namespace

std::unique_ptr<vst::PluginLibrary> openPluginLibrary(const std::string& path) {
  std::string error;
  std::unique_ptr<vst::PluginLibrary> library = vst::PluginLibrary::open(path, error);
  if (!library) failRuntime(error);
  return library;
}

EffectSession::EffectSession(const vst::PluginLibrary& library, float sampleRate, vst::Int32 blockSize)
    : library(&library) {
  hostSettings() = HostSettings{sampleRate, blockSize};
  std::string error;
  hosted = vst::HostedEffect::create(library, hostCallback, error);
  if (!hosted) failRuntime(error);
  hosted->dispatch(vst::effSetSampleRate, 0, 0, nullptr, sampleRate);
  hosted->dispatch(vst::effSetBlockSize, 0, blockSize);
}

EffectSession::~EffectSession() {
  if (running) stop();
}

vst::Int32 EffectSession::currentProgram() const {
  return static_cast<vst::Int32>(hosted->dispatch(vst::effGetProgram));
}

void EffectSession::setProgram(vst::Int32 index) {
  hosted->dispatch(vst::effBeginSetProgram);
  hosted->dispatch(vst::effSetProgram, 0, index);
  hosted->dispatch(vst::effEndSetProgram);
}

std::string EffectSession::programName(vst::Int32 index) {
  char name[kNameBuffer] = {};
  if (hosted->dispatch(vst::effGetProgramNameIndexed, index, -1, name) != 0) {
    name[kNameBuffer - 1] = '\0';
    return name;
  }
  // Plug-ins without indexed names only tell the name of the current program.
  const vst::Int32 current = currentProgram();
  if (index != current) setProgram(index);
  std::string text = hosted->text(vst::effGetProgramName);
  if (index != current) setProgram(current);
  return text;
}

void EffectSession::setProgramName(const std::string& name) {
  char text[kNameBuffer] = {};
  name.copy(text, vst::kMaxProgNameLen);
  hosted->dispatch(vst::effSetProgramName, 0, 0, text);
}

float EffectSession::parameter(vst::Int32 index) const {
  return raw()->getParameter(raw(), index);
}

void EffectSession::setParameter(vst::Int32 index, float value) {
  raw()->setParameter(raw(), index, value);
}

std::vector<unsigned char> EffectSession::chunk(bool program) {
  void* data = nullptr;
  const vst::IntPtr size = hosted->dispatch(vst::effGetChunk, program ? 1 : 0, 0, &data);
  if (size <= 0 || data == nullptr) failRuntime("the plug-in gave no state chunk");
  const auto* bytes = static_cast<const unsigned char*>(data);
  return std::vector<unsigned char>(bytes, bytes + size);
}

void EffectSession::setChunk(std::span<const unsigned char> data, bool program) {
  // effSetChunk takes a writable pointer: hand over a copy rather than cast away const.
  std::vector<unsigned char> copy(data.begin(), data.end());
  if (hosted->dispatch(vst::effSetChunk, program ? 1 : 0, static_cast<vst::IntPtr>(copy.size()), copy.data()) == 0) {
    failRuntime(std::string("the plug-in refused the ") + (program ? "program" : "bank") + " chunk");
  }
}

void EffectSession::start() {
  hosted->dispatch(vst::effMainsChanged, 0, 1);
  hosted->dispatch(vst::effStartProcess);
  running = true;
}

void EffectSession::process(float** inputs, float** outputs, vst::Int32 frames, vst::VstEvents* events) {
  const bool replacing = (effect().flags & vst::effFlagsCanReplacing) != 0 && raw()->processReplacing != nullptr;
  if (!replacing) {
    for (vst::Int32 channel = 0; channel < effect().numOutputs; ++channel) {
      std::fill_n(outputs[channel], frames, 0.0f);
    }
  }
  const double before = monotonicSeconds();
  if (events != nullptr) hosted->dispatch(vst::effProcessEvents, 0, 0, events);
  if (replacing) {
    raw()->processReplacing(raw(), inputs, outputs, frames);
  } else {
    raw()->process(raw(), inputs, outputs, frames);
  }
  secondsInside += monotonicSeconds() - before;
}

void EffectSession::stop() {
  hosted->dispatch(vst::effStopProcess);
  hosted->dispatch(vst::effMainsChanged, 0, 0);
  running = false;
}

vst::Int32 EffectSession::tailSamples() const {
  return static_cast<vst::Int32>(hosted->dispatch(vst::effGetTailSize));
}

}  // namespace lumo::render
