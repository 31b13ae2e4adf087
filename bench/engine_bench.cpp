// Engine speed: each module family per sample, the block forms, a whole eight-module block through the process loop,
// the loop on silence after loud input against the loop on signal (the input bias keeps decaying state away from
// denormals, so silence must cost no more than signal), and every factory program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/delay_hold.h"
#include "engine/envelope_shapers.h"
#include "engine/loop/block_setup.h"
#include "engine/modular_engine.h"
#include "engine/noise_generator.h"
#include "engine/oscillators.h"
#include "engine/pitch_tracker.h"
#include "engine/program_preparation.h"
#include "engine/program_record.h"
#include "engine/resonant_filters.h"
#include "factory/factory_bank.h"

namespace lumo {
namespace {

constexpr float kSampleRate = 44100.0f;
constexpr std::uint32_t kFrames = 512;
constexpr double kPi = 3.14159265358979323846;

// A fresh program with its state and engine, at 44.1 kHz and 512-frame blocks; module 0 is the one measured.
struct Rig {
  // The benchmarks on this rig call the module functions directly and not through engine.process,
  // so the block constants and the primed flag are set by hand here. EngineRig, which renders
  // through process, sets neither.
  Rig() : engine(&state) {
    initProgram(record, kChannels, static_cast<std::int32_t>(kSampleRate), 0x300, nullptr, nullptr);
    engine.program = &record;
    engine.setBlockSize(kFrames);
    engine.clear();
    loop::setBlockConstants(engine, kSampleRate, kFrames);
    engine.primed = 1;
  }

  // Line assignment and tracker bounds as the per-block setup makes them for module 0 alone.
  void giveModule0ALine() {
    // The lag bounds are copied out of the record here, so a benchmark must write minLag and
    // maxLag before it calls this. One line is set up, at [0][0], which is why the module
    // functions are then called with indices 0, 0.
    record.active[0] = 1;
    sizeDelayMemory(record, &engine, kFrames);
    // Read after sizeDelayMemory, together with the memory pointer below, so that both describe
    // the line just sized.
    engine.lineLength = record.lineFrames;
    engine.lineStart[0][0] = engine.delayMemory.get();
    engine.trackWindow = kFrames / 2;
    engine.lagLow[0] = record.minLag[0];
    engine.lagHigh[0] = record.maxLag[0];
  }

  void advance() {
    // The index is raised first and then wrapped, so it stays within 0 to lineLength - 1: with a
    // line of 1024 frames, 1023 becomes 1024 and then 0.
    if (++state.writeIndex > engine.lineLength - 1) state.writeIndex -= engine.lineLength;
    if (++engine.block.sampleIndex == kFrames) engine.block.sampleIndex = 0;
  }

