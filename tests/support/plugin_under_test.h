// Test host for the built ZorvexLumo.so: loads it through vst::PluginLibrary / vst::HostedEffect and answers its
// host calls through a RecordingHost (recording_host.h) that keeps every call the plug-in made.
//
//   lumo::test::PluginUnderTest plugin;                  // default host: version 2400, vendor and product answered
//   ASSERT_TRUE(plugin.ok()) << plugin.error();
//   plugin.host().clear();
//   plugin.host().setVendorString("ABLETON");            // or std::nullopt: the host does not answer
//   plugin.dispatch(vst::effSetProgram, 0, 3);
//   EXPECT_EQ(plugin.host().count(vst::audioMasterUpdateDisplay), 1);
//   EXPECT_EQ(plugin.text(vst::effGetProgramName), "...");
//
//   lumo::test::HostConfig config;
//   config.version = 0;                                  // not a VST host: the plug-in refuses
//   lumo::test::PluginUnderTest refused(config);
//   EXPECT_FALSE(refused.ok());
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/recording_host.h"
#include "vst/plugin_loader.h"
#include "vst/vst2_abi.h"

namespace lumo::test {

// The built plug-in with one open effect; the effect is closed at destruction. Everything but ok(), error() and
// host() needs ok().
class PluginUnderTest {
 public:
  explicit PluginUnderTest(HostConfig config = {});
  ~PluginUnderTest();
  PluginUnderTest(const PluginUnderTest&) = delete;
  PluginUnderTest& operator=(const PluginUnderTest&) = delete;

  static const char* path();

  bool ok() const { return hosted != nullptr; }
  const std::string& error() const { return message; }
  RecordingHost& host() { return recorder; }
  vst::AEffect* effect() const { return hosted ? hosted->effect() : nullptr; }

  vst::IntPtr dispatch(vst::Int32 opcode, vst::Int32 index = 0, vst::IntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) const;
  std::string text(vst::Int32 opcode, vst::Int32 index = 0, vst::IntPtr value = 0) const;
  void setParameter(vst::Int32 index, float value) const;
  float getParameter(vst::Int32 index) const;
  void process(float** inputs, float** outputs, vst::Int32 frames) const;
  void processReplacing(float** inputs, float** outputs, vst::Int32 frames) const;
  // effClose now; the effect must not be used afterwards.
  void close();

 private:
  std::unique_ptr<vst::PluginLibrary> library;
  RecordingHost recorder;
  std::unique_ptr<vst::HostedEffect> hosted;
  std::string message;
};

// Two input and two output channels of `frames` samples, zeroed, with the pointer arrays process wants.
class StereoBuffers {
 public:
  explicit StereoBuffers(vst::Int32 frames);
  float** inputs() { return inputPointers; }
  float** outputs() { return outputPointers; }
  std::vector<float>& input(int channel) { return in[channel]; }
  std::vector<float>& output(int channel) { return out[channel]; }
  vst::Int32 frames() const { return frameCount; }

 private:
  vst::Int32 frameCount;
  std::vector<float> in[2];
  std::vector<float> out[2];
  float* inputPointers[2];
  float* outputPointers[2];
};

// A VstEvents block of MIDI events, laid out as a host lays it out (as many pointers as events).
class MidiEventList {
 public:
  void add(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, vst::Int32 deltaFrames = 0);
  // Any event type (sysex, for instance) with only the shared header fields set.
  void addOther(vst::Int32 type, vst::Int32 deltaFrames = 0);
  // Valid until the next add.
  vst::VstEvents* events();

 private:
  std::vector<vst::VstMidiEvent> midi;
  std::vector<vst::IntPtr> block;
};

}  // namespace lumo::test
