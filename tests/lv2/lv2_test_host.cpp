/*
 * Loads the plug-in's library into the test process and plays the host's part through its C
 * interface. Constructing an instance instantiates the plug-in, connects its control and MIDI
 * ports to buffers that stay in place, and activates it. Each run then connects the audio buffers
 * afresh, writes the queued MIDI into one atom sequence and calls the plug-in. State passes
 * through two callbacks that write to and read from a map in memory, keyed by the ids the
 * instance's own URID map gave out.
 */
#include "tests/lv2/lv2_test_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "formats/lv2/lv2_ports.h"

namespace lumo::test {

using namespace lumo::lv2;

// The static keeps the first result for the whole process, a failed open included. RTLD_NOW makes
// a missing symbol fail here and not in the middle of a run.
void* bundleLibrary() {
  static void* library = dlopen(LUMO_LV2_BUNDLE "/ZorvexLumo.so", RTLD_NOW | RTLD_LOCAL);
  return library;
}

const LV2_Descriptor* bundleDescriptor() {
  void* library = bundleLibrary();
  if (library == nullptr) {
    ADD_FAILURE() << dlerror();
    return nullptr;
  }
  const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
  return entry != nullptr ? entry(0) : nullptr;
}

// Ids count from 1, because 0 is no valid URID: the first URI gets 1, the second 2. They depend on
// the order of asking, so a stored state fits another instance only if both maps gave its URIs the
// same ids.
LV2_URID UridMap::map(const std::string& uri) {
  const auto found = ids.find(uri);
  if (found != ids.end()) return found->second;
  uris.push_back(uri);
  const auto id = static_cast<LV2_URID>(uris.size());
  ids.emplace(uri, id);
  return id;
}

const char* UridMap::unmapThrough(LV2_URID_Unmap_Handle self, LV2_URID urid) {
  const auto& uris = static_cast<UridMap*>(self)->uris;
  // Id n is kept at index n - 1. Zero and ids never given out answer null.
  return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

// The C callback gets the map back through its handle. That handle is the object's own address, so
// a UridMap must stay where it was built.
LV2_URID UridMap::mapThrough(LV2_URID_Map_Handle self, const char* uri) {
  return static_cast<UridMap*>(self)->map(uri);
}

Lv2Instance::Lv2Instance(double rate, bool withMap) : controls(PortCount, 0.0f), midiBuffer(8192) {
  const LV2_Descriptor* descriptor = bundleDescriptor();
  if (descriptor == nullptr) throw std::runtime_error("no LV2 descriptor");
  mapFeature.data = urids.feature();
  // Feature lists end with a null pointer, so the empty list still needs one entry.
  const LV2_Feature* withFeatures[] = {&mapFeature, nullptr};
  const LV2_Feature* none[] = {nullptr};
  instance = descriptor->instantiate(descriptor, rate, LUMO_LV2_BUNDLE, withMap ? withFeatures : none);
  if (instance == nullptr) throw std::runtime_error("LV2 instantiation failed");
  state = static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
  for (auto& channel : audioIn) channel.assign(kBlock, 0.0f);
  for (auto& channel : audioOut) channel.assign(kBlock, 0.0f);
  // These ports are connected once only, which works because controls is never resized and its
  // addresses stay the same.
  for (const PortDescription& port : kPorts) {
    if (port.kind == PortKind::Slider || port.kind == PortKind::Program || port.kind == PortKind::Latency) {
      descriptor->connect_port(instance, port.index, &controls[port.index]);
    }
  }
  descriptor->connect_port(instance, PortMidi, midiBuffer.data());
  descriptor->activate(instance);
}

Lv2Instance::~Lv2Instance() {
  bundleDescriptor()->cleanup(instance);
}

void Lv2Instance::sendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  pendingMidi.push_back({status, data1, data2});
}

void Lv2Instance::run(std::uint32_t frames) {
  prepareRun(frames);
  runPrepared(frames);
}

void Lv2Instance::runPrepared(std::uint32_t frames) {
  bundleDescriptor()->run(instance, frames);
}

void Lv2Instance::prepareRun(std::uint32_t frames) {
  const LV2_Descriptor* descriptor = bundleDescriptor();
  for (int c = 0; c < 2; ++c) {
    // Input only grows, so samples a test has put there are kept, and the new part is silence.
    // Growing may move the buffer, which is why the ports are connected again each time.
    if (audioIn[c].size() < frames) audioIn[c].resize(frames, 0.0f);
    audioOut[c].assign(frames, 0.0f);
    descriptor->connect_port(instance, PortInputLeft + c, audioIn[c].data());
    descriptor->connect_port(instance, PortOutputLeft + c, audioOut[c].data());
  }
  // The sequence header, then each event padded to 8 bytes.
  auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(midiBuffer.data());
  sequence->atom.type = urids.map(LV2_ATOM__Sequence);
  // An atom's size leaves out its own 8-byte header, so an empty sequence has size 8 and the first
  // event starts at byte 16. A three-byte message takes 16 + 3 = 19 bytes, padded to 24, so the
  // second event starts at byte 40.
  sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
  sequence->body.unit = 0;
  sequence->body.pad = 0;
  const LV2_URID midiType = urids.map("http://lv2plug.in/ns/ext/midi#MidiEvent");
  for (const auto& message : pendingMidi) {
    auto* event = reinterpret_cast<LV2_Atom_Event*>(midiBuffer.data() + sizeof(LV2_Atom) + sequence->atom.size);
    event->time.frames = 0;
    event->body.type = midiType;
    event->body.size = static_cast<std::uint32_t>(message.size());
    std::memcpy(event + 1, message.data(), message.size());
    sequence->atom.size += static_cast<std::uint32_t>(lv2_atom_pad_size(sizeof(LV2_Atom_Event) + message.size()));
  }
  // Emptied so that a message is delivered in one run only.
  pendingMidi.clear();
}

namespace {

// Copies the bytes, so the plug-in may drop its own buffer after the call. Storing a key again
// replaces its value.
LV2_State_Status store(LV2_State_Handle handle, std::uint32_t key, const void* value, std::size_t size,
                       std::uint32_t type, std::uint32_t flags) {
  StoredProperty& property = (*static_cast<StoredState*>(handle))[key];
  const auto* bytes = static_cast<const std::uint8_t*>(value);
  property.value.assign(bytes, bytes + size);
  property.type = type;
  property.flags = flags;
  return LV2_STATE_SUCCESS;
}

const void* retrieve(LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                     std::uint32_t* flags) {
  const StoredState& state = *static_cast<const StoredState*>(handle);
  const auto found = state.find(key);
  // Null tells the plug-in that the property is missing; size, type and flags are then left
  // untouched.
  if (found == state.end()) return nullptr;
  *size = found->second.value.size();
  *type = found->second.type;
  *flags = found->second.flags;
  return found->second.value.data();
}

}  // namespace

LV2_State_Status Lv2Instance::save(StoredState& saved) {
  return state->save(instance, store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
}

LV2_State_Status Lv2Instance::restore(const StoredState& saved) {
  // The C interface takes a plain void pointer, hence the cast; retrieve only reads the map.
  return state->restore(instance, retrieve, const_cast<StoredState*>(&saved), 0, nullptr);
}

std::vector<std::uint8_t> Lv2Instance::savedBank() {
  StoredState saved;
  EXPECT_EQ(save(saved), LV2_STATE_SUCCESS);
  // Mapping the key again gives the id the plug-in stored it under. If nothing was stored, the
  // result is an empty vector.
  return saved[urids.map(kBankStateKey)].value;
}

}  // namespace lumo::test
