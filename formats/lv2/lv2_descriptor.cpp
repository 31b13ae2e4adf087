// The LV2 descriptor: C callbacks onto Lv2Plugin. Errors never leave as exceptions.
#include "formats/lv2/lv2_descriptor.h"

#include <cstring>
#include <new>

#include "formats/lv2/lv2_plugin.h"

namespace lumo::lv2 {

namespace {

// Builds the table of C functions through which a host creates, drives and destroys an instance.
// The handle that instantiate returns is the plug-in object's own address, and the other instance
// callbacks cast it back and forward the call. The state callbacks are not in the table: a host
// gets them by asking extensionData for the state interface.
Lv2Plugin* pluginOf(LV2_Handle instance) {
  return static_cast<Lv2Plugin*>(instance);
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
  try {
    return new Lv2Plugin(rate, features);
  } catch (...) {
    // LV2 reads a null handle as a failed instantiation. An exception must not unwind into the
    // host, which calls through a C interface.
    return nullptr;
  }
}

void connectPort(LV2_Handle instance, uint32_t port, void* data) {
  pluginOf(instance)->connectPort(port, data);
}

void activate(LV2_Handle instance) {
  pluginOf(instance)->activate();
}

void run(LV2_Handle instance, uint32_t frames) {
  pluginOf(instance)->run(frames);
}

void cleanup(LV2_Handle instance) {
  delete pluginOf(instance);
}

LV2_State_Status saveState(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                           const LV2_Feature* const*) {
  return pluginOf(instance)->save(store, handle);
}

LV2_State_Status restoreState(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                              uint32_t, const LV2_Feature* const*) {
  return pluginOf(instance)->restore(retrieve, handle);
}

const void* extensionData(const char* uri) {
  // Static, because the host keeps using the returned pointer after this call ends.
  static const LV2_State_Interface state = {saveState, restoreState};
  return std::strcmp(uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

}  // namespace

const LV2_Descriptor* pluginDescriptor() {
  // The entries are positional; the null one is deactivate, which LV2 lets a plug-in omit.
  static const LV2_Descriptor descriptor = {kPluginUri, instantiate, connectPort, activate,
                                            run,        nullptr,     cleanup,     extensionData};
  return &descriptor;
}

}  // namespace lumo::lv2
