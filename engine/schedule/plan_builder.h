// The schedule's plan for a block: which node evaluates which part of each module, what each reads from whom and in
// what order the nodes run, or that the program needs the sample loop. Built from the routing alone, no samples.
#pragma once

#include "engine/modular_engine.h"
#include "engine/schedule/plan.h"

namespace lumo::schedule {

// The plan of the current block: the one of the blocks before while the routing stays the same.
const Plan& planFor(ModularEngine& engine, const int (&channels)[kModules]);

}  // namespace lumo::schedule
