// Counting the allocations of the plug-in library under test. The Linux test binary replaces the global operator new,
// which a shared library shares with it (allocation_hooks_linux.cpp); a DLL has its own C++ runtime linked in, so
// there the C library's allocation functions that it imports are redirected instead (allocation_hooks_windows.cpp).
#pragma once

#include <string>

namespace lumo::test {

// Makes the allocations of the library at `path`, loaded by now, countable; false with a message when it cannot.
bool watchAllocations(const std::string& path, std::string& error);

// Called by the hooks for each allocation.
void noteAllocation();

// Counts the allocations made while it lives.
class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;
  long count() const;
};

}  // namespace lumo::test
