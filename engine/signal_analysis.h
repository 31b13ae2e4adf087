// Static looks at a record's modules and audio sends: latency, tail and routing loops.
#pragma once

#include "engine/program_record.h"

namespace lumo {

// Shortest input-to-output delay in seconds, following paths of at most two modules; 0 when none is found.
double computeLatency(const ProgramRecord& record);
// Seconds the output outlives the input; -1 when unbounded (a routing loop, or a sounding generator).
double computeTail(const ProgramRecord& record);
bool hasRoutingCycle(const ProgramRecord& record);

}  // namespace lumo
