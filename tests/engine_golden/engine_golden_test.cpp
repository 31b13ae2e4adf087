// Pins the engine's output bit for bit: every factory program, and a few programs that reach the sources, processors
// and sends the factory programs leave out, are rendered from a fixed input and hashed. The expected hashes were
// recorded from the engine as it stood before its loop was optimised; an optimisation that changes a single output
// or input sample changes a hash.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/modular_engine.h"
#include "engine/program_preparation.h"
#include "engine/program_record.h"
#include "engine/schedule/builds.h"
#include "factory/factory_bank.h"

namespace lumo {
namespace {

constexpr std::uint16_t kOptionWord = 0x300;
constexpr std::uint32_t kNoiseSeed = 0x5eed1234u;
constexpr double kPi = 3.14159265358979323846;

// Exponential chirps (rising on the left, falling on the right) with noise, loud, then overdriven beyond full scale,
// then quiet, then silent, so decays, limits and the tracker's silent windows all occur.
std::vector<float> testInput(int channel, float sampleRate, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * sampleRate);
  std::vector<float> signal(frames);
  std::minstd_rand noise(channel == 0 ? 17u : 29u);
  const double low = channel == 0 ? 40.0 : 8000.0;
  const double high = channel == 0 ? 8000.0 : 40.0;
  double phase = 0.0;
  for (std::size_t t = 0; t < frames; ++t) {
    const double position = static_cast<double>(t) / static_cast<double>(frames);
    phase += 2.0 * kPi * low * std::pow(high / low, position) / sampleRate;
    const double level = position < 0.4 ? 0.8 : position < 0.6 ? 1.5 : position < 0.8 ? 0.2 : 0.0;
    const double hiss = static_cast<double>(noise()) / static_cast<double>(std::minstd_rand::max()) * 2.0 - 1.0;
    signal[t] = static_cast<float>(level * (0.8 * std::sin(phase) + 0.2 * hiss));
  }
  return signal;
}

struct Render {
  float sampleRate = 44100.0f;
  std::int32_t block = 512;
  bool replacing = true;
  double seconds = 3.0;
};

void hashInto(std::uint64_t& hash, const std::vector<float>& samples) {
  for (const float sample : samples) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(sample);
    for (int byte = 0; byte < 4; ++byte) {
      hash ^= bits & 0xffu;
      hash *= 0x100000001b3u;
      bits >>= 8;
    }
  }
}

// Prepares the record as the plug-in does on a program change, renders the input block by block (the last block
// shorter) through the given build of the schedule and hashes both outputs, then both inputs as the engine left them.
std::uint64_t renderHash(ProgramRecord record, const Render& render, const schedule::Build& build) {
  EngineState state{};
  ModularEngine engine(&state);
  engine.noise.reseed(kNoiseSeed);
  engine.program = &record;
  if (engine.setBlockSize(render.block)) engine.clear();
  engine.clear();
  std::int32_t integerRate = record.sampleRate;
  prepareRecord(record, &state, &engine, kOptionWord, render.sampleRate, integerRate, render.block);

  std::vector<float> input[kChannels] = {testInput(0, render.sampleRate, render.seconds),
                                         testInput(1, render.sampleRate, render.seconds)};
  const std::size_t frames = input[0].size();
  // In adding mode the outputs start from a signal of their own.
  std::vector<float> output[kChannels] = {std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
  if (!render.replacing) {
    output[0] = input[1];
    output[1] = input[0];
  }
  for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(render.block)) {
    const auto count = static_cast<std::uint32_t>(std::min(frames - start, static_cast<std::size_t>(render.block)));
    float* inputs[kChannels] = {input[0].data() + start, input[1].data() + start};
    float* outputs[kChannels] = {output[0].data() + start, output[1].data() + start};
    build.processBlock(engine, inputs, outputs, count, render.sampleRate, render.replacing);
  }
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const auto& channel : output) hashInto(hash, channel);
  for (const auto& channel : input) hashInto(hash, channel);
  return hash;
}

