// setChunk on arbitrary bytes, read as a bank and as a program: it must never crash or read outside the bytes, a
// refused chunk must leave programs, current program and MIDI map exactly as they were, and whatever it accepted
// must come back out through getChunk in a form that loads again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "formats/vst2/machine_plugin.h"

namespace {

vst::IntPtr host(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

struct Snapshot {
  std::vector<std::uint8_t> bank;
  std::int32_t current;
  std::int32_t hostProgram;
  std::vector<std::uint8_t> map;

  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(lumo::MachinePlugin& plugin) {
  Snapshot s;
  const auto* bank = reinterpret_cast<const std::uint8_t*>(&plugin.program(0));
  s.bank.assign(bank, bank + lumo::kPrograms * lumo::kRecordSize);
  s.current = plugin.currentProgramIndex();
  s.hostProgram = plugin.getProgram();
  for (int j = 0; j < lumo::kMapEntries; ++j) {
    s.map.push_back(plugin.mappedController(j));
    s.map.push_back(plugin.mappedChannel(j));
  }
  return s;
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static lumo::MachinePlugin* plugin = new lumo::MachinePlugin(host, nullptr);
  if (size > static_cast<std::size_t>(std::numeric_limits<vst::Int32>::max())) return 0;
  // An exact-size copy, so any read past the given bytes is a heap overflow the sanitizer reports.
  std::vector<std::uint8_t> chunk(data, data + size);
  for (bool isPreset : {false, true}) {
    const Snapshot before = snapshot(*plugin);
    const vst::Int32 taken = plugin->setChunk(chunk.data(), static_cast<vst::Int32>(size), isPreset);
    require(size == 0 || std::memcmp(chunk.data(), data, size) == 0);
    if (taken == 0) {
      require(snapshot(*plugin) == before);
      continue;
    }
    require(taken == 1);
    void* written = nullptr;
    const vst::Int32 length = plugin->getChunk(&written, isPreset);
    std::vector<std::uint8_t> again(static_cast<std::uint8_t*>(written), static_cast<std::uint8_t*>(written) + length);
    require(plugin->setChunk(again.data(), length, isPreset) == 1);
  }
  return 0;
}
