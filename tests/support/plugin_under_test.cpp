/*
 * Opens the built plug-in, creates one effect in it that is answered by a recording host, and
 * passes a test's calls on to that effect. Opcode calls go through the hosted wrapper, while
 * parameters and audio go straight through the function pointers of the effect structure. The
 * forwarding methods do not check for an effect, so a test has to see ok() first and stop calling
 * them after close(). The two helper classes below own the memory behind the sample and event
 * pointers that such calls take.
 */
#include "tests/support/plugin_under_test.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace lumo::test {

PluginUnderTest::PluginUnderTest(HostConfig config) : recorder(std::move(config)) {
  library = vst::PluginLibrary::open(path(), message);
  // Skipped when the library did not open, so `message` keeps the loader's error and `hosted`
  // stays null, which is what ok() looks at.
  if (library) hosted = recorder.instantiate(*library, message);
}

PluginUnderTest::~PluginUnderTest() {
  close();
}

const char* PluginUnderTest::path() {
  return LUMO_PLUGIN_PATH;
}

vst::IntPtr PluginUnderTest::dispatch(vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr,
                                      float opt) const {
  return hosted->dispatch(opcode, index, value, ptr, opt);
}

std::string PluginUnderTest::text(vst::Int32 opcode, vst::Int32 index, vst::IntPtr value) const {
  return hosted->text(opcode, index, value);
}

void PluginUnderTest::setParameter(vst::Int32 index, float value) const {
  effect()->setParameter(effect(), index, value);
}

float PluginUnderTest::getParameter(vst::Int32 index) const {
  return effect()->getParameter(effect(), index);
}

void PluginUnderTest::process(float** inputs, float** outputs, vst::Int32 frames) const {
  effect()->process(effect(), inputs, outputs, frames);
}

void PluginUnderTest::processReplacing(float** inputs, float** outputs, vst::Int32 frames) const {
  effect()->processReplacing(effect(), inputs, outputs, frames);
}

void PluginUnderTest::close() {
  if (!hosted) return;
  // The address is read before reset() and forgotten after it, so calls the plug-in makes while it
  // closes still reach the recorder.
  const vst::AEffect* closed = hosted->effect();
  hosted.reset();
  recorder.forget(closed);
}

StereoBuffers::StereoBuffers(vst::Int32 frames) : frameCount(frames) {
  for (int channel = 0; channel < 2; ++channel) {
    in[channel].assign(static_cast<std::size_t>(frames), 0.0f);
    out[channel].assign(static_cast<std::size_t>(frames), 0.0f);
    // Taken once the vectors have their final size: resizing one later could move its samples and
    // leave this pointer dangling.
    inputPointers[channel] = in[channel].data();
    outputPointers[channel] = out[channel].data();
  }
}

void MidiEventList::add(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, vst::Int32 deltaFrames) {
  vst::VstMidiEvent event = {};
  event.type = vst::kVstMidiType;
  event.byteSize = static_cast<vst::Int32>(sizeof(vst::VstMidiEvent));
  event.deltaFrames = deltaFrames;
  event.midiData[0] = static_cast<char>(status);
  event.midiData[1] = static_cast<char>(data1);
  event.midiData[2] = static_cast<char>(data2);
  midi.push_back(event);
}

void MidiEventList::addOther(vst::Int32 type, vst::Int32 deltaFrames) {
  vst::VstMidiEvent event = {};
  event.type = type;
  event.byteSize = static_cast<vst::Int32>(sizeof(vst::VstMidiEvent));
  event.deltaFrames = deltaFrames;
  midi.push_back(event);
}

vst::VstEvents* MidiEventList::events() {
  // Header, then one pointer per event; never smaller than the declared structure.
  constexpr std::size_t kHeaderWords = offsetof(vst::VstEvents, events) / sizeof(vst::IntPtr);
  const std::size_t words = std::max(kHeaderWords + midi.size(), sizeof(vst::VstEvents) / sizeof(vst::IntPtr));
  block.assign(words, 0);
  auto* list = reinterpret_cast<vst::VstEvents*>(block.data());
  list->numEvents = static_cast<vst::Int32>(midi.size());
  for (std::size_t i = 0; i < midi.size(); ++i) {
    vst::VstMidiEvent* event = &midi[i];
    // Stores the address of the element in `midi`, not a copy, so a later add that reallocates
    // `midi` invalidates the block. With three events, the three words after the header are
    // filled.
    std::memcpy(&block[kHeaderWords + i], &event, sizeof(event));
  }
  return list;
}

}  // namespace lumo::test
