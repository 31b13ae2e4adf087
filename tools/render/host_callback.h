// The host side of the VST 2 callback: what lumo-render answers when a plug-in asks.
#pragma once

#include "vst/vst2_abi.h"

namespace lumo::render {

constexpr vst::Int32 kHostVstVersion = 2400;
constexpr const char* kHostVendor = "Zorvex";
constexpr const char* kHostProduct = "lumo-render";

// Each thread of lumo-render hosts one effect at a time and makes every call to it, so the callback answers from
// the calling thread's own set of values.
struct HostSettings {
  float sampleRate = 44100.0f;
  vst::Int32 blockSize = 512;
};

HostSettings& hostSettings();

vst::IntPtr hostCallback(vst::AEffect* effect, vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr,
                         float opt);

}  // namespace lumo::render
