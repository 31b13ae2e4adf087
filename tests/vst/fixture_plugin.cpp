// A plug-in library for the loader and test-host tests. Its effect is named after the entry point the host called.
#include "tests/vst/fixture_plugin.h"

#include <cstring>

#include "vst/audio_effect_x.h"

#define VISIBLE __attribute__((visibility("default")))

namespace {

class FixtureEffect : public vst::AudioEffectX {
 public:
  FixtureEffect(vst::HostCallback host, const char* entryName) : AudioEffectX(host, 1, 1), entryName(entryName) {}
  void open() override { callHost(vst::test::kFixtureOpened); }
  void close() override { callHost(vst::test::kFixtureClosed); }
  bool getEffectName(char* name) override {
    std::strcpy(name, entryName);
    return true;
  }
  // Passes on what the host answers, so tests can see a host's answers arrive.
  bool getVendorString(char* text) override { return getHostVendorString(text); }
  bool getProductString(char* text) override { return getHostProductString(text); }
  void resume() override { wantEvents(1); }
  void setParameter(vst::Int32 index, float value) override {
    callHost(vst::audioMasterAutomate, index, 0, nullptr, value);
  }

 private:
  const char* entryName;
};

vst::AEffect notAnEffect = {};

vst::AEffect* create(vst::HostCallback host, const char* entryName) {
  switch (host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f)) {
    case vst::test::kFixtureRefuses:
      return nullptr;
    case vst::test::kFixtureBadMagic:
      return &notAnEffect;
    default:
      return (new FixtureEffect(host, entryName))->getAeffect();
  }
}

}  // namespace

extern "C" VISIBLE vst::AEffect* fixtureMain(vst::HostCallback host) __asm__("main");
vst::AEffect* fixtureMain(vst::HostCallback host) {
  return create(host, "main");
}

#ifndef FIXTURE_MAIN_ONLY
extern "C" VISIBLE vst::AEffect* VSTPluginMain(vst::HostCallback host) {
  return create(host, "VSTPluginMain");
}
#endif