std::vector<ProgramRecord> factoryBank() {
  std::vector<ProgramRecord> bank(kPrograms);
  buildFactoryBank(bank.data(), 0);
  return bank;
}

struct FactoryCase {
  int program;
  Render render;
  std::uint64_t expected;
};

class FactoryGolden : public ::testing::TestWithParam<FactoryCase> {};

// Every build of the schedule that this processor runs must give the recorded samples.
TEST_P(FactoryGolden, RendersTheRecordedSamples) {
  const FactoryCase& c = GetParam();
  const std::vector<ProgramRecord> bank = factoryBank();
  for (const schedule::Build& build : schedule::availableBuilds()) {
    EXPECT_EQ(renderHash(bank[c.program], c.render, build), c.expected)
        << bank[c.program].programName << ", " << build.name << " build";
  }
}

constexpr Render kFactoryRender{};
// Small blocks bound the pitch tracker's window, another rate rescales the record, and adding mode keeps the outputs.
constexpr Render kSmallBlocksAt48k{48000.0f, 64, false, 1.5};
// Host blocks longer than any internal division of the block.
constexpr Render kLargeBlocks{44100.0f, 4096, true, 3.0};

INSTANTIATE_TEST_SUITE_P(
    Programs, FactoryGolden,
    ::testing::Values(
        FactoryCase{0, kFactoryRender, 0x4354c6ec9666db65u}, FactoryCase{1, kFactoryRender, 0xe1fdfddc04da8457u},
        FactoryCase{2, kFactoryRender, 0xd7d03cda8d815170u}, FactoryCase{3, kFactoryRender, 0xaafe1b2c54cc87a0u},
        FactoryCase{4, kFactoryRender, 0xc7807947e1f95ca6u}, FactoryCase{5, kFactoryRender, 0x18cdd5d6776bb9cfu},
        FactoryCase{6, kFactoryRender, 0xe89e87b721e1ad13u}, FactoryCase{7, kFactoryRender, 0x5f5a96aa6f19a4c7u},
        FactoryCase{8, kFactoryRender, 0x7597ac8dc08860b5u}, FactoryCase{9, kFactoryRender, 0x3ba93ab8cb985e22u},
        FactoryCase{10, kFactoryRender, 0xcde690a19db6c8e4u}, FactoryCase{11, kFactoryRender, 0x026e14f6a648b584u},
        FactoryCase{12, kFactoryRender, 0xb9b5cc18f1e1ab5du}, FactoryCase{13, kFactoryRender, 0x444dfe2b71af0432u},
        FactoryCase{14, kFactoryRender, 0xe35ddee3cb3529c3u}, FactoryCase{15, kFactoryRender, 0x1aec56af4bde776eu},
        FactoryCase{16, kFactoryRender, 0xaf7ac59f5c77d236u}, FactoryCase{17, kFactoryRender, 0xa847b4901f34c3cbu},
        FactoryCase{18, kFactoryRender, 0x39d34abf895078c4u}, FactoryCase{19, kFactoryRender, 0x3997adffa8560b2bu},
        FactoryCase{20, kFactoryRender, 0x937d44266262009fu}, FactoryCase{0, kSmallBlocksAt48k, 0x8268dddba8994e95u},
        FactoryCase{3, kSmallBlocksAt48k, 0x76f36cc0341d9131u}, FactoryCase{11, kSmallBlocksAt48k, 0x2ec48282a988b4b0u},
        FactoryCase{3, kLargeBlocks, 0xaafe1b2c54cc87a0u}, FactoryCase{6, kLargeBlocks, 0xe89e87b721e1ad13u},
        FactoryCase{11, kLargeBlocks, 0xe8003fbf8c87cca5u}, FactoryCase{13, kLargeBlocks, 0x444dfe2b71af0432u},
        FactoryCase{17, kLargeBlocks, 0xa847b4901f34c3cbu}, FactoryCase{16, kSmallBlocksAt48k, 0xc2980d689b541541u},
        FactoryCase{18, kSmallBlocksAt48k, 0xb8b4f42561fae8edu}),
    [](const ::testing::TestParamInfo<FactoryCase>& info) {
      const std::int32_t block = info.param.render.block;
      return "Program" + std::to_string(info.param.program) +
             (block == 512  ? ""
              : block < 512 ? "SmallBlocks"
                            : "LargeBlocks");
    });

