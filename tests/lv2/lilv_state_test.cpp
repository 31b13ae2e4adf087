// lilv, the library most Linux hosts keep LV2 state and presets with, on the bundle's plug-in: every factory preset
// selects its program with the program's own slider values, and a state written as Turtle and read back gives the
// same bank in a fresh instance.
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "formats/lv2/lv2_ports.h"
#include "tests/lv2/lv2_test_host.h"

namespace lumo {
namespace {

using namespace lumo::lv2;
using test::Lv2Instance;

// Held by a unique_ptr, the world is freed also when a failed ASSERT leaves the test early.
struct LilvWorldDeleter {
  void operator()(LilvWorld* world) const { lilv_world_free(world); }
};
struct LilvStateDeleter {
  void operator()(LilvState* state) const { lilv_state_free(state); }
};
using StatePointer = std::unique_ptr<LilvState, LilvStateDeleter>;

// lilv's view of an instance made through the descriptor.
LilvInstance viewOf(Lv2Instance& instance) {
  // The view only borrows the handle: Lv2Instance still cleans it up, so the view must not be
  // passed to lilv_instance_free nor used after the instance is gone.
  return LilvInstance{test::bundleDescriptor(), instance.handle(), nullptr};
}

// The host's side of port values in a state: the instance's control ports.
void setPortValue(const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type) {
  // lilv calls this once per port value while it restores a state. Type and size are both checked
  // before the value is read, and the result becomes a float because the control ports hold
  // floats: an Int 4 is set as 4.0f. The plug-in sees it at its next run.
  auto& instance = *static_cast<Lv2Instance*>(userData);
  float number;
  if (type == instance.uridMap().map(LV2_ATOM__Float) && size == sizeof(float)) {
    number = *static_cast<const float*>(value);
  } else if (type == instance.uridMap().map(LV2_ATOM__Int) && size == sizeof(std::int32_t)) {
    number = static_cast<float>(*static_cast<const std::int32_t*>(value));
  } else if (type == instance.uridMap().map(LV2_ATOM__Double) && size == sizeof(double)) {
    number = static_cast<float>(*static_cast<const double*>(value));
  } else {
    // A value of another type fails the test and leaves the port as it was.
    ADD_FAILURE() << symbol << ": a port value of type " << type;
    return;
  }
  for (const PortDescription& port : kPorts) {
    if (std::strcmp(port.symbol, symbol) == 0) instance.setControl(port.index, number);
  }
}

// Gives lilv the values to save. Only the sliders and the program are answered; for other ports,
// such as the latency output, and for unknown symbols the answer is null with size and type 0.
const void* portValue(const char* symbol, void* userData, uint32_t* size, uint32_t* type) {
  auto& instance = *static_cast<Lv2Instance*>(userData);
  for (const PortDescription& port : kPorts) {
    if (std::strcmp(port.symbol, symbol) != 0) continue;
    if (port.kind != PortKind::Slider && port.kind != PortKind::Program) break;
    *size = sizeof(float);
    *type = instance.uridMap().map(LV2_ATOM__Float);
    // Static, so that the returned address is still good after the call. The next call overwrites
    // it, so the value has to be copied before then.
    static float value;
    value = instance.control(port.index);
    return &value;
  }
  *size = 0;
  *type = 0;
  return nullptr;
}

// From here on the plain name LilvState means this fixture and hides lilv's type, which is why
// StatePointer is declared above it.
class LilvState : public ::testing::Test {
 protected:
  void SetUp() override {
    // lilv reads the path while it loads the bundles, so it must be set first.
    setenv("LV2_PATH", LUMO_LV2_PATH, 1);
    lilv_world_load_all(world.get());
    LilvNode* uri = lilv_new_uri(world.get(), kPluginUri);
    // The plug-in belongs to the world and is not freed here. The URI node is ours and is needed
    // for the lookup only.
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world.get()), uri);
    lilv_node_free(uri);
    ASSERT_NE(plugin, nullptr);
  }

  // Reads the values from the saved bank and not from the ports, which hold only what the host
  // last wrote.
  std::vector<float> slidersOf(Lv2Instance& instance, std::int32_t program) {
    const std::vector<std::uint8_t> bank = instance.savedBank();
    std::vector<float> values;
    for (std::int32_t s = 0; s < kSliders; ++s) values.push_back(test::savedSliderValue(bank, program, s));
    return values;
  }

