// Latency and tail of the current program, as the host is told them.
#include "engine/numeric.h"
#include "engine/signal_analysis.h"
#include "host/machine_plugin.h"

namespace lumo {

void MachinePlugin::updateLatency() {
  latencySeconds = computeLatency(*current);
  setInitialDelay(truncToInt32(static_cast<double>(sampleRateInUse()) * latencySeconds));
}

void MachinePlugin::updateTail() {
  const double seconds = computeTail(*current);
  // An unbounded tail is reported as none.
  tailSeconds = seconds < 0.0 ? 0.0 : seconds;
}

std::int32_t MachinePlugin::computeTailSize() {
  updateTail();
  return truncToInt32(static_cast<double>(sampleRateInUse()) * tailSeconds);
}

vst::Int32 MachinePlugin::getGetTailSize() {
  return computeTailSize();
}

}  // namespace lumo