// Programs written module by module on a fresh record, with every module off until it is set up.
class ProgramWriter {
 public:
  ProgramWriter() {
    initProgram(record, kChannels, 44100, kOptionWord, nullptr, nullptr);
    for (std::int16_t& active : record.active) active = 0;
  }

  ProgramWriter& module(int l, std::int16_t sourceType, std::int16_t procType, bool toOutputs = true) {
    record.active[l] = 1;
    record.sourceType[l] = sourceType;
    record.procType[l] = procType;
    record.outSend[l][0] = toOutputs ? 1 : 0;
    record.outSend[l][1] = toOutputs ? 1 : 0;
    return *this;
  }

  ProgramWriter& send(int l, int slot, int target, std::int16_t code, float amount) {
    record.modTarget[l][slot] = static_cast<std::int16_t>(target);
    record.modDest[l][slot] = code;
    record.modAmount[l][slot] = amount;
    return *this;
  }

  ProgramWriter& set(const std::function<void(ProgramRecord&)>& change) {
    change(record);
    return *this;
  }

  ProgramRecord record{};
};

// Square and Saw with hard and rounded edges, the quantiser, the phase shaper with positive and negative amounts
// under ShapeAmount modulation, frequency modulation, and a delay swept by its own LFO.
ProgramRecord oscillatorsProgram() {
  return ProgramWriter{}
      .module(0, source::Square, proc::PhaseShaper)
      .module(1, source::Saw, proc::PhaseShaper)
      .module(2, source::Square, proc::Thru)
      .module(3, source::Saw, proc::PitchQuantizer)
      .module(4, source::Triangle, proc::PitchQuantizer)
      .module(5, source::DelayLfo, proc::Delay, false)
      .module(6, source::Sine, proc::Thru, false)
      .module(7, source::InputStereo, proc::Delay)
      .send(0, 1, 3, send::OscFreq, 0.3f)
      .send(2, 0, 1, send::ShapeAmount, 0.8f)
      .send(6, 0, 4, send::OscFreq, 0.7f)
      .send(6, 1, 0, send::ShapeAmount, 0.5f)
      .send(5, 0, 7, send::Audio, 0.5f)
      .set([](ProgramRecord& r) {
        r.oscFreq[0] = 220.0f;
        r.shapeAmount[0] = 0.6f;
        r.oscFreq[1] = 110.0f;
        r.shapeAmount[1] = -1.4f;
        r.oscFreq[2] = 7.5f;
        r.oscFreq[3] = 330.0f;
        r.quantStep[3] = 2.0f;
        r.oscFreq[4] = -150.0f;
        r.quantStep[4] = 0.0f;  // the preparation replaces a zero step
        r.oscFreq[5] = 0.8f;
        r.startPhase[5] = 0.4f;
        r.timeSamples[5] = 300.0f;
        r.oscFreq[6] = 3.0f;
        r.timeSamples[7] = 40.5f;
        r.outGain[7][1] = -0.5f;
      })
      .record;
}