  std::unique_ptr<LilvWorld, LilvWorldDeleter> world{lilv_world_new()};
  const LilvPlugin* plugin = nullptr;
};

TEST_F(LilvState, EveryFactoryPresetSelectsItsProgramAsItIs) {
  for (std::int32_t p = 0; p < kPrograms; ++p) {
    Lv2Instance byPreset;
    // The first run takes the ports' starting values as defaults. What the preset sets after it
    // then counts as a move.
    byPreset.run();
    LilvNode* presetUri = lilv_new_uri(world.get(), (kPresetUriPrefix + std::to_string(p)).c_str());
    // Loading the world reads the bundles' manifests. The preset's own data has to be loaded
    // before a state can be made from it.
    lilv_world_load_resource(world.get(), presetUri);
    const StatePointer preset(lilv_state_new_from_world(world.get(), byPreset.uridMap().feature(), presetUri));
    lilv_node_free(presetUri);
    ASSERT_NE(preset, nullptr) << p;
    LilvInstance view = viewOf(byPreset);
    lilv_state_restore(preset.get(), &view, setPortValue, &byPreset, 0, nullptr);
    // The restore has only written port values; this run makes the plug-in act on them.
    byPreset.run();
    EXPECT_EQ(test::savedCurrentProgram(byPreset.savedBank()), p);

    // The yardstick: the same program chosen by its port alone, with no slider touched. A preset
    // value that differed from the program's own would move a slider and show up in the
    // comparison.
    Lv2Instance byPort;
    byPort.setControl(PortProgram, static_cast<float>(p));
    byPort.run();
    EXPECT_EQ(slidersOf(byPreset, p), slidersOf(byPort, p)) << p;
  }
}

TEST_F(LilvState, StateSavedAsTurtleRestoresTheBankInAFreshInstance) {
  Lv2Instance original;
  original.setControl(PortProgram, 4.0f);
  // Program and slider need a run each. Set before the first run, the slider's value would be
  // taken as a default and not as a move. 0.125 is exact in binary, so it loses nothing as text.
  original.run();
  original.setControl(PortFirstSlider + 2, 0.125f);
  original.run();
  LilvInstance originalView = viewOf(original);
  const LV2_Feature mapFeature{LV2_URID__map, original.uridMap().feature()};
  const LV2_Feature* features[] = {&mapFeature, nullptr};
  const StatePointer saved(lilv_state_new_from_instance(plugin, &originalView, original.uridMap().feature(), nullptr,
                                                        nullptr, nullptr, nullptr, portValue, &original, 0, features));
  ASSERT_NE(saved, nullptr);
  // URIDs hold only within one instance's map, so the text carries full URIs, found through the
  // unmap feature. The second instance reads them back with its own map.
  char* turtle = lilv_state_to_string(world.get(), original.uridMap().feature(), original.uridMap().unmapFeature(),
                                      saved.get(), "urn:lumo-test:state", nullptr);
  ASSERT_NE(turtle, nullptr);

  Lv2Instance restored;
  restored.run();
  const StatePointer loaded(lilv_state_new_from_string(world.get(), restored.uridMap().feature(), turtle));
  // Freed before the assertion, so that a failed one doesn't leak it.
  lilv_free(turtle);
  ASSERT_NE(loaded, nullptr);
  LilvInstance restoredView = viewOf(restored);
  // No run follows, so the bank compared below comes from the restored state itself and not from
  // the port values set beside it.
  lilv_state_restore(loaded.get(), &restoredView, setPortValue, &restored, 0, nullptr);

  std::vector<std::uint8_t> expected = original.savedBank();
  std::vector<std::uint8_t> actual = restored.savedBank();
  ASSERT_EQ(actual.size(), expected.size());
  EXPECT_EQ(test::savedCurrentProgram(actual), 4);
  // Apart from the check byte's random bits, the saves differ in the oscillator phases of the current program only:
  // selecting it restarts them, and the original had run.
  const std::size_t phases = kChunkHeaderSize + 4 * kRecordSize + offsetof(ProgramRecord, oscPhase);
  // Both banks are blanked at the same places, so every other byte still has to be equal. Program
  // 4's record starts after the header and the four records 0 to 3.
  for (std::vector<std::uint8_t>* bank : {&expected, &actual}) {
    (*bank)[offsetof(ChunkHeader, checkByte)] = 0;
    std::fill_n(bank->begin() + static_cast<std::ptrdiff_t>(phases), sizeof(ProgramRecord::oscPhase), 0);
  }
  EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace lumo
