// Latency and tail of the current program, as the host is told them.
#include "engine/numeric.h"
#include "engine/signal_analysis.h"
#include "host/machine_core.h"

namespace lumo {

// Both read the current record, which the audio thread writes under the lock, and both run on whichever thread
// changed the program; so they take the lock too.
// The host link hears of the latency under the lock too, so that changes on two threads reach it in order.
void MachineCore::updateLatency() {
  std::lock_guard<std::mutex> guard(engineLock);
  const double seconds = computeLatency(*currentRecord());
  latencySeconds.store(seconds, std::memory_order_relaxed);
  host.latencyChanged(latencySamples());
}

void MachineCore::updateLatencyAfterSliders() {
  // Read before it is exchanged, as most blocks apply no slider.
  if (!slidersApplied.load(std::memory_order_relaxed)) return;
  if (slidersApplied.exchange(false, std::memory_order_relaxed)) updateLatency();
}

std::int32_t MachineCore::latencySamples() const {
  return truncToInt32(static_cast<double>(sampleRateInUse()) * latency());
}

void MachineCore::updateTail() {
  std::lock_guard<std::mutex> guard(engineLock);
  const double seconds = computeTail(*currentRecord());
  // An unbounded tail is reported as none.
  tailSeconds.store(seconds < 0.0 ? 0.0 : seconds, std::memory_order_relaxed);
}

std::int32_t MachineCore::computeTailSize() {
  updateTail();
  return truncToInt32(static_cast<double>(sampleRateInUse()) * tail());
}

}  // namespace lumo