// Every processor in block form: modules fed by host audio that no module sends to.
ProgramRecord blockFormsProgram() {
  return ProgramWriter{}
      .module(0, source::InputLeft, proc::Lowpass)
      .module(1, source::InputRight, proc::Highpass)
      .module(2, source::InputMono, proc::SampleHold)
      .module(3, source::InputStereo, proc::PowerShaper)
      .module(4, source::InputLeft, proc::EnvelopeFollower)
      .module(5, source::InputStereo, proc::Offset)
      .module(6, source::InputMono, proc::Delay)
      .module(7, source::InputStereo, proc::Bandpass)
      .set([](ProgramRecord& r) {
        r.filterFreq[0] = 900.0f;
        r.filterQ[0] = 3.0f;
        r.filterFreq[1] = 2500.0f;
        r.filterQ[1] = 0.0f;
        r.timeSamples[2] = 5.5f;
        r.exponent[3] = -0.6f;
        r.timeSamples[4] = 200.0f;
        r.threshold[4] = 0.3f;
        r.addend[5] = 0.25f;
        r.timeSamples[6] = 123.4f;
        r.filterFreq[7] = 700.0f;
        r.filterQ[7] = 12.0f;
        r.outSend[2][1] = 0;
        r.outSend[4][0] = 0;
      })
      .record;
}

// The modulation sends not used by the factory programs: pan, exponent, both send amounts, filter Q, several
// amplitude senders multiplying, relative time modulation of a sample-and-hold, and sends one sample late.
ProgramRecord modulationProgram() {
  return ProgramWriter{}
      .module(0, source::Sine, proc::Thru, false)
      .module(1, source::InputStereo, proc::PowerShaper)
      .module(2, source::Triangle, proc::Offset, false)
      .module(3, source::InputMono, proc::Lowpass)
      .module(4, source::Noise, proc::SampleHold)
      .module(5, source::Saw, proc::EnvelopeFollower, false)
      .module(6, source::InputRight, proc::Thru)
      .module(7, source::None, proc::Bandpass)
      .send(0, 0, 1, send::Exponent, 0.9f)
      .send(0, 1, 6, send::Pan, 1.5f)
      .send(2, 0, 3, send::FilterQ, 0.8f)
      .send(2, 1, 0, send::SendAmount1, 0.5f)
      .send(5, 0, 4, send::DelayTimeAlt, 0.6f)
      .send(5, 1, 6, send::AmpBipolar, 0.7f)
      .send(3, 0, 6, send::AmpUnipolar, 0.9f)
      .send(3, 1, 7, send::Audio, 1.0f)
      .send(6, 0, 2, send::Pan, -0.4f)
      .send(6, 1, 5, send::SendAmount0, 0.3f)
      .send(1, 0, 7, send::FilterFreq, 0.4f)
      .send(1, 1, 3, send::Audio, 0.5f)
      .send(4, 0, 9, send::Audio, 1.0f)
      .set([](ProgramRecord& r) {
        r.oscFreq[0] = 2.0f;
        r.exponent[1] = 0.5f;
        r.oscFreq[2] = 0.7f;
        r.addend[2] = 0.2f;
        r.filterFreq[3] = 1200.0f;
        r.filterQ[3] = 4.0f;
        r.timeSamples[4] = 30.0f;
        r.oscFreq[5] = 5.0f;
        r.timeSamples[5] = 0.0f;
        r.filterFreq[7] = 600.0f;
        r.filterQ[7] = 8.0f;
        r.outSend[1][1] = 0;
        r.outGain[4][0] = 0.1f;
        r.active[3] = 2;  // runs, but refuses sends
      })
      .record;
}

// Pitch trackers fed by host audio (automatic and programmed lag bounds) and by an oscillator, driving an
// oscillator's frequency, a delay's and a sample-and-hold's time and a filter, with a modulated analysis interval.
ProgramRecord trackerProgram() {
  return ProgramWriter{}
      .module(0, source::InputStereo, proc::PitchTracker, false)
      .module(1, source::Sine, proc::Thru)
      .module(2, source::InputLeft, proc::PitchTracker, false)
      .module(3, source::InputStereo, proc::Delay)
      .module(4, source::Triangle, proc::PitchTracker, false)
      .module(5, source::Noise, proc::Lowpass)
      .module(6, source::Sine, proc::Thru, false)
      .module(7, source::InputRight, proc::SampleHold)
      .send(0, 0, 1, send::OscFreq, 0.5f)
      .send(0, 1, 7, send::DelayTime, 2.0f)
      .send(2, 0, 3, send::DelayTime, 3.0f)
      .send(2, 1, 5, send::FilterFreq, 4.0f)
      .send(4, 0, 5, send::FilterFreq, 1.0f)
      .send(4, 1, 1, send::Audio, 0.5f)
      .send(6, 0, 2, send::DelayTime, 0.5f)
      .send(6, 1, 0, send::DelayTimeAlt, -0.3f)
      .set([](ProgramRecord& r) {
        r.minLag[0] = 0;
        r.maxLag[0] = 0;
        r.trackInterval[0] = 441.0f;
        r.oscFreq[1] = 100.0f;
        r.minLag[2] = 3;
        r.maxLag[2] = 150;
        r.trackInterval[2] = 700.0f;
        r.timeSamples[3] = 50.0f;
        r.oscFreq[4] = 300.0f;
        r.filterQ[5] = 6.0f;
        r.oscFreq[6] = 1.5f;
        r.outGain[5][0] = 0.2f;
        r.outGain[5][1] = 0.2f;
      })
      .record;
}

