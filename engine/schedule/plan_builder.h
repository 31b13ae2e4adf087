// The schedule's plan for a block: which node evaluates which part of each module, what each reads from whom and in
// what order the nodes run, or that the program needs the sample loop. Built from the routing alone, no samples, and
// only when the routing changes; the check for that is inline, so that each build runs it with its own instructions.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "engine/loop/block_setup.h"
#include "engine/modular_engine.h"
#include "engine/schedule/plan.h"
#include "engine/schedule/scratch.h"

namespace lumo::schedule {

// Builds the plan for the block, or answers why the program needs the sample-by-sample loop.
Fallback buildPlan(ModularEngine& engine, const int (&channels)[kModules], Plan& plan);

inline bool holdsSomething(float value) {
  return std::bit_cast<std::uint32_t>(value) != 0;
}

inline bool holdsSomething(std::int16_t count) {
  return count != 0;
}

// Pending values that a module channel reads even with no sender: left by an earlier block (or written into the
// state from outside). Where no send fills one, it gets a feed without contributors, which carries the stored value
// into the first sample.
inline constexpr Pending kLeftoverKinds[] = {Pending::Gain,    Pending::OscFreq,      Pending::OscTracked,
                                             Pending::Shape,   Pending::DelayTime,    Pending::FilterFreq,
                                             Pending::FilterQ, Pending::FilterTracked};
static_assert(std::size(kLeftoverKinds) == kLeftoverKindCount);

constexpr std::size_t leftoverIndex(Pending pending) {
  std::size_t kind = 0;
  while (kLeftoverKinds[kind] != pending) ++kind;
  return kind;
}

// Calls visit(index of the kind, the field that holds it) for every kind of leftover feed.
template <class Visit>
[[gnu::always_inline]] inline void eachLeftoverField(const ModularEngine& engine, Visit&& visit) {
  const ProgramRecord& program = *engine.program;
  const EngineState& s = *engine.state;
  visit(leftoverIndex(Pending::Gain), program.ampPending);
  visit(leftoverIndex(Pending::OscFreq), s.oscFreqMod);
  visit(leftoverIndex(Pending::OscTracked), program.trackedOscPending);
  visit(leftoverIndex(Pending::Shape), s.shapeMod);
  visit(leftoverIndex(Pending::DelayTime), s.delayTimeMod);
  visit(leftoverIndex(Pending::FilterFreq), s.filterFreqMod);
  visit(leftoverIndex(Pending::FilterQ), s.filterQMod);
  visit(leftoverIndex(Pending::FilterTracked), program.trackedFilterPending);
}

// The module channels whose types read each kind: only those are looked at for leftovers.
inline void setLeftoverReads(const ModularEngine& engine, const int (&channels)[kModules], PlanKey& key) {
  const ProgramRecord& program = *engine.program;
  std::fill(std::begin(key.read), std::end(key.read), std::uint16_t{0});
  const auto reads = [&key](Pending pending, unsigned bit) { key.read[leftoverIndex(pending)] |= bit; };
  for (int module = 0; module < kModules; ++module) {
    if (program.active[module] == 0) continue;
    const std::int16_t sourceType = program.sourceType[module];
    const std::int16_t procType = program.procType[module];
    for (int channel = 0; channel < channels[module]; ++channel) {
      const unsigned bit = 1u << (module * kChannels + channel);
      reads(Pending::Gain, bit);
      if (isOscillatorSource(sourceType)) {
        reads(Pending::OscFreq, bit);
        reads(Pending::OscTracked, bit);
        if (procType == proc::PhaseShaper) reads(Pending::Shape, bit);
        if (sourceType == source::DelayLfo) reads(Pending::DelayTime, bit);
      }
      if (isFilter(procType)) {
        reads(Pending::FilterFreq, bit);
        reads(Pending::FilterQ, bit);
        reads(Pending::FilterTracked, bit);
      }
    }
  }
}

// Of the module channels in `read`, the ones whose field holds a value. All sixteen are looked at, without a branch,
// so that the test runs in vector lanes.
template <class T>
[[gnu::always_inline]] inline std::uint16_t heldIn(const T (&field)[kModules][kChannels], std::uint16_t read) {
  if (read == 0) return 0;
  T values[kModules * kChannels];
  std::memcpy(values, field, sizeof values);
  unsigned held = 0;
  for (int at = 0; at < kModules * kChannels; ++at) held |= (holdsSomething(values[at]) ? 1u : 0u) << at;
  return static_cast<std::uint16_t>(held & read);
}

[[gnu::always_inline]] inline void takeLeftovers(const ModularEngine& engine, const PlanKey& key,
                                                 std::uint16_t (&leftovers)[kLeftoverKindCount]) {
  eachLeftoverField(engine,
                    [&](std::size_t kind, const auto& field) { leftovers[kind] = heldIn(field, key.read[kind]); });
}

// The plan of the current block: the one of the blocks before while the program, the state, the routing's setup and
// the leftovers stay the same.
[[gnu::always_inline]] inline const Plan& planFor(ModularEngine& engine, const int (&channels)[kModules]) {
  Plan& plan = engine.scratch->plan;
  PlanKey& key = plan.key;
  const std::uint64_t generation = engine.routingSetup->generation;
  if (plan.built && key.program == engine.program && key.state == engine.state && key.routingGeneration == generation) {
    std::uint16_t leftovers[kLeftoverKindCount];
    takeLeftovers(engine, key, leftovers);
    if (std::memcmp(leftovers, key.leftovers, sizeof leftovers) == 0) return plan;
    std::copy_n(leftovers, kLeftoverKindCount, key.leftovers);
  } else {
    key.program = engine.program;
    key.state = engine.state;
    key.routingGeneration = generation;
    setLeftoverReads(engine, channels, key);
    takeLeftovers(engine, key, key.leftovers);
  }
  plan.built = true;
  plan.fallback = buildPlan(engine, channels, plan);
  return plan;
}

}  // namespace lumo::schedule
