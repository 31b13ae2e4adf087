// Every build of the block-wise schedule that the processor runs against the sample-by-sample loop, the literal
// evaluation: random programs, factory programs with parts rewritten, and each kind of value a block leaves pending,
// run on engines side by side. Every output sample and the running state each block leaves must be the same bit for
// bit. Each random case has its own seed; a failure names the case, its build, its seed, the block and the programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/loop/process_block.h"
#include "engine/modular_engine.h"
#include "engine/numeric.h"
#include "engine/program_preparation.h"
#include "engine/program_record.h"
#include "engine/schedule/builds.h"
#include "engine/schedule/plan.h"
#include "engine/schedule/scratch.h"
#include "factory/factory_bank.h"
#include "tests/support/case_scale.h"

namespace lumo {
namespace {

constexpr std::uint16_t kOptionWord = 0x300;
constexpr std::int16_t kTwoChannelLayout = 0x100;

// Draws from its own bits only, so a seed gives the same case with any standard library.
class Random {
 public:
  explicit Random(std::uint32_t seed) : generator_(seed) {}
  // n must not be 0. The remainder favours low results very slightly, which does not matter for
  // choosing cases.
  std::uint32_t below(std::uint32_t n) { return generator_() % n; }
  // The top 24 bits of a draw, scaled by 2^-24. A float holds 24 bits exactly, so nothing is
  // rounded and the result stays below 1: the largest is 16777215 / 16777216.
  float unit() { return static_cast<float>(generator_() >> 8) * 0x1p-24f; }
  float between(float low, float high) { return low + (high - low) * unit(); }
  // As unit() lies in [0, 1), a p of 0 never holds and a p of 1 always does.
  bool chance(float p) { return unit() < p; }
  // The items must not be empty, since below(0) would divide by zero.
  template <class T>
  T pick(std::span<const T> items) {
    return items[below(static_cast<std::uint32_t>(items.size()))];
  }
  template <class T, std::size_t N>
  T pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::mt19937 generator_;
};

// Every code of each kind, and codes that name nothing.
constexpr std::int16_t kSources[] = {source::None,
                                     source::InputLeft,
                                     source::InputRight,
                                     source::InputMono,
                                     source::InputStereo,
                                     source::Sine,
                                     source::Triangle,
                                     source::Square,
                                     source::Saw,
                                     source::Noise,
                                     source::DelayLfo,
                                     2,
                                     13};
constexpr std::int16_t kProcessors[] = {proc::Thru,
                                        proc::EnvelopeFollower,
                                        proc::PitchTracker,
                                        proc::PitchQuantizer,
                                        proc::Offset,
                                        proc::PhaseShaper,
                                        proc::PowerShaper,
                                        proc::Delay,
                                        proc::SampleHold,
                                        proc::Lowpass,
                                        proc::Highpass,
                                        proc::Bandpass,
                                        6};
constexpr std::int16_t kDestinations[] = {
    send::None,       send::AmpUnipolar, send::AmpBipolar,   send::Audio,       send::Pan,
    send::OscFreq,    send::DelayTime,   send::DelayTimeAlt, send::ShapeAmount, send::Exponent,
    send::FilterFreq, send::FilterQ,     send::SendAmount0,  send::SendAmount1, 7};
// The processors for which destinationsUsedBy lists the delay time codes. The two have to agree,
// or tidyUp would treat a time sent to one of them as unused.
constexpr std::int16_t kTimedProcessors[] = {proc::Delay, proc::SampleHold, proc::PitchTracker};
constexpr std::int16_t kFilters[] = {proc::Lowpass, proc::Highpass, proc::Bandpass};
// With None among them, a receiver may have nothing to process but what other modules send it.
constexpr std::int16_t kHostSources[] = {source::None, source::InputLeft, source::InputRight, source::InputMono,
                                         source::InputStereo};
constexpr std::int16_t kWaves[] = {source::Sine, source::Triangle, source::Square, source::Saw};
constexpr std::int16_t kTracked[] = {source::InputLeft, source::InputStereo, source::Noise, source::Sine, source::Saw};
// Targets of both signs that isModuleIndex has to turn down before anything is indexed with them.
constexpr std::int16_t kNoModules[] = {kNoTarget, -1, 9, 300};

// The destinations module d makes use of; a send elsewhere only accumulates.
std::vector<std::int16_t> destinationsUsedBy(const ProgramRecord& r, int d) {
  std::vector<std::int16_t> codes = {send::AmpUnipolar, send::AmpBipolar,  send::Audio,
                                     send::Pan,         send::SendAmount0, send::SendAmount1};
  const std::int16_t type = r.procType[d];
  if (isOscillatorSource(r.sourceType[d])) codes.push_back(send::OscFreq);
  if (isOscillatorSource(r.sourceType[d]) && type == proc::PhaseShaper) codes.push_back(send::ShapeAmount);
  if (consumesTime(type)) {
    codes.push_back(send::DelayTime);
    codes.push_back(send::DelayTimeAlt);
  }
  if (type == proc::PowerShaper) codes.push_back(send::Exponent);
  if (isFilter(type)) {
    codes.push_back(send::FilterFreq);
    codes.push_back(send::FilterQ);
  }
  return codes;
}

// Exact 0 and 1 get a sixth of the draws each, since a random float would hardly ever hit them and
// they are the values a shortcut would test for. The other ranges give inverted, faint, large and
// ordinary amounts.
float sendAmount(Random& random) {
  switch (random.below(6)) {
    case 0:
      return 0.0f;
    case 1:
      return 1.0f;
    case 2:
      return -random.between(0.1f, 1.5f);
    case 3:
      return random.between(0.001f, 0.3f);
    case 4:
      return random.between(-4.0f, 4.0f);
    default:
      return random.between(0.5f, 1.2f);
  }
}

// Half the draws are ordinary pitches. The others are slow rates, negative frequencies, and 0 or
// 30000 Hz, which is above half the sample rate at 44100 and 48000 but not at 96000.
float frequency(Random& random) {
  switch (random.below(6)) {
    case 0:
      return random.between(0.05f, 20.0f);
    case 1:
      return -random.between(1.0f, 500.0f);
    case 2:
      return random.chance(0.5f) ? 0.0f : 30000.0f;
    default:
      return random.between(20.0f, 3000.0f);
  }
}

// The module fields a slider moves, one setting each.
using Setting = void (*)(Random&, ProgramRecord&, int);
// Lambdas without captures, so that they convert to plain function pointers. writeModule applies
// them in turn, while the callers that move one slider pick a single entry. Adding or reordering
// entries changes what the existing seeds stand for.
constexpr Setting kSettings[] = {
    [](Random& random, ProgramRecord& r, int l) { r.oscFreq[l] = frequency(random); },
    [](Random& random, ProgramRecord& r, int l) { r.startPhase[l] = random.between(-1.0f, 7.0f); },
    [](Random& random, ProgramRecord& r, int l) {
      const float steps[] = {0.0f, 0.5f, 1.0f, 2.0f, 7.0f};
      r.quantStep[l] = random.pick(steps);
    },
    [](Random& random, ProgramRecord& r, int l) { r.shapeAmount[l] = random.between(-1.5f, 1.5f); },
    [](Random& random, ProgramRecord& r, int l) {
      // The 15% that go to frequency() bring in negative, zero and very high cutoffs.
      r.filterFreq[l] = random.chance(0.85f) ? random.between(20.0f, 12000.0f) : frequency(random);
    },
    [](Random& random, ProgramRecord& r, int l) {
      // Zero, negative and far above the ordinary range of 0.2 to 30.
      const float odd[] = {0.0f, -1.0f, 200.0f};
      r.filterQ[l] = random.chance(0.85f) ? random.between(0.2f, 30.0f) : random.pick(odd);
    },
    [](Random& random, ProgramRecord& r, int l) {
      // Two of the five draws fall to the default. Case 0 gives delays shorter than one sample,
      // and case 1 ones of a few samples, where a line is read close behind its write.
      switch (random.below(5)) {
        case 0:
          r.timeSamples[l] = random.chance(0.5f) ? 0.0f : 0.5f;
          break;
        case 1:
          r.timeSamples[l] = random.between(1.0f, 8.0f);
          break;
        case 2:
          r.timeSamples[l] = random.between(300.0f, 6000.0f);
          break;
        default:
          r.timeSamples[l] = random.between(8.0f, 300.0f);
          break;
      }
    },
    [](Random& random, ProgramRecord& r, int l) {
      // A fifth of the draws give exactly 0, which the continuous range would hardly ever produce.
      r.exponent[l] = random.chance(0.2f) ? 0.0f : random.between(-3.0f, 3.0f);
    },
    [](Random& random, ProgramRecord& r, int l) { r.addend[l] = random.between(-1.0f, 1.0f); },
    [](Random& random, ProgramRecord& r, int l) { r.threshold[l] = random.between(0.0f, 1.0f); },
    [](Random& random, ProgramRecord& r, int l) { r.decayCoef[l] = random.between(0.9f, 0.99999f); },
    [](Random& random, ProgramRecord& r, int l) { r.trackInterval[l] = random.between(60.0f, 3000.0f); },
    [](Random& random, ProgramRecord& r, int l) {
      const std::int32_t lows[] = {0, 3, 10, 40};
      // Half the draws come from the short list, the others from 20 to 169.
      r.minLag[l] = random.chance(0.5f) ? random.pick(lows) : 20 + static_cast<std::int32_t>(random.below(150));
    },
    [](Random& random, ProgramRecord& r, int l) {
      // Either 0 or 50 to 399. It is drawn without a look at minLag, so the range can be empty or
      // reversed, for example a minLag of 160 with a maxLag of 60.
      r.maxLag[l] = random.chance(0.2f) ? 0 : 50 + static_cast<std::int32_t>(random.below(350));
    },
    [](Random& random, ProgramRecord& r, int l) { r.modAmount[l][random.below(kSendSlots)] = sendAmount(random); },
    [](Random& random, ProgramRecord& r, int l) {
      const float gains[] = {1.0f, 0.0f, -0.5f, 0.25f};
      r.outGain[l][random.below(kChannels)] = random.chance(0.5f) ? random.pick(gains) : random.between(-2.0f, 2.0f);
    },
};

// An LFO for delays has an effect on the timed processors, so 80% of the time it gets one of them.
// The other 20% draw from the full list, which may still give a timed one.
void writeTypes(Random& random, ProgramRecord& r, int l) {
  r.sourceType[l] = random.pick(kSources);
  const bool timed = r.sourceType[l] == source::DelayLfo && random.chance(0.8f);
  r.procType[l] = timed ? random.pick(kTimedProcessors) : random.pick(kProcessors);
}

// A send to itself, to a module before or after, or to no module, mostly of something the target makes use of.
void writeSend(Random& random, ProgramRecord& r, int l, int k) {
  r.modAmount[l][k] = sendAmount(random);
  // Of 100 rolls, 0 to 5 name no module, 6 to 24 name the module itself, and the remaining 75 name
  // a module at random, which may again be the sender.
  const std::uint32_t roll = random.below(100);
  const int target = roll < 6 ? random.pick(kNoModules) : roll < 25 ? l : static_cast<int>(random.below(kModules));
  r.modTarget[l][k] = static_cast<std::int16_t>(target);
  // The index is tested first because destinationsUsedBy reads the target's types with it. The 15%
  // that fail the chance, and targets that are no module, get a code from the full list, used or
  // not.
  if (isModuleIndex(target) && random.chance(0.85f)) {
    const std::vector<std::int16_t> used = destinationsUsedBy(r, target);
    r.modDest[l][k] = random.pick(std::span<const std::int16_t>(used));
  } else {
    r.modDest[l][k] = random.pick(kDestinations);
  }
}

void writeOutputs(Random& random, ProgramRecord& r, int l) {
  // Drawn for each channel separately, so a module may be heard on one side, on both or on
  // neither.
  for (int c = 0; c < kChannels; ++c) r.outSend[l][c] = random.chance(0.6f) ? 1 : 0;
  for (int c = 0; c < kChannels; ++c) r.outGain[l][c] = random.chance(0.5f) ? 1.0f : random.between(-1.5f, 1.5f);
}

void writeModule(Random& random, ProgramRecord& r, int l) {
  const std::uint32_t roll = random.below(10);
  // Rolls 0 to 7 switch the module on, 8 switches it off and 9 writes 2, a value other than 0 and
  // 1 that the two loops must read alike.
  r.active[l] = roll < 8 ? 1 : roll == 8 ? 0 : 2;
  writeTypes(random, r, l);
  writeOutputs(random, r, l);
  // Every setting is written, including those the chosen source and processor do not use, so that
  // a later change of type finds random values there too.
  for (const Setting setting : kSettings) setting(random, r, l);
}

// Needs the types of all modules in place, since writeSend chooses a code by what the target uses.
// An emptied slot keeps its old target and amount.
void writeSends(Random& random, ProgramRecord& r, int l) {
  for (int k = 0; k < kSendSlots; ++k) {
    if (random.chance(0.45f)) {
      r.modDest[l][k] = send::None;
    } else {
      writeSend(random, r, l, k);
    }
  }
}

bool analysable(std::int16_t type) {
  return isInputSource(type) || type == source::Noise || isOscillatorSource(type);
}

bool contains(std::span<const std::int16_t> codes, std::int16_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Steps on by 1 to kModules - 1 places and wraps round, so the result is never l. From the last
// module a draw of 0 gives (kModules - 1 + 1 + 0) % kModules = 0.
int otherModule(Random& random, int l) {
  return (l + 1 + static_cast<int>(random.below(kModules - 1))) % kModules;
}

// Switches both ends on, since a structure laid over a random program would be lost if one of its
// modules were off. Replaces what slot k held; the target must be a real module index.
void sendTo(ProgramRecord& r, int l, int k, int target, std::int16_t code, float amount) {
  r.active[l] = 1;
  r.active[target] = 1;
  r.modTarget[l][k] = static_cast<std::int16_t>(target);
  r.modDest[l][k] = code;
  r.modAmount[l][k] = amount;
}

// Structures the schedule treats apart, each laid over a random program.
using Motif = void (*)(Random&, ProgramRecord&);
constexpr Motif kMotifs[] = {
    // Two modules feeding each other through a delay line.
    [](Random& random, ProgramRecord& r) {
      const int a = static_cast<int>(random.below(kModules));
      const int b = otherModule(random, a);
      r.procType[a] = proc::Delay;
      r.sourceType[a] = random.pick(kHostSources);
      // From a single sample up to several hundred, so the loop closes both within a few samples
      // and over longer stretches.
      r.timeSamples[a] = random.between(1.0f, 400.0f);
      sendTo(r, a, 0, b, send::Audio, random.between(-0.9f, 0.9f));
      sendTo(r, b, 0, a, send::Audio, random.between(-0.9f, 0.9f));
    },
    // A filter fed back its own output, perhaps with a second sender.
    [](Random& random, ProgramRecord& r) {
      const int l = static_cast<int>(random.below(kModules));
      r.procType[l] = random.pick(kFilters);
      r.sourceType[l] = random.pick(kHostSources);
      // The amount stays below 1 here, while other sends of the random program may still add to
      // the loop.
      sendTo(r, l, 0, l, send::Audio, random.between(0.2f, 0.95f));
      if (random.chance(0.5f)) {
        // otherModule keeps the second sender apart from the filter, so the feedback send in the
        // filter's slot 0 is not overwritten.
        const int other = otherModule(random, l);
        sendTo(r, other, 1, l, send::Audio, random.between(-1.0f, 1.0f));
      }
    },
    // A pitch tracker driving an oscillator, a delay or sample-and-hold, or a filter.
    [](Random& random, ProgramRecord& r) {
      const int a = static_cast<int>(random.below(kModules));
      const int b = otherModule(random, a);
      r.procType[a] = proc::PitchTracker;
      r.sourceType[a] = random.pick(kTracked);
      switch (random.below(3)) {
        case 0:
          r.sourceType[b] = random.pick(kWaves);
          sendTo(r, a, 0, b, send::OscFreq, random.between(0.25f, 2.0f));
          break;
        case 1: {
          r.procType[b] = random.chance(0.5f) ? proc::Delay : proc::SampleHold;
          const std::int16_t code = random.chance(0.5f) ? send::DelayTime : send::DelayTimeAlt;
          // The tracker reaches the time through either of the two codes, since the receiver takes
          // both.
          sendTo(r, a, 0, b, code, random.between(0.1f, 3.0f));
          // A period and a relative time together.
          if (random.chance(0.75f)) {
            const int c = otherModule(random, b);
            r.procType[c] = proc::Thru;
            // Uses slot 1 and so leaves slot 0 of that module alone.
            sendTo(r, c, 1, b, send::DelayTime, random.between(-0.5f, 0.5f));
          }
          break;
        }
        default:
          r.procType[b] = random.pick(kFilters);
          sendTo(r, a, 0, b, send::FilterFreq, random.between(0.5f, 4.0f));
          break;
      }
    },
    // A delay swept by its own LFO and by another module.
    [](Random& random, ProgramRecord& r) {
      const int a = static_cast<int>(random.below(kModules));
      const int b = otherModule(random, a);
      r.sourceType[a] = source::DelayLfo;
      r.procType[a] = proc::Delay;
      r.oscFreq[a] = random.between(0.1f, 8.0f);
      // Long enough for the sweep to cover many whole samples, short enough to fall within a block
      // of common size.
      r.timeSamples[a] = random.between(20.0f, 800.0f);
      r.sourceType[b] = random.pick(kWaves);
      sendTo(r, b, 0, a, send::DelayTime, random.between(-0.5f, 0.5f));
    },
    // Modules alike in source and processor, each feeding itself audio or its time, which run side by side.
    [](Random& random, ProgramRecord& r) {
      const std::int16_t sources[] = {source::DelayLfo, source::InputStereo, source::None, source::Sine};
      const std::int16_t type = random.pick(sources);
      const std::int16_t processor =
          type == source::DelayLfo ? random.pick(kTimedProcessors) : random.pick(kProcessors);
      // A time can be fed back only where the processor has one, so the flag is drawn for timed
      // processors alone. The others feed themselves audio.
      const bool timed = contains(kTimedProcessors, processor) && random.chance(0.5f);
      const int first = static_cast<int>(random.below(kModules - 1));
      // first is at most kModules - 2, so below() gets at least 1. The largest count is 2 +
      // (kModules - first - 2) = kModules - first, which ends the run exactly at the last module.
      const int count = 2 + static_cast<int>(random.below(static_cast<std::uint32_t>(kModules - first - 1)));
      for (int l = first; l < first + count; ++l) {
        r.sourceType[l] = type;
        r.procType[l] = processor;
        // With the right output on, each of the alike modules has a use for its second channel.
        r.outSend[l][1] = 1;
        sendTo(r, l, 0, l, timed ? send::DelayTime : send::Audio, random.between(-0.9f, 0.9f));
      }
    },
    // A chain of modules modulating the next one's gain, pan or send amount.
    [](Random& random, ProgramRecord& r) {
      const std::int16_t codes[] = {send::AmpUnipolar, send::AmpBipolar, send::Pan, send::SendAmount0,
                                    send::SendAmount1};
      const int first = static_cast<int>(random.below(kModules - 2));
      // Up to three links. When first is kModules - 3, the third would send past the last module,
      // so the second condition stops the chain after two.
      for (int l = first; l < first + 3 && l + 1 < kModules; ++l) {
        const std::int16_t code = random.pick(codes);
        sendTo(r, l, 1, l + 1, code, sendAmount(random));
      }
    },
};

// Makes a program one that the schedule runs block-wise: every send reaches something its target uses, a module
// sends itself only audio and parameters (gains, send amounts and tracked values sent to itself combine with its
// own use of them), trackers have a source to analyse, delay LFOs drive a time, and receivers run both channels.
void tidyUp(Random& random, ProgramRecord& r) {
  for (int l = 0; l < kModules; ++l) {
    // This loop settles the types before the next one looks at the sends, because
    // destinationsUsedBy depends on them.
    if (r.procType[l] == proc::PitchTracker && !analysable(r.sourceType[l])) r.sourceType[l] = random.pick(kTracked);
    // Runs after the tracker check and may itself choose a pitch tracker. That needs no second
    // check, as an LFO for delays counts as an oscillator and so can be analysed.
    if (r.sourceType[l] == source::DelayLfo && !contains(kTimedProcessors, r.procType[l])) {
      r.procType[l] = random.pick(kTimedProcessors);
    }
  }
  for (int l = 0; l < kModules; ++l) {
    for (int k = 0; k < kSendSlots; ++k) {
      const int d = r.modTarget[l][k];
      // Empty sends and sends to no module stay as they are. The test also guards the uses of d as
      // an index below.
      if (r.modDest[l][k] == send::None || !isModuleIndex(d)) continue;
      std::vector<std::int16_t> usable = destinationsUsedBy(r, d);
      if (d == l) {
        const bool tracker = r.procType[l] == proc::PitchTracker;
        // Audio and Pan are in neither group, so something is left to pick from even for a tracker
        // that sends to itself.
        std::erase_if(usable, [tracker](std::int16_t code) {
          const bool combined = code == send::AmpUnipolar || code == send::AmpBipolar || code == send::SendAmount0 ||
                                code == send::SendAmount1;
          const bool tracked = code == send::OscFreq || code == send::DelayTime || code == send::DelayTimeAlt ||
                               code == send::FilterFreq;
          return combined || (tracker && tracked);
        });
      }
      // A code that is already usable is kept, so that the motifs laid down earlier survive where
      // they can.
      if (!contains(usable, r.modDest[l][k])) r.modDest[l][k] = random.pick(std::span<const std::int16_t>(usable));
      // A receiver that passes nothing on gets its right output switched on, so that what it
      // receives on the second channel ends up somewhere.
      const bool sends = r.modDest[d][0] != send::None || r.modDest[d][1] != send::None;
      if (!sends) r.outSend[d][1] = 1;
    }
  }
}

// Most programs tidy (see tidyUp), the others with anything anywhere.
ProgramRecord randomProgram(Random& random) {
  ProgramRecord r;
  // Fills the record, which is left unset by its declaration, so nothing may be written before
  // this.
  initProgram(r, kChannels, 44100, kOptionWord, nullptr, nullptr);
  // Two passes: the sends of module 0 may go to the last module, whose types must be known by
  // then.
  for (int l = 0; l < kModules; ++l) writeModule(random, r, l);
  for (int l = 0; l < kModules; ++l) writeSends(random, r, l);
  const int motifs = static_cast<int>(random.below(3));
  for (int k = 0; k < motifs; ++k) random.pick(kMotifs)(random, r);
  // After the motifs, so that their sends are tidied as well. The 30% that skip it keep the odd
  // routings, for which the schedule may give way to the sample loop.
  if (random.chance(0.7f)) tidyUp(random, r);
  // A program laid out for one channel, which the preparation widens.
  if (random.chance(0.15f)) r.channelFlags = static_cast<std::int16_t>(r.channelFlags & ~kTwoChannelLayout);
  return r;
}

// A factory program with a few modules, sends and settings rewritten.
ProgramRecord rewrittenFactoryProgram(Random& random, const ProgramRecord& factory) {
  ProgramRecord r = factory;
  // From none to three changes, so some of the factory programs run exactly as they come.
  const int changes = static_cast<int>(random.below(4));
  for (int k = 0; k < changes; ++k) {
    const int l = static_cast<int>(random.below(kModules));
    switch (random.below(3)) {
      case 0:
        writeSend(random, r, l, static_cast<int>(random.below(kSendSlots)));
        break;
      case 1:
        random.pick(kSettings)(random, r, l);
        break;
      default:
        random.pick(kMotifs)(random, r);
        break;
    }
  }
  return r;
}

// A routing change between blocks, as an edit of the running program: the pending values the old routing left are
// still in the state.
void editRouting(Random& random, ProgramRecord& r) {
  // Touches one module of the running program. The draw may give back the value already there, and
  // then the block simply runs on unchanged.
  const int l = static_cast<int>(random.below(kModules));
  switch (random.below(4)) {
    case 0:
      writeSend(random, r, l, static_cast<int>(random.below(kSendSlots)));
      break;
    case 1: {
      const std::int16_t states[] = {0, 1, 2};
      r.active[l] = random.pick(states);
      break;
    }
    case 2:
      writeOutputs(random, r, l);
      break;
    default:
      writeTypes(random, r, l);
      break;
  }
}

// Values left pending in the state by an earlier program or block: sent, and not yet consumed. Each is left with
// probability p.
void leavePendingValues(Random& random, float p, ProgramRecord& r, EngineState& s) {
  // Values and counters are drawn independently, so a value turns up without its count and a count
  // without its value, as well as both together.
  for (int l = 0; l < kModules; ++l) {
    for (int m = 0; m < kChannels; ++m) {
      float* const values[] = {&s.audioIn[l][m],      &s.ampGain[l][m],       &s.panMod[l][m],
                               &s.oscFreqMod[l][m],   &s.delayTimeMod[l][m],  &s.shapeMod[l][m],
                               &s.exponentMod[l][m],  &s.filterFreqMod[l][m], &s.filterQMod[l][m],
                               &s.amountMod[l][m][0], &s.amountMod[l][m][1]};
      for (float* value : values) {
        if (random.chance(p)) *value = random.between(-1.0f, 1.0f);
      }
      // These three are absolute quantities, a time and two frequencies, so they get ranges of
      // their own in place of -1 to 1.
      if (random.chance(p)) s.periodDelay[l][m] = random.between(0.0f, 300.0f);
      if (random.chance(p)) s.oscFreqTracked[l][m] = random.between(50.0f, 1000.0f);
      if (random.chance(p)) s.filterFreqTracked[l][m] = random.between(50.0f, 1000.0f);
      std::int16_t* const counters[] = {&r.ampPending[l][m], &r.trackedOscPending[l][m], &r.trackedFilterPending[l][m]};
      for (std::int16_t* counter : counters) {
        // Counts of 1 to 3, as if that many senders had added to the value.
        if (random.chance(p)) *counter = static_cast<std::int16_t>(1 + random.below(3));
      }
    }
  }
}

enum class Input { Silence, Noise, Sines, Loud };
constexpr Input kInputs[] = {Input::Silence, Input::Noise, Input::Sines, Input::Loud};

// Has no default case, so that a compiler that warns about it points out an input added later and
// left unnamed. The last return is there for values outside the enumeration.
const char* inputName(Input input) {
  switch (input) {
    case Input::Silence:
      return "silence";
    case Input::Noise:
      return "noise";
    case Input::Sines:
      return "sines";
    case Input::Loud:
      return "loud noise";
  }
  return "?";
}

std::vector<float> inputSignal(Random& random, Input input, std::uint32_t frames, float rate) {
  std::vector<float> signal(frames, 0.0f);
  // Level, steps and phase are drawn for silence too, before the kind of input is looked at. Loud
  // input goes far beyond full scale, up to 2000, to drive the modules to extreme values.
  const float level = input == Input::Loud ? random.between(4.0f, 2000.0f) : random.between(0.01f, 1.0f);
  // Radians per sample. At 44100 Hz a 441 Hz sine moves on by 2 pi / 100, about 0.063.
  const float steps[] = {kTwoPi * random.between(30.0f, 3000.0f) / rate,
                         kTwoPi * random.between(30.0f, 3000.0f) / rate};
  const float phase = random.between(0.0f, kTwoPi);
  for (std::uint32_t t = 0; t < frames; ++t) {
    switch (input) {
      case Input::Silence:
        break;
      case Input::Sines: {
        // The angle is worked out from t each time instead of being summed up, so rounding errors
        // do not build up over a long block.
        const auto time = static_cast<float>(t);
        signal[t] = level * (0.7f * std::sin(phase + steps[0] * time) + 0.3f * std::sin(steps[1] * time));
        break;
      }
      case Input::Noise:
      case Input::Loud:
        signal[t] = level * random.between(-1.0f, 1.0f);
        break;
    }
  }
  return signal;
}

std::uint32_t blockFrames(Random& random, std::int32_t bufferFrames) {
  constexpr std::int32_t kChunk = schedule::kChunkFrames;
  // A chunk and its neighbours, once and twice over: the lengths at which the number of chunks in
  // a block, or the size of its last one, changes.
  const std::int32_t chunkEdges[] = {kChunk - 1, kChunk, kChunk + 1, 2 * kChunk - 1, 2 * kChunk, 2 * kChunk + 1};
  switch (random.below(5)) {
    case 0:
      return 1 + random.below(8);
    case 1:
      // Stays within the smallest buffer size runCase uses, 256, so it needs no limit.
      return 1 + random.below(200);
    case 2: {
      const std::int32_t edge = random.pick(chunkEdges);
      // A block must not be longer than the buffer the engine was prepared for, so an edge beyond
      // it becomes a full buffer.
      if (edge <= bufferFrames) return static_cast<std::uint32_t>(edge);
      return static_cast<std::uint32_t>(bufferFrames);
    }
    default:
      // Takes two of the five draws and covers lengths from 1 to a full buffer.
      return 1 + random.below(static_cast<std::uint32_t>(bufferFrames));
  }
}

// One engine with two programs it can switch between, and its running state, rendering through one build of the
// schedule or, without one, through the sample loop alone.
struct Rig {
  Rig(const ProgramRecord& first, const ProgramRecord& second, std::uint32_t noiseSeed, const schedule::Build* build)
      : records{first, second}, build(build) {
    engine.program = &records[0];
    engine.noise.reseed(noiseSeed);
  }

  ProgramRecord& record() { return *engine.program; }
  const char* name() const { return build != nullptr ? build->name : "sample loop"; }

  void process(float* const* inputs, float* const* outputs, std::uint32_t frames, float rate, bool replacing) {
    const schedule::BlockProcessor processBlock = build != nullptr ? build->processBlock : loop::processBlock;
    // The reference sets up every block's routing afresh, so that a setup kept past a change of what it depends on
    // (a slider, an edit, a program switch, bytes written into the state) shows as a difference.
    if (build == nullptr) engine.routingSetup->valid = false;
    processBlock(engine, inputs, outputs, frames, rate, replacing);
  }

  // As the plug-in prepares the current program for playback.
  void prepare(float rate, std::int32_t bufferFrames) {
    if (engine.setBlockSize(bufferFrames)) engine.clear();
    std::int32_t integerRate = record().sampleRate;
    prepareRecord(record(), engine.state, &engine, kOptionWord, rate, integerRate, bufferFrames);
  }

  // As the host selects the other program.
  void switchProgram(float rate, std::int32_t bufferFrames) {
    // The pointer moves first because prepare works on whatever program is current. The record
    // left behind is not touched, and runningDifference goes on comparing it.
    engine.program = engine.program == &records[0] ? &records[1] : &records[0];
    prepare(rate, bufferFrames);
  }

  // Makes the records and the state those of another rig, bytes and all.
  void copyRunningValues(const Rig& other) {
    std::memcpy(records, other.records, sizeof records);
    std::memcpy(engine.state, other.engine.state, sizeof(EngineState));
  }

  // As a host would move the running state elsewhere: the engine runs on from a copy of it.
  void moveState() {
    EngineState& to = engine.state == &state ? movedState : state;
    to = *engine.state;
    engine.state = &to;
  }

  EngineState state{};
  EngineState movedState{};
  ModularEngine engine{&state};
  ProgramRecord records[2];
  const schedule::Build* build;
};

// The reference, the sample loop, beside a rig for every build of the schedule that the processor runs.
struct Rigs {
  Rigs(const ProgramRecord& first, const ProgramRecord& second, std::uint32_t noiseSeed)
      : reference(std::make_unique<Rig>(first, second, noiseSeed, nullptr)) {
    for (const schedule::Build& build : schedule::availableBuilds())
      scheduled.push_back(std::make_unique<Rig>(first, second, noiseSeed, &build));
  }

  template <class Action>
  void forEach(Action&& action) {
    action(*reference);
    for (const std::unique_ptr<Rig>& rig : scheduled) action(*rig);
  }
  void prepare(float rate, std::int32_t bufferFrames) {
    forEach([&](Rig& rig) { rig.prepare(rate, bufferFrames); });
  }
  void switchProgram(float rate, std::int32_t bufferFrames) {
    forEach([&](Rig& rig) { rig.switchProgram(rate, bufferFrames); });
  }
  // Gives every build's rig the reference's records and state.
  void followReference() {
    for (const std::unique_ptr<Rig>& rig : scheduled) rig->copyRunningValues(*reference);
  }
  // The plan is built alike for every build.
  const schedule::Plan& plan() const { return scheduled.front()->engine.scratch->plan; }

  std::unique_ptr<Rig> reference;
  std::vector<std::unique_ptr<Rig>> scheduled;
};

// Values match when their bits do. NaNs match whatever their sign and payload: the language leaves those to the
// compiler, which may swap the operands of an addition in either loop, and the engine never reads a NaN's bits.
bool sameFloat(float a, float b) {
  // Comparing bits is stricter than ==, which takes 0 and -0 as equal. They differ here, since a
  // later division or sign test could tell them apart.
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

bool sameDouble(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

// Describes one member of a struct well enough to compare it element by element from raw bytes,
// whatever its type and number of dimensions.
struct Field {
  const char* name;
  std::size_t offset;
  std::size_t size;
  std::size_t elementSize;
  bool floating;

  bool sameElement(const std::uint8_t* a, const std::uint8_t* b) const {
    // Equal bytes settle nearly every element cheaply. The slower look at the value is needed only
    // to let two NaNs with different bits pass.
    if (std::memcmp(a, b, elementSize) == 0) return true;
    // For integers and flags, different bytes are a real difference.
    if (!floating) return false;
    if (elementSize == sizeof(float)) return sameFloat(load<float>(a), load<float>(b));
    return sameDouble(load<double>(a), load<double>(b));
  }

  // Copying the bytes avoids reading a float through a byte pointer, which the aliasing rules do
  // not allow.
  template <class T>
  static T load(const std::uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
};

template <class T>
using Element = std::remove_all_extents_t<T>;

// clang-format off
#define LUMO_FIELD(Type, name)                                                                    \
  Field{#name, offsetof(Type, name), sizeof(Type::name), sizeof(Element<decltype(Type::name)>), \
        std::is_floating_point_v<Element<decltype(Type::name)>>}
// clang-format on

constexpr Field kStateFields[] = {
    LUMO_FIELD(EngineState, clearRequest),
    LUMO_FIELD(EngineState, delayTimeMod),
    LUMO_FIELD(EngineState, audioIn),
    LUMO_FIELD(EngineState, outBus),
    LUMO_FIELD(EngineState, ampGain),
    LUMO_FIELD(EngineState, writeIndex),
    LUMO_FIELD(EngineState, periodDelay),
    LUMO_FIELD(EngineState, lineFilled),
    LUMO_FIELD(EngineState, envelope),
    LUMO_FIELD(EngineState, filterFreqMod),
    LUMO_FIELD(EngineState, filterFreqTracked),
    LUMO_FIELD(EngineState, filterQMod),
    LUMO_FIELD(EngineState, oscFreqMod),
    LUMO_FIELD(EngineState, amountMod),
    LUMO_FIELD(EngineState, hasDelayTimeMod),
    LUMO_FIELD(EngineState, hasPeriodDelay),
    LUMO_FIELD(EngineState, hasAudioIn),
    LUMO_FIELD(EngineState, hasAmountMod),
    LUMO_FIELD(EngineState, busCount),
    LUMO_FIELD(EngineState, busNorm),
    LUMO_FIELD(EngineState, panCount),
    LUMO_FIELD(EngineState, hasExponentMod),
    LUMO_FIELD(EngineState, panMod),
    LUMO_FIELD(EngineState, shapeMod),
    LUMO_FIELD(EngineState, oscFreqTracked),
    LUMO_FIELD(EngineState, exponentMod),
    LUMO_FIELD(EngineState, heldSample),
    LUMO_FIELD(EngineState, countdown),
    LUMO_FIELD(EngineState, lagHistory5),
    LUMO_FIELD(EngineState, lagHistory3),
    LUMO_FIELD(EngineState, lagSmooth),
    LUMO_FIELD(EngineState, filterMem),
};

// The record's fields that the engine writes while it runs; it must leave every other byte as it was.
constexpr Field kRunningRecordFields[] = {
    LUMO_FIELD(ProgramRecord, oscPhase),
    LUMO_FIELD(ProgramRecord, ampPending),
    LUMO_FIELD(ProgramRecord, trackedFilterPending),
    LUMO_FIELD(ProgramRecord, trackedOscPending),
    LUMO_FIELD(ProgramRecord, trackedFreq),
};

#undef LUMO_FIELD

// The first field of `fields` with an element that differs, with both values' bytes, or "".
std::string differingField(const char* owner, const void* reference, const void* scheduled,
                           std::span<const Field> fields) {
  // Offsets are in bytes, so both objects are walked as bytes. They must be of the type the fields
  // were listed for.
  const auto* a = static_cast<const std::uint8_t*>(reference);
  const auto* b = static_cast<const std::uint8_t*>(scheduled);
  for (const Field& field : fields) {
    // Arrays of more than one dimension are walked as one run in row order, so the reported
    // element is a flat index: for [l][m] with two channels, element 5 is l = 2, m = 1.
    for (std::size_t at = field.offset; at < field.offset + field.size; at += field.elementSize) {
      if (field.sameElement(a + at, b + at)) continue;
      std::ostringstream out;
      out << owner << "." << field.name << " element " << (at - field.offset) / field.elementSize
          << ", bytes reference 0x" << std::hex;
      for (const std::uint8_t* bytes : {a, b}) {
        // Goes from the last byte to the first, so on a little-endian machine the value reads as
        // usual: 1.0f is stored as 00 00 80 3f and printed as 3f800000. The test before the
        // decrement ends the loop at 0 without wrapping.
        for (std::size_t k = field.elementSize; k-- > 0;)
          out << std::setw(2) << std::setfill('0') << int{bytes[at + k]};
        // The label for the second value is written after the first one.
        out << (bytes == a ? ", schedule 0x" : "");
      }
      return out.str();
    }
  }
  return "";
}

// The first byte outside the running fields in which two records differ, or "".
std::string fixedRecordDifference(const ProgramRecord& reference, const ProgramRecord& scheduled) {
  // Works on copies, since the running fields are zeroed before the comparison and the rigs still
  // need them. differingField compares those fields apart, with its rule for NaNs.
  ProgramRecord a = reference;
  ProgramRecord b = scheduled;
  for (const Field& field : kRunningRecordFields) {
    std::memset(reinterpret_cast<std::uint8_t*>(&a) + field.offset, 0, field.size);
    std::memset(reinterpret_cast<std::uint8_t*>(&b) + field.offset, 0, field.size);
  }
  const auto* x = reinterpret_cast<const std::uint8_t*>(&a);
  const auto* y = reinterpret_cast<const std::uint8_t*>(&b);
  for (std::size_t byte = 0; byte < sizeof a; ++byte) {
    if (x[byte] != y[byte]) return "program record byte " + std::to_string(byte);
  }
  return "";
}

std::string floatDifference(const char* what, std::size_t index, float reference, float scheduled) {
  std::ostringstream out;
  // The bits are printed beside the value because a stream shows six significant digits by
  // default: 0.1f and the next float above it both print as 0.1.
  out << what << " " << index << ": reference " << reference << " (0x" << std::hex
      << std::bit_cast<std::uint32_t>(reference) << "), schedule " << std::dec << scheduled << " (0x" << std::hex
      << std::bit_cast<std::uint32_t>(scheduled) << ")";
  return out.str();
}

// Searches the whole left channel before the right one, so a difference reported on the left does
// not rule out an earlier one on the right. Both sides must hold the same number of samples.
std::string firstSampleDifference(const char* what, const std::vector<float> (&reference)[kChannels],
                                  const std::vector<float> (&scheduled)[kChannels]) {
  for (int c = 0; c < kChannels; ++c) {
    for (std::size_t t = 0; t < reference[c].size(); ++t) {
      if (sameFloat(reference[c][t], scheduled[c][t])) continue;
      return floatDifference(c == 0 ? "left" : "right", t, reference[c][t], scheduled[c][t]) + " (" + what + ")";
    }
  }
  return "";
}

// Compares through sameDouble, so coefficients that became NaN in both rigs count as equal.
bool sameCoefficients(const double (&a)[kModules][kChannels], const double (&b)[kModules][kChannels]) {
  for (int l = 0; l < kModules; ++l) {
    for (int m = 0; m < kChannels; ++m) {
      if (!sameDouble(a[l][m], b[l][m])) return false;
    }
  }
  return true;
}

// What the two rigs left differently after a block, or "".
std::string runningDifference(const Rig& reference, const Rig& scheduled) {
  std::string difference = differingField("state", reference.engine.state, scheduled.engine.state, kStateFields);
  // Both programs: the one switched away from must stay as it was left.
  for (int p = 0; p < 2 && difference.empty(); ++p) {
    difference = differingField(p == 0 ? "first program" : "second program", &reference.records[p],
                                &scheduled.records[p], kRunningRecordFields);
    if (difference.empty()) difference = fixedRecordDifference(reference.records[p], scheduled.records[p]);
  }
  const ModularEngine& a = reference.engine;
  const ModularEngine& b = scheduled.engine;
  for (std::size_t frame = 0; difference.empty() && frame < kDelayMemoryFrames; ++frame) {
    const float x = a.delayMemory[frame];
    const float y = b.delayMemory[frame];
    if (!sameFloat(x, y)) difference = floatDifference("delay memory frame", frame, x, y);
  }
  const std::pair<const char*, bool> engineFields[] = {
      {"filter coefficient a1", sameCoefficients(a.coefA1, b.coefA1)},
      {"filter coefficient a2", sameCoefficients(a.coefA2, b.coefA2)},
      {"filter coefficient b", sameCoefficients(a.coefB, b.coefB)},
      {"filter coefficient g", sameCoefficients(a.coefG, b.coefG)},
      {"filter countdown", std::memcmp(a.coefCountdown, b.coefCountdown, sizeof a.coefCountdown) == 0},
      {"last oscillator frequency", sameFloat(a.lastOscFreq, b.lastOscFreq)},
      {"sample index", a.block.sampleIndex == b.block.sampleIndex},
  };
  for (const auto& [name, same] : engineFields) {
    if (difference.empty() && !same) difference = std::string("engine ") + name;
  }
  return difference;
}

std::string describe(const ProgramRecord& r) {
  std::ostringstream out;
  out << "channel flags 0x" << std::hex << r.channelFlags << std::dec << ", line frames " << r.lineFrames << "\n";
  for (int l = 0; l < kModules; ++l) {
    // Modules that are off are left out to keep the report short, so a target that is not listed
    // is one that is off.
    if (r.active[l] == 0) continue;
    out << "  module " << l << " (active " << r.active[l] << "): source " << r.sourceType[l] << ", processor "
        << r.procType[l] << ", outputs " << r.outSend[l][0] << r.outSend[l][1] << " gains " << r.outGain[l][0] << "/"
        << r.outGain[l][1] << ", osc " << r.oscFreq[l] << " Hz, filter " << r.filterFreq[l] << " Hz q " << r.filterQ[l]
        << ", time " << r.timeSamples[l] << ", exponent " << r.exponent[l] << ", interval " << r.trackInterval[l]
        << ", lags " << r.minLag[l] << "-" << r.maxLag[l];
    for (int k = 0; k < kSendSlots; ++k) {
      if (r.modDest[l][k] == send::None) continue;
      out << "; send " << k << " to " << r.modTarget[l][k] << " code " << r.modDest[l][k] << " amount "
          << r.modAmount[l][k];
    }
    out << "\n";
  }
  return out.str();
}

// What the schedule handles apart, so that a program generator that stopped reaching it shows.
enum Reached { Scheduled, SplitLines, OwnSends, LeftoverFeeds, Trackers, SeveralChunks, kReachedKinds };
// In the order of Reached, which is used as the index.
constexpr const char* kReachedNames[kReachedKinds] = {"run by the schedule", "with split delay lines",
                                                      "with own sends",      "with values left from before",
                                                      "with pitch trackers", "with several chunks in a block"};
using Seen = std::array<bool, kReachedKinds>;

// What the block just run through the schedule reached, added to `seen`.
void noteReached(const ModularEngine& engine, std::uint32_t frames, Seen& seen) {
  const schedule::Plan& plan = engine.scratch->plan;
  if (!plan.built || !plan.scheduled()) return;
  seen[Scheduled] = true;
  for (int n = 0; n < plan.nodeCount; ++n) {
    const schedule::Node& node = plan.nodes[n];
    seen[SplitLines] = seen[SplitLines] || node.kind == schedule::NodeKind::DelayRead;
    seen[OwnSends] = seen[OwnSends] || node.ownSends;
    seen[Trackers] = seen[Trackers] || engine.program->procType[node.module] == proc::PitchTracker;
  }
  for (int f = 0; f < plan.feedCount; ++f) seen[LeftoverFeeds] = seen[LeftoverFeeds] || plan.feeds[f].count == 0;
  seen[SeveralChunks] = seen[SeveralChunks] || frames > schedule::kChunkFrames;
}

struct Reach {
  int cases = 0;
  std::array<int, kReachedKinds> counts{};

  // Counts cases, not blocks: a case in which five blocks ran through the schedule adds 1 to that
  // kind.
  void count(const Seen& seen) {
    ++cases;
    for (int k = 0; k < kReachedKinds; ++k) counts[k] += seen[k] ? 1 : 0;
  }
};

// Used both for the printed summary and for the messages of the checks on the counts.
std::ostream& operator<<(std::ostream& out, const Reach& reach) {
  out << reach.cases << " cases";
  for (int k = 0; k < kReachedKinds; ++k) out << ", " << reach.counts[k] << " " << kReachedNames[k];
  return out;
}

// What one call of the engine is given; the samples themselves are drawn in runBlock.
struct Block {
  std::uint32_t frames;
  Input input;
  bool replacing;
  bool inPlace;  // the outputs are the inputs, as a host may pass them
};

// Runs one block on every rig, from the same inputs into the same output contents; answers the first difference of
// a build from the reference in what it wrote or left, or "".
std::string runBlock(Random& random, Rigs& rigs, const Block& block, float rate) {
  const std::vector<float> in[kChannels] = {inputSignal(random, block.input, block.frames, rate),
                                            inputSignal(random, block.input, block.frames, rate)};
  // Adding mode adds to what the outputs hold; replacing overwrites it.
  const std::vector<float> out[kChannels] = {inputSignal(random, Input::Noise, block.frames, rate),
                                             inputSignal(random, Input::Noise, block.frames, rate)};
  struct Buffers {
    std::vector<float> inputs[kChannels];
    std::vector<float> outputs[kChannels];
  };
  auto run = [&](Rig& rig) {
    Buffers buffers{{in[0], in[1]}, {out[0], out[1]}};
    float* ins[kChannels] = {buffers.inputs[0].data(), buffers.inputs[1].data()};
    float* outs[kChannels] = {buffers.outputs[0].data(), buffers.outputs[1].data()};
    rig.process(ins, block.inPlace ? ins : outs, block.frames, rate, block.replacing);
    return buffers;
  };
  const Buffers expected = run(*rigs.reference);
  for (const std::unique_ptr<Rig>& rig : rigs.scheduled) {
    const Buffers got = run(*rig);
    std::string difference = block.inPlace ? firstSampleDifference("output in place", expected.inputs, got.inputs)
                                           : firstSampleDifference("output", expected.outputs, got.outputs);
    if (difference.empty() && !block.inPlace) {
      difference = firstSampleDifference("input as the engine left it", expected.inputs, got.inputs);
    }
    if (difference.empty()) difference = runningDifference(*rigs.reference, *rig);
    if (!difference.empty()) return std::string(rig->name()) + " build: " + difference;
  }
  return "";
}

struct Style {
  bool valuesLeft;  // every case starts with many values left pending, and with short blocks
};

// Runs one case: the program on both rigs over random blocks, with slider moves, edits and a switch to the other
// program between them. Answers the first difference with where it happened, or "".
std::string runCase(std::uint32_t seed, const ProgramRecord& program, const ProgramRecord& other, const Style& style,
                    Random& random, Reach& reach) {
  constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};
  constexpr std::int32_t kBufferSizes[] = {256, 1024, 4096};
  const float rate = random.pick(kRates);
  const std::int32_t bufferFrames = random.pick(kBufferSizes);
  Rigs rigs(program, other, seed);
  Rig& reference = *rigs.reference;
  rigs.prepare(rate, bufferFrames);
  if (style.valuesLeft || random.chance(0.3f)) {
    leavePendingValues(random, style.valuesLeft ? 0.3f : 0.1f, reference.record(), reference.state);
    rigs.followReference();
  }

  Seen seen{};
  const int blocks = 3 + static_cast<int>(random.below(8));
  std::string difference;
  for (int b = 0; b < blocks; ++b) {
    // What was left is consumed within the first samples, and what a single sample leaves is carried differently.
    const std::uint32_t frames = style.valuesLeft && b < 2 ? 1 + random.below(3) : blockFrames(random, bufferFrames);
    const Block block{frames, random.pick(kInputs), random.chance(0.6f), random.chance(0.15f)};
    difference = runBlock(random, rigs, block, rate);
    noteReached(rigs.scheduled.front()->engine, block.frames, seen);
    if (!difference.empty()) {
      std::ostringstream where;
      where << "block " << b << " of " << block.frames << " frames at " << rate << " Hz (buffer " << bufferFrames
            << "), " << inputName(block.input) << ", " << (block.replacing ? "replacing" : "adding")
            << (block.inPlace ? " in place" : "") << ", "
            << (reference.engine.program == &reference.records[0] ? "first" : "second") << " program: " << difference;
      difference = where.str();
      break;
    }
    // As a slider moves or the program is edited (the sizing follows, as on a delay time move), or the host selects
    // the other program.
    if (random.chance(0.35f)) {
      const Setting setting = random.pick(kSettings);
      setting(random, reference.record(), static_cast<int>(random.below(kModules)));
    }
    if (random.chance(0.1f)) editRouting(random, reference.record());
    sizeDelayMemory(reference.record(), nullptr, bufferFrames);
    rigs.followReference();
    if (random.chance(0.08f)) rigs.switchProgram(rate, bufferFrames);
  }
  const std::int32_t expectedNoise = reference.engine.noise.next();
  for (const std::unique_ptr<Rig>& rig : rigs.scheduled) {
    if (difference.empty() && rig->engine.noise.next() != expectedNoise) {
      difference = std::string(rig->name()) + " build: noise generator";
    }
  }
  reach.count(seen);
  if (difference.empty()) return "";
  std::ostringstream report;
  report << "case seed " << seed << ", " << difference << "\nfirst program as it started:\n"
         << describe(program) << "second program:\n"
         << describe(other);
  return report.str();
}

// Keeps the output readable when a fault affects many cases. runCases stops at this number, so the
// printed totals can then be below the number asked for.
constexpr int kMostReportedCases = 3;

// Each case from its own seed: the program to start with and the one to switch to come first from its generator.
template <class MakeProgram>
Reach runCases(std::uint32_t firstSeed, int count, const Style& style, MakeProgram&& makeProgram) {
  Reach reach;
  int failures = 0;
  for (int c = 0; c < count && failures < kMostReportedCases; ++c) {
    // Case 5 of a run that starts at 0x5c4e0000 has seed 0x5c4e0005, so a reported case can be run
    // alone with that seed, as long as the case number is kept for makers that use it.
    const std::uint32_t seed = firstSeed + static_cast<std::uint32_t>(c);
    Random random(seed);
    // Two statements and not two arguments of one call, whose order of evaluation the language
    // leaves open; the programs would then differ between compilers.
    const ProgramRecord program = makeProgram(random, c);
    // Gets the next case number, so a maker that goes by the number gives a different program to
    // switch to.
    const ProgramRecord other = makeProgram(random, c + 1);
    const std::string difference = runCase(seed, program, other, style, random, reach);
    if (!difference.empty()) {
      // Does not end the test, so further failing cases are still found up to the limit.
      ADD_FAILURE() << "case " << c << ": " << difference;
      ++failures;
    }
  }
  std::cout << reach << "\n";
  return reach;
}

// Each value a block can leave pending for the next (or that arrives in a loaded record), on one channel of the
// module that reads it, with no sender, a sender before it and one after it, over blocks of one, two and many
// samples.
struct PendingCase {
  // Goes into the trace, so a failure says which value it was about.
  const char* name;
  std::int16_t source;  // the receiver's, module 2
  std::int16_t processor;
  std::int16_t senderSource;
  std::int16_t senderProcessor;
  std::int16_t code;  // what the sender sends module 2
  // Writes the value on channel m of module 2 and, where the value has a counter, may set that
  // too.
  void (*leave)(ProgramRecord&, EngineState&, int m);
};

constexpr PendingCase kPendingCases[] = {
    {"gain", source::InputStereo, proc::Thru, source::Sine, proc::Thru, send::AmpBipolar,
     [](ProgramRecord& r, EngineState& s, int m) {
       // A count above 1 beside a single value, as if two senders had already contributed.
       r.ampPending[2][m] = 2;
       s.ampGain[2][m] = 0.25f;
     }},
    {"gain of an oscillator", source::Saw, proc::SampleHold, source::Sine, proc::Thru, send::AmpUnipolar,
     [](ProgramRecord& r, EngineState& s, int m) {
       r.ampPending[2][m] = 1;
       s.ampGain[2][m] = -0.5f;
     }},
    {"uncounted tracked frequency", source::Sine, proc::Thru, source::InputStereo, proc::PitchTracker, send::OscFreq,
     [](ProgramRecord&, EngineState& s, int m) { s.oscFreqTracked[2][m] = 300.0f; }},
    {"counted tracked frequency", source::Square, proc::PitchQuantizer, source::Noise, proc::PitchTracker,
     send::OscFreq,
     [](ProgramRecord& r, EngineState& s, int m) {
       s.oscFreqTracked[2][m] = 300.0f;
       r.trackedOscPending[2][m] = 1;
     }},
    {"oscillator frequency", source::Triangle, proc::Thru, source::Sine, proc::Thru, send::OscFreq,
     [](ProgramRecord&, EngineState& s, int m) { s.oscFreqMod[2][m] = 0.3f; }},
    {"phase shaping", source::Saw, proc::PhaseShaper, source::Sine, proc::Thru, send::ShapeAmount,
     [](ProgramRecord&, EngineState& s, int m) { s.shapeMod[2][m] = 0.5f; }},
    {"delay LFO time", source::DelayLfo, proc::Delay, source::Sine, proc::Thru, send::DelayTime,
     [](ProgramRecord&, EngineState& s, int m) { s.delayTimeMod[2][m] = 0.2f; }},
    {"period", source::InputStereo, proc::Delay, source::InputStereo, proc::PitchTracker, send::DelayTimeAlt,
     [](ProgramRecord&, EngineState& s, int m) { s.periodDelay[2][m] = 40.0f; }},
    {"held time", source::Noise, proc::SampleHold, source::Sine, proc::Thru, send::DelayTime,
     [](ProgramRecord&, EngineState& s, int m) {
       // The countdown is set along with the time, because for this processor the two meet when a
       // hold runs out.
       s.delayTimeMod[2][m] = 0.5f;
       s.countdown[2][m] = 1.0f;
     }},
    {"filter frequency and q", source::InputStereo, proc::Bandpass, source::Sine, proc::Thru, send::FilterFreq,
     [](ProgramRecord&, EngineState& s, int m) {
       // Two values are left while the sender supplies only the frequency, so the q has no sender
       // in any of the runs.
       s.filterFreqMod[2][m] = 0.5f;
       s.filterQMod[2][m] = 2.0f;
     }},
    {"tracked filter frequency", source::None, proc::Lowpass, source::InputStereo, proc::PitchTracker, send::FilterFreq,
     [](ProgramRecord& r, EngineState& s, int m) {
       s.filterFreqTracked[2][m] = 500.0f;
       r.trackedFilterPending[2][m] = 1;
     }},
    {"exponent", source::InputStereo, proc::PowerShaper, source::Sine, proc::Thru, send::Exponent,
     [](ProgramRecord&, EngineState& s, int m) { s.exponentMod[2][m] = 0.5f; }},
    {"audio", source::None, proc::Highpass, source::InputStereo, proc::Thru, send::Audio,
     [](ProgramRecord&, EngineState& s, int m) { s.audioIn[2][m] = 0.3f; }},
    {"pan", source::Sine, proc::Thru, source::Triangle, proc::Thru, send::Pan,
     [](ProgramRecord&, EngineState& s, int m) { s.panMod[2][m] = 0.7f; }},
    {"send amount", source::Sine, proc::Offset, source::Sine, proc::Thru, send::SendAmount0,
     [](ProgramRecord&, EngineState& s, int m) { s.amountMod[2][m][0] = -0.5f; }},
};

// Module 2 as the case has it, sending its audio on to module 7, and the sender, if any, at module `sender`.
ProgramRecord pendingProgram(const PendingCase& c, int sender) {
  ProgramRecord r;
  initProgram(r, kChannels, 44100, kOptionWord, nullptr, nullptr);
  // Switches module 0 off so that it plays no part unless it is the sender; sendTo then switches
  // it on again.
  r.active[0] = 0;
  // Module 7 has no source of its own and processes only what module 2 sends it.
  const std::int16_t modules[][2] = {{2, c.source}, {7, source::None}};
  for (const auto& [l, type] : modules) {
    r.active[l] = 1;
    // The settings are written whatever the processor is, so the same program serves gain, filter,
    // delay and exponent cases alike.
    r.sourceType[l] = type;
    r.oscFreq[l] = 220.0f;
    r.filterFreq[l] = 900.0f;
    r.filterQ[l] = 4.0f;
    r.timeSamples[l] = 30.0f;
    r.exponent[l] = 1.5f;
  }
  r.procType[2] = c.processor;
  sendTo(r, 2, 0, 7, send::Audio, 0.8f);
  // A sender of -1 leaves the pending value as the one thing to arrive for the code under test.
  if (sender >= 0) {
    r.sourceType[sender] = c.senderSource;
    r.procType[sender] = c.senderProcessor;
    // At 3 Hz and 44100 samples a second a cycle lasts 14700 samples, so the modulation moves
    // slowly within the longest run of 1301 frames.
    r.oscFreq[sender] = 3.0f;
    // The sender is kept out of the mix and reaches the output only by what it does to module 2.
    r.outSend[sender][0] = r.outSend[sender][1] = 0;
    r.trackInterval[sender] = 100.0f;
    sendTo(r, sender, 0, 2, c.code, 0.6f);
  }
  return r;
}

TEST(ScheduleEquivalence, ValuesLeftPendingAreConsumedAsTheSampleLoopDoes) {
  const std::vector<std::uint32_t> blockRuns[] = {{1, 1, 4}, {2, 3}, {700, 1, 600}};
  for (const PendingCase& c : kPendingCases) {
    for (const int sender : {-1, 0, 5}) {
      for (int m = 0; m < kChannels; ++m) {
        for (const std::vector<std::uint32_t>& blocks : blockRuns) {
          SCOPED_TRACE(testing::Message() << c.name << ", sender " << sender << ", channel " << m << ", first block "
                                          << blocks[0] << " frames");
          const ProgramRecord program = pendingProgram(c, sender);
          Random random(7);
          Rigs rigs(program, program, 1);
          rigs.prepare(44100.0f, 1024);
          c.leave(rigs.reference->record(), rigs.reference->state, m);
          rigs.followReference();
          for (const std::uint32_t frames : blocks) {
            ASSERT_EQ(runBlock(random, rigs, Block{frames, Input::Noise, true, false}, 44100.0f), "")
                << describe(program);
          }
          EXPECT_TRUE(rigs.plan().scheduled()) << describe(program);
        }
      }
    }
  }
}

// Values left pending between two blocks, once the plan has been built without them, with no sender and with one:
// the plan must take them up.
TEST(ScheduleEquivalence, ValuesLeftBetweenBlocksAreTakenUpByThePlan) {
  for (const PendingCase& c : kPendingCases) {
    for (const int sender : {-1, 5}) {
      for (int m = 0; m < kChannels; ++m) {
        SCOPED_TRACE(testing::Message() << c.name << ", sender " << sender << ", channel " << m);
        const ProgramRecord program = pendingProgram(c, sender);
        Random random(5);
        Rigs rigs(program, program, 1);
        rigs.prepare(44100.0f, 1024);
        for (const std::uint32_t frames : {64u, 1u, 3u}) {
          if (frames == 1) {
            c.leave(rigs.reference->record(), *rigs.reference->engine.state, m);
            rigs.followReference();
          }
          ASSERT_EQ(runBlock(random, rigs, Block{frames, Input::Noise, true, false}, 44100.0f), "")
              << frames << " frames\n"
              << describe(program);
        }
        EXPECT_TRUE(rigs.plan().scheduled()) << describe(program);
      }
    }
  }
}

// A delay line fed by the input and by a module whose gain an oscillator sweeps, into an envelope follower, and a
// module that is off.
ProgramRecord keptSetupProgram() {
  ProgramRecord r;
  initProgram(r, kChannels, 44100, kOptionWord, nullptr, nullptr);
  r.sourceType[0] = source::InputStereo;
  r.procType[0] = proc::Delay;
  r.timeSamples[0] = 40.0f;
  sendTo(r, 0, 0, 1, send::Audio, 0.7f);
  r.sourceType[1] = source::None;
  r.procType[1] = proc::EnvelopeFollower;
  r.timeSamples[1] = 30.0f;
  r.sourceType[2] = source::Sine;
  r.procType[2] = proc::Thru;
  r.oscFreq[2] = 3.0f;
  r.outSend[2][0] = r.outSend[2][1] = 0;
  sendTo(r, 2, 0, 0, send::AmpBipolar, 0.5f);
  r.sourceType[3] = source::InputLeft;
  r.procType[3] = proc::Thru;
  r.active[3] = 0;
  return r;
}

struct InputChange {
  const char* name;
  void (*change)(Rig&);
};

// Every input of the routing's kept setup and of the plan's key, each changed on its own.
const InputChange kInputChanges[] = {
    {"a module switched on", [](Rig& rig) { rig.record().active[3] = 1; }},
    {"a module switched off", [](Rig& rig) { rig.record().active[2] = 0; }},
    {"a source that also takes host audio", [](Rig& rig) { rig.record().sourceType[1] = source::InputLeft; }},
    {"a processor with delay lines", [](Rig& rig) { rig.record().procType[1] = proc::Delay; }},
    {"a send to another module", [](Rig& rig) { rig.record().modTarget[2][0] = 1; }},
    {"another kind of send", [](Rig& rig) { rig.record().modDest[2][0] = send::AmpUnipolar; }},
    {"an output turned off", [](Rig& rig) { rig.record().outSend[0][1] = 0; }},
    {"another envelope time", [](Rig& rig) { rig.record().timeSamples[1] = 120.0f; }},
    {"shorter delay lines", [](Rig& rig) { rig.record().lineFrames /= 2; }},
    {"other delay memory, the same samples",
     [](Rig& rig) {
       std::unique_ptr<float[]> memory(new float[kDelayMemoryFrames]);
       std::copy_n(rig.engine.delayMemory.get(), kDelayMemoryFrames, memory.get());
       rig.engine.delayMemory = std::move(memory);
     }},
    {"another record, the same routing",
     [](Rig& rig) {
       rig.records[1] = rig.records[0];
       rig.records[1].modAmount[0][0] = -0.9f;
       rig.engine.program = &rig.records[1];
     }},
    {"another state, the same bytes", [](Rig& rig) { rig.moveState(); }},
};

// Each input of what the schedule keeps from block to block changes between two blocks: the kept setup and the plan
// must follow it, as the reference, which sets up every block afresh, does.
TEST(ScheduleEquivalence, TheKeptSetupAndPlanFollowEachOfTheirInputs) {
  for (const InputChange& c : kInputChanges) {
    SCOPED_TRACE(c.name);
    const ProgramRecord program = keptSetupProgram();
    Random random(9);
    Rigs rigs(program, program, 1);
    rigs.prepare(44100.0f, 1024);
    for (const std::uint32_t frames : {300u, 64u}) {
      ASSERT_EQ(runBlock(random, rigs, Block{frames, Input::Noise, true, false}, 44100.0f), "") << describe(program);
    }
    ASSERT_TRUE(rigs.plan().scheduled()) << describe(program);
    rigs.forEach(c.change);
    for (const std::uint32_t frames : {64u, 300u}) {
      ASSERT_EQ(runBlock(random, rigs, Block{frames, Input::Noise, true, false}, 44100.0f), "") << frames << " frames\n"
                                                                                                << describe(program);
    }
  }
}

// A module and a delay line feeding each other audio, the delay fixed or swept by an LFO (module 0) from zero to
// twice its time, so that the line is read within a few samples of its write for long stretches.
struct DelayLoopCase {
  const char* name;
  int module;
  std::int16_t moduleSource;
  int delay;
  std::int16_t delaySource;
  float timeSamples;
  float lfoHz;            // 0: a fixed delay
  std::int16_t gainSend;  // what the LFO also sends the module, or send::None
};

// Times such as 2.3 and 20.6 are not whole numbers, so the read falls between two samples. The
// cases also vary which of the two modules has the lower index.
constexpr DelayLoopCase kDelayLoopCases[] = {
    {"flanger", 1, source::InputStereo, 2, source::None, 30.0f, 6.0f, send::None},
    {"read a sample or two behind the write", 1, source::InputStereo, 2, source::None, 2.3f, 0.0f, send::None},
    {"read a few samples behind", 3, source::InputMono, 5, source::None, 20.6f, 0.0f, send::None},
    {"a silent module, the line with a source", 1, source::None, 4, source::InputLeft, 5.5f, 0.0f, send::None},
    {"both with sources, swept", 2, source::InputRight, 6, source::InputStereo, 12.0f, 9.0f, send::None},
    {"the line before the module", 6, source::InputStereo, 1, source::None, 4.2f, 0.0f, send::None},
    {"a gain sent into the module too", 1, source::InputStereo, 2, source::None, 3.1f, 5.0f, send::AmpBipolar},
};

ProgramRecord delayLoopProgram(const DelayLoopCase& c) {
  ProgramRecord r;
  initProgram(r, kChannels, 44100, kOptionWord, nullptr, nullptr);
  // Module 0 is kept for the LFO. Without one it stays off, and otherwise sendTo switches it on.
  r.active[0] = 0;
  r.sourceType[c.module] = c.moduleSource;
  r.procType[c.module] = proc::Thru;
  r.sourceType[c.delay] = c.delaySource;
  r.procType[c.delay] = proc::Delay;
  r.timeSamples[c.delay] = c.timeSamples;
  sendTo(r, c.module, 0, c.delay, send::Audio, 0.8f);
  // The two amounts multiply to 0.8 * -0.9 = -0.72, below 1 in size, so with a fixed delay and no
  // gain modulation they make the loop die away.
  sendTo(r, c.delay, 0, c.module, send::Audio, -0.9f);
  // Both modules go to both outputs, so an error inside the loop is heard at once.
  for (const int l : {c.module, c.delay}) r.outSend[l][0] = r.outSend[l][1] = 1;
  if (c.lfoHz > 0.0f) {
    r.sourceType[0] = source::Sine;
    r.procType[0] = proc::Thru;
    r.oscFreq[0] = c.lfoHz;
    // Uses slot 0 of the LFO, which leaves slot 1 for the gain in the cases that ask for one.
    sendTo(r, 0, 0, c.delay, send::DelayTime, 1.0f);
    if (c.gainSend != send::None) sendTo(r, 0, 1, c.module, c.gainSend, 0.5f);
    r.outSend[0][0] = r.outSend[0][1] = 0;
  }
  return r;
}

TEST(ScheduleEquivalence, DelayLoopsMatchTheSampleBySampleLoop) {
  constexpr std::uint32_t kBlocks[] = {1, 700, 2, 1500, 513, 4096, 3};
  for (const DelayLoopCase& c : kDelayLoopCases) {
    SCOPED_TRACE(c.name);
    const ProgramRecord program = delayLoopProgram(c);
    Random random(11);
    Rigs rigs(program, program, 1);
    rigs.prepare(44100.0f, 4096);
    for (const std::uint32_t frames : kBlocks) {
      const Block block{frames, frames % 2 == 0 ? Input::Noise : Input::Sines, frames != 513, false};
      ASSERT_EQ(runBlock(random, rigs, block, 44100.0f), "") << frames << " frames\n" << describe(program);
    }
    EXPECT_TRUE(rigs.plan().scheduled()) << describe(program);
  }
}

TEST(ScheduleEquivalence, RandomProgramsMatchTheSampleBySampleLoop) {
  // The high half of the seed is different in the three random tests, so their cases do not repeat
  // each other.
  const Reach reach = runCases(0x5c4e0000u, test::scaledCount(600), Style{false},
                               [](Random& random, int) { return randomProgram(random); });
  // The comparison means something only where the schedule runs, and on what it handles apart.
  EXPECT_GE(4 * reach.counts[Scheduled], reach.cases) << reach;
  // One case of each kind is enough. The loop starts past Scheduled, which has the stricter check
  // above.
  for (int k = Scheduled + 1; k < kReachedKinds; ++k)
    EXPECT_GT(reach.counts[k], 0) << kReachedNames[k] << ": " << reach;
}

TEST(ScheduleEquivalence, RandomProgramsWithValuesLeftPendingMatchTheSampleBySampleLoop) {
  // Draws programs as the test above does, but with other seeds, a higher chance of pending values
  // and two very short blocks first.
  const Reach reach = runCases(0x1ef70000u, test::scaledCount(300), Style{true},
                               [](Random& random, int) { return randomProgram(random); });
  EXPECT_GE(4 * reach.counts[Scheduled], reach.cases) << reach;
  // Pending values without a sender are the point of this test, so they too must turn up in a
  // quarter of the cases, not just once.
  EXPECT_GE(4 * reach.counts[LeftoverFeeds], reach.cases) << reach;
}

TEST(ScheduleEquivalence, RewrittenFactoryProgramsMatchTheSampleBySampleLoop) {
  // Filled once and only read after that. rewrittenFactoryProgram takes a copy before it changes
  // anything.
  std::vector<ProgramRecord> bank(kPrograms);
  buildFactoryBank(bank.data(), 0);
  const Reach reach =
      runCases(0xfac70000u, test::scaledCount(4 * kPrograms), Style{false},
               [&bank](Random& random, int c) { return rewrittenFactoryProgram(random, bank[c % kPrograms]); });
  // Asks for half and not a quarter of the cases, as these start from real programs with a few
  // changes at most.
  EXPECT_GE(2 * reach.counts[Scheduled], reach.cases) << reach;
}

}  // namespace
}  // namespace lumo