// Routings the engine has to replay exactly as they accumulate: sends to a module's own pan, send amount and gain,
// values sent where nothing consumes them, a tracker with no source of its own, a feedback loop without a delay, and
// loops through delays swept down to no delay at all.
ProgramRecord selfPanProgram() {
  return ProgramWriter{}
      .module(0, source::InputStereo, proc::Thru)
      .module(1, source::Sine, proc::Thru, false)
      .send(0, 0, 0, send::Pan, 0.7f)
      .send(1, 0, 0, send::Pan, 0.5f)
      .set([](ProgramRecord& r) { r.oscFreq[1] = 2.0f; })
      .record;
}

ProgramRecord selfSendAmountProgram() {
  return ProgramWriter{}
      .module(0, source::Sine, proc::Thru, false)
      .module(1, source::InputStereo, proc::Thru)
      .send(0, 0, 0, send::SendAmount1, 0.5f)
      .send(0, 1, 1, send::Audio, 1.0f)
      .set([](ProgramRecord& r) { r.oscFreq[0] = 5.0f; })
      .record;
}

ProgramRecord selfGainProgram() {
  return ProgramWriter{}
      .module(0, source::InputStereo, proc::Thru)
      .module(1, source::Sine, proc::Thru, false)
      .send(0, 0, 0, send::AmpUnipolar, 0.9f)
      .send(1, 0, 0, send::AmpBipolar, 0.8f)
      .set([](ProgramRecord& r) { r.oscFreq[1] = 4.0f; })
      .record;
}

ProgramRecord unconsumedSendsProgram() {
  return ProgramWriter{}
      .module(0, source::Sine, proc::Thru, false)
      .module(1, source::InputStereo, proc::Thru)
      .module(2, source::InputLeft, proc::Thru)
      .module(3, source::Saw, proc::Thru, false)
      .module(4, source::Sine, proc::Thru)
      .send(0, 0, 1, send::DelayTime, 0.5f)
      .send(0, 1, 1, send::Exponent, 0.5f)
      .send(3, 0, 2, send::Audio, 0.3f)
      .send(3, 1, 4, send::ShapeAmount, 0.5f)
      .send(4, 0, 1, send::OscFreq, 0.5f)
      .send(4, 1, 1, send::FilterFreq, 0.5f)
      .set([](ProgramRecord& r) {
        r.oscFreq[0] = 3.0f;
        r.oscFreq[3] = 45.0f;
        r.oscFreq[4] = 2.0f;
        r.outGain[4][0] = 0.1f;
        r.outSend[2][1] = 0;
      })
      .record;
}

ProgramRecord trackerWithoutSourceProgram() {
  return ProgramWriter{}
      .module(0, source::Sine, proc::Thru, false)
      .module(1, source::None, proc::PitchTracker, false)
      .module(2, source::Sine, proc::Thru)
      .module(3, source::DelayLfo, proc::Thru)
      .send(0, 0, 2, send::Audio, 0.5f)
      .send(1, 0, 2, send::OscFreq, 1.5f)
      .set([](ProgramRecord& r) {
        r.oscFreq[0] = 330.0f;
        r.oscFreq[3] = 1.0f;
        r.startPhase[3] = 0.5f;
      })
      .record;
}

