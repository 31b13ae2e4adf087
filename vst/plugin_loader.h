// Host side of the VST 2 interface: loading a plug-in library, instantiating its effect and talking to it. Used by
// our hosts (lumo-render, lumo-window) and by the tests that drive the built plug-in through its binary interface.
#pragma once

#include <memory>
#include <string>

#include "vst/vst2_abi.h"

namespace vst {

// A loaded plug-in library with its entry point (VSTPluginMain, or main for older plug-ins).
class PluginLibrary {
 public:
  // Null with a readable message in `error` when the file is missing or is not a VST 2 plug-in library.
  static std::unique_ptr<PluginLibrary> open(const std::string& path, std::string& error);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  EntryProc entry() const { return entryPoint; }
  const std::string& path() const { return libraryPath; }

 private:
  PluginLibrary(void* handle, EntryProc entryPoint, std::string path);
  void* handle;
  EntryProc entryPoint;
  std::string libraryPath;
};

// One effect instance; closed (effClose) when destroyed. The library must outlive it.
class HostedEffect {
 public:
  // Null with a message when the plug-in refuses (null effect) or answers with a bad magic number. A created effect
  // has been sent effOpen.
  static std::unique_ptr<HostedEffect> create(const PluginLibrary& library, HostCallback host, std::string& error);
  ~HostedEffect();
  HostedEffect(const HostedEffect&) = delete;
  HostedEffect& operator=(const HostedEffect&) = delete;

  AEffect* effect() const { return aeffect; }
  IntPtr dispatch(Int32 opcode, Int32 index = 0, IntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) const;
  // A text answer read through a zeroed buffer larger than any the interface allows, always terminated.
  std::string text(Int32 opcode, Int32 index = 0, IntPtr value = 0) const;
  // effClose now instead of at destruction; afterwards dispatch answers 0 and effect() is null.
  void close();

 private:
  explicit HostedEffect(AEffect* effect) : aeffect(effect) {}
  AEffect* aeffect;
};

}  // namespace vst
