// The LV2 plug-in through its descriptor alone: ports, MIDI atoms, the latency port and the state.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <functional>

#include "engine/program_record.h"
#include "formats/lv2/lv2_ports.h"
#include "host/chunk_header.h"
#include "tests/lv2/lv2_test_host.h"

namespace lumo {
namespace {

using namespace lumo::lv2;
using test::Lv2Instance;
using test::savedCurrentProgram;
using test::savedSliderValue;
using test::StoredState;

constexpr std::size_t kCheckByteOffset = offsetof(ChunkHeader, checkByte);
// The factory programs' latencies at 44100 Hz: program 0 delays by 0.2 s, program 1 not at all.
constexpr float kProgramZeroLatency = 8820.0f;

// Two saves of one bank differ in the random bits of the check byte only.
void expectSameBank(std::vector<std::uint8_t> a, std::vector<std::uint8_t> b) {
  ASSERT_EQ(a.size(), static_cast<std::size_t>(kBankChunkSize));
  ASSERT_EQ(b.size(), a.size());
  a[kCheckByteOffset] = b[kCheckByteOffset] = 0;
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "byte " << i;
}

TEST(Lv2Plugin, LatencyPortFollowsEveryProgramChange) {
  Lv2Instance plugin;
  plugin.run();
  EXPECT_EQ(plugin.control(PortLatency), kProgramZeroLatency);

  // Program 0's third slider sets the delay its input passes through; the port follows the slider too.
  plugin.setControl(PortFirstSlider + 2, 0.1f);
  plugin.run();
  const float shorter = plugin.control(PortLatency);
  EXPECT_GT(shorter, 0.0f);
  EXPECT_LT(shorter, kProgramZeroLatency);

  plugin.setControl(PortProgram, 1.0f);
  plugin.run();
  EXPECT_EQ(plugin.control(PortLatency), 0.0f);

  // Selecting program 0 again prepares it from its stored values: the moved slider's value is kept.
  plugin.sendMidi(0xC4, 0, 0);
  plugin.run();
  EXPECT_EQ(plugin.control(PortLatency), shorter);
  EXPECT_EQ(savedCurrentProgram(plugin.savedBank()), 0);

  // The port still reads 1, as before the MIDI change: it selects nothing until it moves.
  plugin.run();
  EXPECT_EQ(savedCurrentProgram(plugin.savedBank()), 0);
  plugin.setControl(PortProgram, 30.0f);
  plugin.run();
  EXPECT_EQ(savedCurrentProgram(plugin.savedBank()), 0);
}

std::vector<float> savedSliders(const std::vector<std::uint8_t>& bank, std::int32_t program) {
  std::vector<float> values;
  for (std::int32_t s = 0; s < kSliders; ++s) values.push_back(savedSliderValue(bank, program, s));
  return values;
}

TEST(Lv2Plugin, SliderPortsMoveTheCurrentProgramsSlidersWhenTheyMove) {
  Lv2Instance plugin;
  plugin.setControl(PortProgram, 2.0f);
  plugin.setControl(PortFirstSlider + 1, 0.3f);
  plugin.run();
  // The values a host starts with are its defaults, not moves.
  const std::vector<float> untouched = savedSliders(plugin.savedBank(), 2);
  plugin.run();
  EXPECT_EQ(savedSliders(plugin.savedBank(), 2), untouched);

  plugin.setControl(PortFirstSlider + 1, 0.9f);
  plugin.run();
  std::vector<float> moved = savedSliders(plugin.savedBank(), 2);
  EXPECT_GT(moved[1], untouched[1]);
  moved[1] = untouched[1];
  EXPECT_EQ(moved, untouched);

  // No controller is learned: a controller message moves nothing.
  plugin.sendMidi(0xB0, 7, 0);
  plugin.run();
  EXPECT_GT(savedSliderValue(plugin.savedBank(), 2, 1), untouched[1]);
}

TEST(Lv2Plugin, StateRestoresTheWholeBankInAFreshInstance) {
  Lv2Instance original;
  original.setControl(PortProgram, 5.0f);
  original.run();
  original.setControl(PortFirstSlider, 0.25f);
  original.run(1000);
  StoredState saved;
  ASSERT_EQ(original.save(saved), LV2_STATE_SUCCESS);
  ASSERT_EQ(saved.size(), 1u);
  const test::StoredProperty& bank = saved.begin()->second;
  EXPECT_EQ(bank.type, original.uridMap().map(LV2_ATOM__Chunk));
  EXPECT_EQ(bank.flags & (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);

  Lv2Instance restored;
  restored.run();
  ASSERT_EQ(restored.restore(saved), LV2_STATE_SUCCESS);
  // The program port still reads 0 from before the restore; the restored selection stands.
  restored.run();
  expectSameBank(restored.savedBank(), original.savedBank());
  EXPECT_EQ(savedCurrentProgram(restored.savedBank()), 5);
}

TEST(Lv2Plugin, RefusedStatesChangeNothing) {
  Lv2Instance source;
  StoredState good;
  ASSERT_EQ(source.save(good), LV2_STATE_SUCCESS);
  const LV2_URID key = good.begin()->first;

  struct Case {
    const char* what;
    std::function<void(StoredState&)> spoil;
    LV2_State_Status expected;
  };
  const Case cases[] = {
      {"wrong magic", [key](StoredState& s) { s[key].value[0] = 'X'; }, LV2_STATE_ERR_UNKNOWN},
      {"header size above 44", [key](StoredState& s) { s[key].value[11] = 45; }, LV2_STATE_ERR_UNKNOWN},
      {"one byte short", [key](StoredState& s) { s[key].value.pop_back(); }, LV2_STATE_ERR_UNKNOWN},
      {"no marker bits", [key](StoredState& s) { s[key].value[kCheckByteOffset] = 0; }, LV2_STATE_ERR_UNKNOWN},
      {"not a chunk", [key](StoredState& s) { s[key].type += 1000; }, LV2_STATE_ERR_BAD_TYPE},
      {"no bank", [](StoredState& s) { s.clear(); }, LV2_STATE_ERR_NO_PROPERTY},
  };
  for (const Case& c : cases) {
    Lv2Instance plugin;
    plugin.setControl(PortProgram, 3.0f);
    plugin.run();
    const std::vector<std::uint8_t> before = plugin.savedBank();
    StoredState spoiled = good;
    spoiled[key].value[offsetof(ChunkHeader, currentProgram) + 3] = 7;
    c.spoil(spoiled);
    EXPECT_EQ(plugin.restore(spoiled), c.expected) << c.what;
    plugin.run();
    expectSameBank(plugin.savedBank(), before);
    EXPECT_EQ(plugin.control(PortLatency), 1014.0f) << c.what;
  }
}

TEST(Lv2Plugin, WithoutHostFeaturesItRunsButKeepsNoState) {
  Lv2Instance plugin(48000.0, false);
  plugin.input(0).assign(Lv2Instance::kBlock, 0.5f);
  plugin.sendMidi(0xC0, 1, 0);
  plugin.run();
  EXPECT_EQ(plugin.control(PortLatency), 9600.0f);
  StoredState saved;
  EXPECT_EQ(plugin.save(saved), LV2_STATE_ERR_NO_FEATURE);
  EXPECT_TRUE(saved.empty());
}

}  // namespace
}  // namespace lumo
