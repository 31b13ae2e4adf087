// The schedule's plan for a block: which node evaluates which part of each module, what each reads from whom and in
// what order the nodes run, or that the program needs the sample loop. Built from the routing alone, no samples, and
// only when the routing changes; the check for that is inline, so that each build runs it with its own instructions.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/modular_engine.h"
#include "engine/schedule/plan.h"
#include "engine/schedule/scratch.h"

namespace lumo::schedule {

// Builds the plan for the block, or answers why the program needs the sample-by-sample loop.
Fallback buildPlan(ModularEngine& engine, const int (&channels)[kModules], Plan& plan);

inline bool holdsSomething(float value) {
  return std::bit_cast<std::uint32_t>(value) != 0;
}

// Pending values that a module channel reads even with no sender: left by an earlier block (or written into the
// state from outside). Where no send fills one, it gets a feed without contributors, which carries the stored value
// into the first sample.
inline constexpr Pending kLeftoverKinds[] = {Pending::Gain,    Pending::OscFreq,      Pending::OscTracked,
                                             Pending::Shape,   Pending::DelayTime,    Pending::FilterFreq,
                                             Pending::FilterQ, Pending::FilterTracked};

// One bit per kind, in the order of kLeftoverKinds; only the kinds a module of its types reads are looked at.
inline std::uint8_t leftoverBits(const ModularEngine& engine, int module, int channel) {
  const ProgramRecord& program = *engine.program;
  const EngineState& s = *engine.state;
  const std::int16_t sourceType = program.sourceType[module];
  const std::int16_t procType = program.procType[module];
  const auto bit = [](bool left, unsigned kind) { return left ? 1u << kind : 0u; };
  unsigned bits = bit(program.ampPending[module][channel] != 0, 0);
  if (isOscillatorSource(sourceType)) {
    bits |= bit(holdsSomething(s.oscFreqMod[module][channel]), 1) |
            bit(program.trackedOscPending[module][channel] != 0, 2) |
            bit(procType == proc::PhaseShaper && holdsSomething(s.shapeMod[module][channel]), 3) |
            bit(sourceType == source::DelayLfo && holdsSomething(s.delayTimeMod[module][channel]), 4);
  }
  if (isFilter(procType)) {
    bits |= bit(holdsSomething(s.filterFreqMod[module][channel]), 5) |
            bit(holdsSomething(s.filterQMod[module][channel]), 6) |
            bit(program.trackedFilterPending[module][channel] != 0, 7);
  }
  return static_cast<std::uint8_t>(bits);
}

[[gnu::always_inline]] inline PlanKey planKey(const ModularEngine& engine, const int (&channels)[kModules]) {
  const ProgramRecord& program = *engine.program;
  PlanKey key;
  std::memset(&key, 0, sizeof key);
  key.program = &program;
  key.state = engine.state;
  eachRoutingField(key.routing, program,
                   [](auto& kept, const auto& live) { std::memcpy(&kept, &live, sizeof kept); });
  std::copy_n(engine.moduleMode, kModules, key.moduleMode);
  for (int module = 0; module < kModules; ++module) {
    if (program.active[module] == 0) continue;
    for (int channel = 0; channel < channels[module]; ++channel)
      key.leftovers[module][channel] = leftoverBits(engine, module, channel);
  }
  return key;
}

// The plan of the current block: the one of the blocks before while the routing stays the same.
[[gnu::always_inline]] inline const Plan& planFor(ModularEngine& engine, const int (&channels)[kModules]) {
  Plan& plan = engine.scratch->plan;
  const PlanKey key = planKey(engine, channels);
  if (plan.built && std::memcmp(&key, &plan.key, sizeof key) == 0) return plan;
  plan.key = key;
  plan.built = true;
  plan.fallback = buildPlan(engine, channels, plan);
  return plan;
}

}  // namespace lumo::schedule