  // The order of these members matters: engine is constructed with the address of state, so state
  // has to exist before it and outlive it. engine.program points at record as well, so a copied
  // rig would still point into the one it was copied from.
  EngineState state{};
  ProgramRecord record{};
  ModularEngine engine;
};

// A 220 Hz tone with noise under it, weighted 0.7 and 0.3 so that the two together peak at about
// `level`. The seed is fixed, so each call with the same arguments returns the same samples and
// runs can be compared.
std::vector<float> testSignal(std::size_t frames, double level) {
  std::vector<float> signal(frames);
  NoiseGenerator noise(99);
  for (std::size_t t = 0; t < frames; ++t) {
    const double tone = std::sin(2 * kPi * 220.0 * static_cast<double>(t) / kSampleRate);
    // Centres the noise on zero: a raw value of 0 becomes -1, and 16383 becomes 0.
    signal[t] = static_cast<float>(level * (0.7 * tone + 0.3 * (noise.next() - 16383) / 16383.0));
  }
  return signal;
}

void countSamples(benchmark::State& st) {
  // One iteration stands for a block of 512 samples, so items per second reads as samples per
  // second: 1000 iterations count as 512000 items. Call it after the timing loop, when the
  // iteration count is final.
  st.SetItemsProcessed(st.iterations() * kFrames);
}

void BM_Oscillator(benchmark::State& st) {
  Rig rig;
  rig.record.sourceType[0] = static_cast<std::int16_t>(st.range(0));
  rig.record.procType[0] = static_cast<std::int16_t>(st.range(1));
  rig.record.shapeAmount[0] = 0.7f;
  rig.record.startPhase[0] = 0.2f;
  for (auto _ : st) {
    for (std::uint32_t t = 0; t < kFrames; ++t) benchmark::DoNotOptimize(oscillatorSample(rig.engine, 0, 0));
    // Whatever a source has left in the delay time modulation is cleared after each 512 samples,
    // so it cannot carry over into the next iteration.
    rig.state.delayTimeMod[0][0] = 0.0f;
  }
  countSamples(st);
}
// The sources are compared with each other under Thru; the last two rows keep the sine and change
// the processor, so their difference from the first row is the cost of that processor.
BENCHMARK(BM_Oscillator)
    ->ArgNames({"source", "proc"})
    ->Args({source::Sine, proc::Thru})
    ->Args({source::Triangle, proc::Thru})
    ->Args({source::Square, proc::Thru})
    ->Args({source::Saw, proc::Thru})
    ->Args({source::DelayLfo, proc::Thru})
    ->Args({source::Sine, proc::PitchQuantizer})
    ->Args({source::Sine, proc::PhaseShaper});

void BM_Noise(benchmark::State& st) {
  Rig rig;
  for (auto _ : st) {
    for (std::uint32_t t = 0; t < kFrames; ++t) benchmark::DoNotOptimize(noiseSample(rig.engine));
  }
  countSamples(st);
}
BENCHMARK(BM_Noise);

void BM_DelaySample(benchmark::State& st) {
  Rig rig;
  rig.record.procType[0] = proc::Delay;
  // About 10 ms, with a fractional part, so the delay does not fall on a whole sample.
  rig.record.timeSamples[0] = 441.3f;
  rig.giveModule0ALine();
  rig.state.hasDelayTimeMod[0][0] = 1;
  const std::vector<float> input = testSignal(kFrames, 0.5);
  for (auto _ : st) {
    for (std::uint32_t t = 0; t < kFrames; ++t) {
      // Rewritten before each call, so the delay time differs from sample to sample, by at most
      // about 0.005 either way with this input.
      rig.state.delayTimeMod[0][0] = 0.01f * input[t];
      benchmark::DoNotOptimize(delaySample(rig.engine, 0, 0, input[t]));
      rig.advance();
    }
  }
  countSamples(st);
}
BENCHMARK(BM_DelaySample);

void BM_DelayBlock(benchmark::State& st) {
  Rig rig;
  rig.record.procType[0] = proc::Delay;
  rig.record.timeSamples[0] = 441.3f;
  rig.giveModule0ALine();
  const std::vector<float> input = testSignal(kFrames, 0.5);
  std::vector<float> buffer(kFrames);
  for (auto _ : st) {
    // The block form works in place, so the buffer is refilled each time; otherwise the output of
    // one iteration would be the input of the next. The copy is part of the measured time but
    // allocates nothing, as the sizes are equal.
    buffer = input;
    delayBlock(rig.engine, 0, 0, buffer.data(), kFrames);
    benchmark::DoNotOptimize(buffer.data());
    // Moves the write position by the whole block in one masked step, where BM_DelaySample steps
    // through Rig::advance. A mask wraps properly only if it is one less than a power of two.
    rig.state.writeIndex = (rig.state.writeIndex + kFrames) & rig.engine.lineMask;
  }
  countSamples(st);
}
BENCHMARK(BM_DelayBlock);

void BM_SampleHold(benchmark::State& st) {
  Rig rig;
  rig.record.procType[0] = proc::SampleHold;
  rig.record.timeSamples[0] = 7.0f;
  const std::vector<float> input = testSignal(kFrames, 0.5);
  for (auto _ : st) {
    for (std::uint32_t t = 0; t < kFrames; ++t) benchmark::DoNotOptimize(sampleHoldSample(rig.engine, 0, 0, input[t]));
  }
  countSamples(st);
}
BENCHMARK(BM_SampleHold);

void BM_FilterSample(benchmark::State& st) {
  Rig rig;
  rig.record.procType[0] = static_cast<std::int16_t>(st.range(0));
  rig.record.filterFreq[0] = 1200.0f;
  rig.record.filterQ[0] = 6.0f;
  const std::vector<float> input = testSignal(kFrames, 0.5);
  for (auto _ : st) {
    rig.engine.coefCountdown[0][0] = 0;  // as every block starts
    for (std::uint32_t t = 0; t < kFrames; ++t) {
      // A new frequency modulation for each sample, within about 50 either way for an input
      // peaking at 0.5. BM_FilterBlock leaves the modulation alone, so the two also differ in this
      // work.
      rig.state.filterFreqMod[0][0] = 100.0f * input[t];
      benchmark::DoNotOptimize(filterSample(rig.engine, 0, 0, input[t]));
    }
  }
  countSamples(st);
}
BENCHMARK(BM_FilterSample)->ArgName("proc")->Arg(proc::Lowpass)->Arg(proc::Highpass)->Arg(proc::Bandpass);

void BM_FilterBlock(benchmark::State& st) {
  Rig rig;
  rig.record.procType[0] = proc::Bandpass;
  rig.record.filterFreq[0] = 1200.0f;
  rig.record.filterQ[0] = 6.0f;
  const std::vector<float> input = testSignal(kFrames, 0.5);
  std::vector<float> buffer(kFrames);
  for (auto _ : st) {
    buffer = input;
    filterBlock(rig.engine, 0, 0, buffer.data(), kFrames);
    benchmark::DoNotOptimize(buffer.data());
  }
  countSamples(st);
}
BENCHMARK(BM_FilterBlock);

// Analyses every trackInterval samples (40 ms by default); the cost per sample is their average.
void BM_PitchTracker(benchmark::State& st) {
  Rig rig;
  rig.record.procType[0] = proc::PitchTracker;
  // Both bounds have to be in the record before giveModule0ALine, which copies them into the
  // engine.
  rig.record.minLag[0] = static_cast<std::int32_t>(st.range(0));
  rig.record.maxLag[0] = static_cast<std::int32_t>(st.range(1));
  rig.giveModule0ALine();
  const std::vector<float> input = testSignal(kFrames, 0.5);
  float frequency = 0.0f;
  for (auto _ : st) {
    for (std::uint32_t t = 0; t < kFrames; ++t) {
      benchmark::DoNotOptimize(pitchTrackerSample(rig.engine, 0, 0, input[t], frequency));
      rig.advance();
    }
  }
  countSamples(st);
}
BENCHMARK(BM_PitchTracker)->ArgNames({"minLag", "maxLag"})->Args({40, 200})->Args({44, 256});

void BM_Envelope(benchmark::State& st) {
  Rig rig;
  rig.record.procType[0] = proc::EnvelopeFollower;
  rig.record.timeSamples[0] = 441.0f;
  // The decay that halves a value over 441 samples, which is 10 ms at 44.1 kHz: about 0.99843 per
  // sample. The time, this coefficient and the norm of 1/441 below all use the same 441 and have
  // to change together.
  rig.record.decayCoef[0] = std::pow(0.5f, 1.0f / 441.0f);
  rig.record.threshold[0] = 0.2f;
  rig.engine.envelopeNorm[0] = 1.0f / 441.0f;
  const std::vector<float> input = testSignal(kFrames, 0.5);
  for (auto _ : st) {
    for (std::uint32_t t = 0; t < kFrames; ++t) benchmark::DoNotOptimize(envelopeSample(rig.engine, 0, 0, input[t]));
  }
  countSamples(st);
}
BENCHMARK(BM_Envelope);

void BM_PowerShaper(benchmark::State& st) {
  Rig rig;
  rig.record.procType[0] = proc::PowerShaper;
  rig.record.exponent[0] = -2.5f;
  rig.state.hasExponentMod[0][0] = static_cast<std::int16_t>(st.range(0));
  const std::vector<float> input = testSignal(kFrames, 0.5);
  for (auto _ : st) {
    for (std::uint32_t t = 0; t < kFrames; ++t) {
      // Written in both variants, so that the flag set from the argument is the only difference
      // between them.
      rig.state.exponentMod[0][0] = input[t];
      benchmark::DoNotOptimize(powerShaperSample(rig.engine, 0, 0, input[t]));
    }
  }
  countSamples(st);
}
BENCHMARK(BM_PowerShaper)->ArgName("modulated")->Arg(0)->Arg(1);

void BM_Offset(benchmark::State& st) {
  Rig rig;
  rig.record.addend[0] = 0.25f;
  const std::vector<float> input = testSignal(kFrames, 0.5);
  for (auto _ : st) {
    for (std::uint32_t t = 0; t < kFrames; ++t) benchmark::DoNotOptimize(offsetSample(rig.engine, 0, input[t]));
  }
  countSamples(st);
}
BENCHMARK(BM_Offset);

// Eight running modules, most of them sample by sample because they receive sends: a filter swept by an envelope,
// a chorus delay with feedback, a modulated shaper, a block-wise bandpass, and a pitch tracker steering a noise
// filter.
void buildEightModules(ProgramRecord& record) {
  initProgram(record, kChannels, static_cast<std::int32_t>(kSampleRate), 0x300, nullptr, nullptr);
  // Switches a module on and empties its send slots. It has to run before sendTo for the same
  // module, as it would wipe the slots that sendTo fills.
  const auto module = [&record](int l, std::int16_t sourceType, std::int16_t procType) {
    record.active[l] = 1;
    record.sourceType[l] = sourceType;
    record.procType[l] = procType;
    for (int k = 0; k < kSendSlots; ++k) record.modTarget[l][k] = kNoTarget;
  };
  // Fills slot k of module l: the target module, the parameter of it that is driven, and the
  // amount. A second call for the same slot replaces the first.
  const auto sendTo = [&record](int l, int k, int target, std::int16_t code, float amount) {
    record.modTarget[l][k] = static_cast<std::int16_t>(target);
    record.modDest[l][k] = code;
    record.modAmount[l][k] = amount;
  };
  module(0, source::InputLeft, proc::Lowpass);
  record.filterFreq[0] = 800.0f;
  record.filterQ[0] = 4.0f;
  module(1, source::InputRight, proc::EnvelopeFollower);
  record.timeSamples[1] = 441.0f;
  record.decayCoef[1] = std::pow(0.5f, 1.0f / 441.0f);
  // Modules 1, 2 and 6 have their outSend set to 0 for both channels; they are here for what they
  // send to other modules.
  record.outSend[1][0] = 0;
  record.outSend[1][1] = 0;
  sendTo(1, 0, 0, send::FilterFreq, 0.5f);
  sendTo(1, 1, 4, send::Exponent, 0.5f);
  module(2, source::Sine, proc::Thru);
  record.oscFreq[2] = 0.5f;
  record.outSend[2][0] = 0;
  record.outSend[2][1] = 0;
  sendTo(2, 0, 3, send::DelayTime, 0.02f);
  module(3, source::InputMono, proc::Delay);
  // A base delay of 20 ms, moved by the 0.5 Hz sine of module 2.
  record.timeSamples[3] = 882.0f;
  sendTo(3, 0, 3, send::Audio, 0.6f);  // feedback, arriving one sample later
  module(4, source::InputLeft, proc::PowerShaper);
  record.exponent[4] = 0.5f;
  module(5, source::InputStereo, proc::Bandpass);
  record.filterFreq[5] = 2000.0f;
  record.filterQ[5] = 8.0f;
  module(6, source::InputLeft, proc::PitchTracker);
  record.outSend[6][0] = 0;
  record.outSend[6][1] = 0;
  sendTo(6, 0, 7, send::FilterFreq, 2.0f);
  // No filter frequency is set here beyond what initProgram leaves; the pitch tracker in module 6
  // sends to it.
  module(7, source::Noise, proc::Highpass);
  record.filterQ[7] = 3.0f;
  record.outGain[7][0] = 0.1f;
  record.outGain[7][1] = 0.1f;
}

struct EngineRig {
  // The record is filled before the engine is pointed at it, and the delay memory and running
  // state follow last because both are derived from the finished record.
  EngineRig() : engine(&state) {
    buildEightModules(record);
    engine.program = &record;
    engine.setBlockSize(kFrames);
    engine.clear();
    sizeDelayMemory(record, &engine, kFrames);
    resetRunningState(record, &state);
  }

