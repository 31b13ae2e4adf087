// A VST 2 library whose entry point refuses to create an effect.
#include "vst/vst2_abi.h"

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback) {
  return nullptr;
}
