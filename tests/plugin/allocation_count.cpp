/*
 * Keeps one process-wide switch and tally that the hooks feed through noteAllocation. Each
 * AllocationCount restarts the tally and its end stops the counting, so two must not overlap.
 */
#include "tests/plugin/allocation_count.h"

#include <atomic>

namespace lumo::test {
namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

}  // namespace

void noteAllocation() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

AllocationCount::AllocationCount() {
  allocations = 0;
  counting = true;
}

AllocationCount::~AllocationCount() {
  counting = false;
}

long AllocationCount::count() const {
  return allocations.load();
}

}  // namespace lumo::test