  // Both vectors must hold kFrames samples, because process is told that length whatever they
  // hold. They are copied into the rig's own buffers, since process takes writable inputs and the
  // caller's signal has to survive for the next block. The pointers are taken after the copy, as
  // an assignment may move a vector's storage.
  void render(const std::vector<float>& left, const std::vector<float>& right) {
    input[0] = left;
    input[1] = right;
    float* inputs[kChannels] = {input[0].data(), input[1].data()};
    float* outputs[kChannels] = {output[0].data(), output[1].data()};
    engine.process(inputs, outputs, kChannels, kFrames, kSampleRate, true);
  }

  // As in Rig, state has to be declared before engine, which is constructed with its address.
  EngineState state{};
  ProgramRecord record{};
  ModularEngine engine;
  std::vector<float> input[kChannels] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
  std::vector<float> output[kChannels] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
};

// The rate counter divides the seconds of audio by the time taken. 1000 blocks are 512000 samples
// or 11.61 s of audio; rendered in 0.1 s they give a factor of about 116.
void reportRealtime(benchmark::State& st) {
  countSamples(st);
  st.counters["realtime"] =
      benchmark::Counter(static_cast<double>(st.iterations()) * kFrames / kSampleRate, benchmark::Counter::kIsRate);
}

void BM_EngineBlock(benchmark::State& st) {
  auto rig = std::make_unique<EngineRig>();
  const std::vector<float> loud = testSignal(kFrames, 0.9);
  for (auto _ : st) {
    rig->render(loud, loud);
    benchmark::DoNotOptimize(rig->output[0].data());
  }
  reportRealtime(st);
}
BENCHMARK(BM_EngineBlock)->MinTime(2.0);

// Loud blocks first, then nothing but silence for as long as the benchmark runs: tails decay for seconds of audio.
void BM_EngineBlockSilenceAfterLoud(benchmark::State& st) {
  auto rig = std::make_unique<EngineRig>();
  const std::vector<float> loud = testSignal(kFrames, 1.0);
  const std::vector<float> silence(kFrames, 0.0f);
  // 100 blocks are about 1.16 s of loud audio. They run ahead of the timing loop and so are not
  // counted.
  for (int block = 0; block < 100; ++block) rig->render(loud, loud);
  for (auto _ : st) {
    rig->render(silence, silence);
    benchmark::DoNotOptimize(rig->output[0].data());
  }
  reportRealtime(st);
}
BENCHMARK(BM_EngineBlockSilenceAfterLoud)->MinTime(2.0);

// A factory program prepared as the plug-in prepares it, on a continuous test signal.
void BM_FactoryProgram(benchmark::State& st) {
  auto rig = std::make_unique<EngineRig>();
  std::vector<ProgramRecord> bank(kPrograms);
  buildFactoryBank(bank.data(), 0);
  // Overwrites the eight modules in place, so engine.program, which points at this record, stays
  // valid. prepareRecord then has to fit the state and the engine to the new contents.
  rig->record = bank[static_cast<std::size_t>(st.range(0))];
  std::int32_t integerRate = rig->record.sampleRate;
  prepareRecord(rig->record, &rig->state, &rig->engine, 0x300, kSampleRate, integerRate, kFrames);
  st.SetLabel(rig->record.programName);
  // 64 blocks are about 0.74 s of signal, after which the loop starts over from the first block.
  constexpr std::size_t kSignalBlocks = 64;
  const std::vector<float> signal = testSignal(kSignalBlocks * kFrames, 0.8);
  std::size_t block = 0;
  std::vector<float> left(kFrames);
  std::vector<float> right(kFrames);
  for (auto _ : st) {
    const auto first = signal.begin() + static_cast<std::ptrdiff_t>(block * kFrames);
    std::copy(first, first + kFrames, left.begin());
    // The right channel is the same block played backwards, so the two channels differ without a
    // second signal.
    std::reverse_copy(first, first + kFrames, right.begin());
    rig->render(left, right);
    benchmark::DoNotOptimize(rig->output[0].data());
    block = (block + 1) % kSignalBlocks;
  }
  reportRealtime(st);
}
// DenseRange includes its upper end, hence kPrograms - 1.
BENCHMARK(BM_FactoryProgram)->ArgName("program")->DenseRange(0, kPrograms - 1)->MinTime(0.5);

}  // namespace
}  // namespace lumo

BENCHMARK_MAIN();
