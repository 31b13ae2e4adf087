/*
 * Answers a plug-in's questions to its host through one callback that switches on the opcode.
 * Sample rate and block size come from values kept per thread, which EffectSession sets before it
 * creates the effect, since a plug-in may ask while it is being created. The other answers do not
 * depend on the session.
 */
#include "tools/render/host_callback.h"

#include <cstring>
#include <string_view>

namespace lumo::render {
namespace {

// strncpy adds no terminator when the text fills the space, so the last byte is set by hand. The
// buffer at ptr must hold kMaxHostText bytes.
void copyHostText(const char* text, void* ptr) {
  std::strncpy(static_cast<char*>(ptr), text, vst::kMaxHostText - 1);
  static_cast<char*>(ptr)[vst::kMaxHostText - 1] = '\0';
}

// 1 for what this host does, -1 for what it knows and does not do, 0 for anything else.
vst::IntPtr hostCanDo(const char* text) {
  // Tested first, since a string_view must not be built from a null pointer.
  if (text == nullptr) return 0;
  constexpr std::string_view kDoes[] = {"sendVstEvents", "sendVstMidiEvent", "startStopProcess"};
  constexpr std::string_view kDoesNot[] = {
      "sendVstTimeInfo",         "receiveVstEvents",  "receiveVstMidiEvent", "receiveVstTimeInfo",
      "reportConnectionChanges", "acceptIOChanges",   "sizeWindow",          "offline",
      "openFileSelector",        "closeFileSelector", "supplyIdle",          "supportShell",
      "shellCategory",           "editFile",          "asyncProcessing"};
  const std::string_view asked(text);
  for (std::string_view does : kDoes) {
    if (asked == does) return 1;
  }
  for (std::string_view doesNot : kDoesNot) {
    if (asked == doesNot) return -1;
  }
  return 0;
}

}  // namespace

// Returned by reference so that a session can overwrite the values; a thread that has set nothing
// gets the defaults of HostSettings.
HostSettings& hostSettings() {
  thread_local HostSettings settings;
  return settings;
}

vst::IntPtr hostCallback(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void* ptr, float) {
  switch (opcode) {
    case vst::audioMasterVersion:
      return kHostVstVersion;
    case vst::audioMasterGetSampleRate:
      return static_cast<vst::IntPtr>(hostSettings().sampleRate);
    case vst::audioMasterGetBlockSize:
      return hostSettings().blockSize;
    case vst::audioMasterGetVendorString:
    case vst::audioMasterGetProductString:
      if (ptr == nullptr) return 0;
      copyHostText(opcode == vst::audioMasterGetVendorString ? kHostVendor : kHostProduct, ptr);
      return 1;
    case vst::audioMasterGetVendorVersion:
      return LUMO_HOST_VERSION;
    case vst::audioMasterCanDo:
      return hostCanDo(static_cast<const char*>(ptr));
    // Acknowledged with 1 and nothing more: no automation or edit is recorded here.
    case vst::audioMasterWantMidi:
    case vst::audioMasterAutomate:
    case vst::audioMasterUpdateDisplay:
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
      return 1;
    default:  // audioMasterGetTime (no transport), audioMasterIOChanged (not accepted) and the rest
      return 0;
  }
}

}  // namespace lumo::render
