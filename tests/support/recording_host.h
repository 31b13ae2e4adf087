// A host callback for tests that answers like a plain VST 2 host and records every call the plug-in makes. Calls
// made while an effect is being created (audioMasterVersion with a null effect, host queries in the constructor)
// reach the host that creates it; later calls are routed by effect, so instances may coexist and run on several
// threads.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vst/plugin_loader.h"
#include "vst/vst2_abi.h"

namespace lumo::test {

struct HostConfig {
  vst::Int32 version = 2400;
  std::optional<std::string> vendorString = std::string("Lumo Test Host");
  std::optional<std::string> productString = std::string("Lumo Plug-in Tests");
  float sampleRate = 44100.0f;
  vst::Int32 blockSize = 1024;
};

struct HostCall {
  vst::Int32 opcode;
  vst::Int32 index;
  vst::IntPtr value;
  float opt;
  // The text the plug-in passed in (audioMasterCanDo); empty otherwise.
  std::string text;
};

class RecordingHost {
 public:
  explicit RecordingHost(HostConfig config = {});
  ~RecordingHost();
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // Creates an effect of `library` answered by this host; null with a message when creation fails.
  std::unique_ptr<vst::HostedEffect> instantiate(const vst::PluginLibrary& library, std::string& error);
  // Stops routing calls of a closed effect here (its address may be reused).
  void forget(const vst::AEffect* effect);

  void setVersion(vst::Int32 version);
  // Written as given up to the size of the plug-in base's query buffer; std::nullopt: the host answers 0 and writes
  // nothing.
  void setVendorString(std::optional<std::string> text);
  void setProductString(std::optional<std::string> text);
  void setSampleRate(float rate);
  void setBlockSize(vst::Int32 frames);

  std::vector<HostCall> calls() const;
  std::vector<HostCall> calls(vst::Int32 opcode) const;
  int count(vst::Int32 opcode) const;
  void clear();

 private:
  static vst::IntPtr route(vst::AEffect* effect, vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr,
                           float opt);
  vst::IntPtr answer(vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr, float opt);

  mutable std::mutex mutex;
  HostConfig config;
  std::vector<HostCall> recorded;
};

}  // namespace lumo::test
