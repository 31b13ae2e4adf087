// The library's only exported symbols: the VST 2 entry point under both names hosts look for.
#include "editor/machine_editor.h"
#include "formats/vst2/machine_plugin.h"

#define VISIBLE __attribute__((visibility("default")))

extern "C" {
VISIBLE vst::AEffect* VSTPluginMain(vst::HostCallback host);
// C++ does not allow a function called main with this signature, so the older name is an assembler label.
VISIBLE vst::AEffect* lumoMain(vst::HostCallback host) __asm__("main");
}

vst::AEffect* VSTPluginMain(vst::HostCallback host) {
  return lumo::createMachinePlugin(host, lumo::createMachineEditor);
}

vst::AEffect* lumoMain(vst::HostCallback host) {
  return VSTPluginMain(host);
}