ProgramRecord loopWithoutDelayProgram() {
  return ProgramWriter{}
      .module(0, source::InputStereo, proc::Lowpass)
      .module(1, source::None, proc::Bandpass)
      .send(0, 0, 1, send::Audio, 1.0f)
      .send(1, 0, 0, send::Audio, 0.6f)
      .set([](ProgramRecord& r) {
        r.filterFreq[0] = 3000.0f;
        r.filterQ[0] = 0.7f;
        r.filterFreq[1] = 800.0f;
        r.filterQ[1] = 3.0f;
      })
      .record;
}

ProgramRecord deepCyclesProgram() {
  return ProgramWriter{}
      .module(1, source::InputStereo, proc::Thru)
      .module(3, source::None, proc::Lowpass)
      .module(5, source::DelayLfo, proc::Delay)
      .module(6, source::Sine, proc::Thru, false)
      .module(7, source::InputRight, proc::Delay)
      .send(1, 0, 5, send::Audio, 0.8f)
      .send(5, 0, 3, send::Audio, 0.9f)
      .send(3, 0, 1, send::Audio, 0.7f)
      .send(6, 0, 5, send::DelayTime, 0.2f)
      .send(6, 1, 7, send::DelayTime, 0.9f)
      .send(7, 0, 7, send::Audio, 0.9f)
      .set([](ProgramRecord& r) {
        r.filterFreq[3] = 5000.0f;
        r.timeSamples[5] = 40.0f;
        r.oscFreq[5] = 0.7f;
        r.startPhase[5] = 1.0f;
        r.oscFreq[6] = 0.3f;
        r.timeSamples[7] = 20.0f;
      })
      .record;
}

// Filters fed back their own output: with another sender, from no source, with a gain and a swept frequency.
ProgramRecord selfFedFiltersProgram() {
  return ProgramWriter{}
      .module(0, source::InputStereo, proc::Bandpass)
      .module(1, source::None, proc::Lowpass)
      .module(2, source::InputLeft, proc::Bandpass)
      .module(3, source::InputRight, proc::Highpass)
      .module(4, source::Sine, proc::Thru, false)
      .module(5, source::InputStereo, proc::Bandpass)
      .module(6, source::InputStereo, proc::Bandpass)
      .send(0, 0, 0, send::Audio, 0.8f)
      .send(0, 1, 1, send::Audio, 0.5f)
      .send(1, 0, 1, send::Audio, 0.95f)
      .send(2, 0, 2, send::Audio, 0.5f)
      .send(2, 1, 0, send::Audio, 0.25f)
      .send(3, 0, 3, send::Audio, 0.7f)
      .send(4, 0, 3, send::AmpUnipolar, 0.9f)
      .send(4, 1, 5, send::FilterFreq, 0.5f)
      .send(5, 0, 5, send::Audio, 0.6f)
      .send(6, 0, 6, send::Audio, 0.3f)
      .set([](ProgramRecord& r) {
        const float frequencies[] = {440.0f, 300.0f, 660.0f, 2000.0f, 0.0f, 880.0f, 1320.0f};
        const float qs[] = {40.0f, 2.0f, 25.0f, 3.0f, 1.0f, 60.0f, 10.0f};
        for (int l = 0; l < 7; ++l) {
          r.filterFreq[l] = frequencies[l];
          r.filterQ[l] = qs[l];
        }
        r.oscFreq[4] = 3.0f;
        r.outGain[1][0] = 0.2f;
        r.outGain[1][1] = 0.2f;
      })
      .record;
}

