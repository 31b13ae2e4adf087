// The library's only exported symbols: the VST 2 entry point under both names hosts look for. A DLL exports the names
// plugin/exports.def lists; an ELF library what is visible.
#include "editor/machine_editor.h"
#include "formats/vst2/machine_plugin.h"

#if defined(_WIN32)
extern "C" vst::AEffect* VSTPluginMain(vst::HostCallback host);
#else
#define VISIBLE __attribute__((visibility("default")))

extern "C" {
VISIBLE vst::AEffect* VSTPluginMain(vst::HostCallback host);
// C++ does not allow a function called main with this signature, so the older name is an assembler label.
VISIBLE vst::AEffect* lumoMain(vst::HostCallback host) __asm__("main");
}

vst::AEffect* lumoMain(vst::HostCallback host) {
  return VSTPluginMain(host);
}
#endif

vst::AEffect* VSTPluginMain(vst::HostCallback host) {
  return lumo::createMachinePlugin(host, lumo::createMachineEditor);
}
