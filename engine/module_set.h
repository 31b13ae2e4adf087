// A set of modules as a bit per module (bit m for module m): the per-block work that concerns only some modules
// visits just those.
#pragma once

#include <bit>

#include "engine/program_record.h"

namespace lumo {

// The modules for which `has` answers true.
template <class Has>
[[gnu::always_inline]] inline unsigned modulesWith(Has&& has) {
  unsigned modules = 0;
  for (int module = 0; module < kModules; ++module) modules |= has(module) ? 1u << module : 0u;
  return modules;
}

// Calls visit(module) for each module of the set, in ascending order.
template <class Visit>
[[gnu::always_inline]] inline void eachModuleIn(unsigned modules, Visit&& visit) {
  for (; modules != 0; modules &= modules - 1) visit(std::countr_zero(modules));
}

}  // namespace lumo