// Modules modulating their own filter frequency, oscillator frequency and phase shaping, fed by others.
ProgramRecord selfModulationProgram() {
  return ProgramWriter{}
      .module(0, source::InputStereo, proc::Thru)
      .module(1, source::None, proc::Bandpass)
      .module(2, source::Sine, proc::Thru)
      .module(3, source::Saw, proc::PhaseShaper)
      .send(0, 0, 1, send::Audio, 0.8f)
      .send(1, 0, 1, send::FilterFreq, 0.3f)
      .send(2, 0, 2, send::OscFreq, 0.5f)
      .send(3, 0, 3, send::ShapeAmount, 0.7f)
      .set([](ProgramRecord& r) {
        r.filterFreq[1] = 900.0f;
        r.filterQ[1] = 8.0f;
        r.oscFreq[2] = 200.0f;
        r.oscFreq[3] = 150.0f;
        r.shapeAmount[3] = 0.5f;
        for (int l = 2; l < 4; ++l) r.outGain[l][0] = r.outGain[l][1] = 0.1f;
      })
      .record;
}

struct WrittenCase {
  const char* name;
  ProgramRecord (*program)();
  Render render;
  std::uint64_t expected;
};

class WrittenGolden : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(WrittenGolden, RendersTheRecordedSamples) {
  const WrittenCase& c = GetParam();
  for (const schedule::Build& build : schedule::availableBuilds())
    EXPECT_EQ(renderHash(c.program(), c.render, build), c.expected) << build.name << " build";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WrittenGolden,
    ::testing::Values(
        WrittenCase{"Oscillators", oscillatorsProgram, kFactoryRender, 0xe1d461de4dd22134u},
        WrittenCase{"BlockForms", blockFormsProgram, kFactoryRender, 0x1d97ab9991a08001u},
        WrittenCase{"BlockFormsSmallBlocks", blockFormsProgram, kSmallBlocksAt48k, 0xd8488aa6f70a8f20u},
        WrittenCase{"Modulation", modulationProgram, kFactoryRender, 0x533a23a921451c43u},
        WrittenCase{"Trackers", trackerProgram, kFactoryRender, 0xc9ed500da17afe1bu},
        WrittenCase{"TrackersSmallBlocks", trackerProgram, kSmallBlocksAt48k, 0xa3f2320a06d16918u},
        WrittenCase{"SelfPan", selfPanProgram, kFactoryRender, 0x89dafc8a91d5c59eu},
        WrittenCase{"SelfSendAmount", selfSendAmountProgram, kFactoryRender, 0x19b65ecabeaaac65u},
        WrittenCase{"SelfGain", selfGainProgram, kFactoryRender, 0xa798234affeaca9eu},
        WrittenCase{"UnconsumedSends", unconsumedSendsProgram, kFactoryRender, 0x697a6b4e77fbcdb7u},
        WrittenCase{"TrackerWithoutSource", trackerWithoutSourceProgram, kFactoryRender, 0x19df5df93d1e85f9u},
        WrittenCase{"LoopWithoutDelay", loopWithoutDelayProgram, kFactoryRender, 0x06bdc0056d027abbu},
        WrittenCase{"DeepCycles", deepCyclesProgram, kFactoryRender, 0xa60f0e35b17c0e60u},
        WrittenCase{"DeepCyclesSmallBlocks", deepCyclesProgram, kSmallBlocksAt48k, 0x726839e87da36dd3u},
        WrittenCase{"DeepCyclesLargeBlocks", deepCyclesProgram, kLargeBlocks, 0xa60f0e35b17c0e60u},
        WrittenCase{"SelfFedFilters", selfFedFiltersProgram, kFactoryRender, 0xb6e773be7d061971u},
        WrittenCase{"SelfFedFiltersSmallBlocks", selfFedFiltersProgram, kSmallBlocksAt48k, 0x19ad1c000716b306u},
        WrittenCase{"SelfModulation", selfModulationProgram, kFactoryRender, 0x20a43ffaaf3a65f7u},
        WrittenCase{"ModulationLargeBlocks", modulationProgram, kLargeBlocks, 0xbe86c2b7547fd5f9u}),
    [](const ::testing::TestParamInfo<WrittenCase>& info) { return info.param.name; });

}  // namespace
}  // namespace lumo
