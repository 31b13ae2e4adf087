// Latency and tail of the current program, as the host is told them.
#include "engine/numeric.h"
#include "engine/signal_analysis.h"
#include "host/machine_plugin.h"

namespace lumo {

// Both read the current record, which the audio thread writes under the lock, and both run on whichever thread
// changed the program; so they take the lock too.
void MachinePlugin::updateLatency() {
  std::lock_guard<std::mutex> guard(engineLock);
  const double seconds = computeLatency(*currentRecord());
  latencySeconds.store(seconds, std::memory_order_relaxed);
  setInitialDelay(truncToInt32(static_cast<double>(sampleRateInUse()) * seconds));
}

void MachinePlugin::updateTail() {
  std::lock_guard<std::mutex> guard(engineLock);
  const double seconds = computeTail(*currentRecord());
  // An unbounded tail is reported as none.
  tailSeconds.store(seconds < 0.0 ? 0.0 : seconds, std::memory_order_relaxed);
}

std::int32_t MachinePlugin::computeTailSize() {
  updateTail();
  return truncToInt32(static_cast<double>(sampleRateInUse()) * tail());
}

vst::Int32 MachinePlugin::getGetTailSize() {
  return computeTailSize();
}

}  // namespace lumo
