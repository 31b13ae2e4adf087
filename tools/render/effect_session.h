// One hosted effect and the calls a real host makes on it, in a real host's order: open (sent by the loader), sample
// rate, block size, then (while stopped) programs, parameters and chunks; start (resume, effStartProcess), blocks,
// stop (effStopProcess, suspend); close.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vst/plugin_loader.h"
#include "vst/vst2_abi.h"

namespace lumo::render {

// The plug-in library, loaded once for every instance of a run; a missing file or not a plug-in throws a
// RenderError.
std::unique_ptr<vst::PluginLibrary> openPluginLibrary(const std::string& path);

// One instance of the library's effect. A batch runs one per thread, each used by its own thread alone.
class EffectSession {
 public:
  // A plug-in that refuses throws a RenderError. The library must outlive the session.
  EffectSession(const vst::PluginLibrary& library, float sampleRate, vst::Int32 blockSize);
  ~EffectSession();
  EffectSession(const EffectSession&) = delete;
  EffectSession& operator=(const EffectSession&) = delete;

  const vst::AEffect& effect() const { return *hosted->effect(); }
  const std::string& path() const { return library->path(); }
  std::string effectName() const { return hosted->text(vst::effGetEffectName); }
  std::string vendorName() const { return hosted->text(vst::effGetVendorString); }
  std::string productName() const { return hosted->text(vst::effGetProductString); }
  bool hasChunks() const { return (effect().flags & vst::effFlagsProgramChunks) != 0; }

  vst::Int32 currentProgram() const;
  void setProgram(vst::Int32 index);
  std::string programName(vst::Int32 index);
  void setProgramName(const std::string& name);

  std::string parameterName(vst::Int32 index) const { return hosted->text(vst::effGetParamName, index); }
  std::string parameterLabel(vst::Int32 index) const { return hosted->text(vst::effGetParamLabel, index); }
  std::string parameterDisplay(vst::Int32 index) const { return hosted->text(vst::effGetParamDisplay, index); }
  float parameter(vst::Int32 index) const;
  void setParameter(vst::Int32 index, float value);

  // The plug-in's state chunk of the current program (program true) or of the whole bank.
  std::vector<unsigned char> chunk(bool program);
  // Throws a RenderError when the plug-in refuses the chunk.
  void setChunk(std::span<const unsigned char> data, bool program);

  void start();
  // One block; MIDI events (may be null) go first. Outputs are zeroed for plug-ins that only accumulate.
  void process(float** inputs, float** outputs, vst::Int32 frames, vst::VstEvents* events);
  void stop();

  // What the plug-in reports after start: tail in samples (0 = none reported) and latency in samples.
  vst::Int32 tailSamples() const;
  vst::Int32 latencySamples() const { return effect().initialDelay; }
  // Seconds spent inside the plug-in's processing calls.
  double processSeconds() const { return secondsInside; }

 private:
  vst::AEffect* raw() const { return hosted->effect(); }

  const vst::PluginLibrary* library;
  std::unique_ptr<vst::HostedEffect> hosted;
  bool running = false;
  double secondsInside = 0.0;
};

}  // namespace lumo::render
