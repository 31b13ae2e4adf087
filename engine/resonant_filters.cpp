/*
 * Filters a block of one channel in place with coefficients computed once from the program's own
 * frequency and Q; unlike filterSample, it takes in no pending modulation.
 */
#include "engine/resonant_filters.h"

#include <cstdint>

namespace lumo {

void filterBlock(ModularEngine& engine, int module, int channel, float* buffer, std::uint32_t frames) {
  const ProgramRecord& record = *engine.program;
  const std::int16_t type = record.procType[module];
  const filter::Coefficients c =
      filter::coefficients(type, record.filterFreq[module], record.filterQ[module], engine.block.invSr);
  double y1 = engine.state->filterMem[module][0][channel];
  double y2 = engine.state->filterMem[module][1][channel];
  filter::withFilterType(type, [&](auto filterType) {
    for (std::uint32_t t = 0; t < frames; ++t) {
      buffer[t] = filter::resonate<decltype(filterType)::value>(c, y1, y2, buffer[t]);
    }
  });
  // Stored back so that the next block carries on from these two outputs without a jump.
  engine.state->filterMem[module][0][channel] = y1;
  engine.state->filterMem[module][1][channel] = y2;
}

}  // namespace lumo
