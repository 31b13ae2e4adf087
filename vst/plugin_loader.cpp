/*
 * Loads a plug-in library and runs one effect from it. PluginLibrary::open finds the entry
 * function, HostedEffect::create calls it with the host callback and sends effOpen, and dispatch
 * and text then send opcodes through the returned record. Closing an effect runs code inside the
 * library, so the effect must go first and the library last.
 */
#include "vst/plugin_loader.h"

#include <cstring>
#include <utility>

#include "vst/dynamic_library.h"

namespace vst {
namespace {

constexpr std::size_t kTextBufferSize = 1024;

EntryProc findEntry(void* handle) {
  // The order matters: a library that exports both names is entered through VSTPluginMain.
  for (const char* name : {"VSTPluginMain", "main"}) {
    if (void* symbol = dynamic_library::find(handle, name)) {
      EntryProc entry;
      static_assert(sizeof(entry) == sizeof(symbol));
      std::memcpy(&entry, &symbol, sizeof(entry));
      return entry;
    }
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::open(const std::string& path, std::string& error) {
  std::string reason;
  void* handle = dynamic_library::open(path, reason);
  if (!handle) {
    error = "cannot open " + path + ": " + reason;
    return nullptr;
  }
  EntryProc entry = findEntry(handle);
  if (!entry) {
    // No PluginLibrary owns the handle yet, so it is released by hand; after construction the
    // destructor does it.
    dynamic_library::close(handle);
    error = path + " is not a VST 2 plug-in (no VSTPluginMain or main)";
    return nullptr;
  }
  return std::unique_ptr<PluginLibrary>(new PluginLibrary(handle, entry, path));
}

PluginLibrary::PluginLibrary(void* handle, EntryProc entryPoint, std::string path)
    : handle(handle), entryPoint(entryPoint), libraryPath(std::move(path)) {}

PluginLibrary::~PluginLibrary() {
  dynamic_library::close(handle);
}

std::unique_ptr<HostedEffect> HostedEffect::create(const PluginLibrary& library, HostCallback host,
                                                   std::string& error) {
  AEffect* effect = library.entry()(host);
  if (!effect) {
    error = library.path() + " refused to create an effect";
    return nullptr;
  }
  if (effect->magic != kEffectMagic) {
    // Its layout cannot be trusted, so not even effClose is sent.
    error = library.path() + " answered with a bad effect magic";
    return nullptr;
  }
  // Owned before effOpen is sent, so from here on destruction sends effClose.
  std::unique_ptr<HostedEffect> hosted(new HostedEffect(effect));
  hosted->dispatch(effOpen);
  return hosted;
}

HostedEffect::~HostedEffect() {
  close();
}

IntPtr HostedEffect::dispatch(Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt) const {
  return aeffect ? aeffect->dispatcher(aeffect, opcode, index, value, ptr, opt) : 0;
}

std::string HostedEffect::text(Int32 opcode, Int32 index, IntPtr value) const {
  // Zeroed, so an effect that writes nothing yields an empty string. The last byte is forced to
  // zero afterwards, which caps the text at 1023 characters.
  char buffer[kTextBufferSize] = {};
  dispatch(opcode, index, value, buffer);
  buffer[kTextBufferSize - 1] = '\0';
  return buffer;
}

void HostedEffect::close() {
  if (!aeffect) return;
  AEffect* closing = aeffect;
  // Cleared before effClose is sent, so a nested dispatch or close during the call finds null, and
  // the destructor does not close the effect twice.
  aeffect = nullptr;
  closing->dispatcher(closing, effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace vst
