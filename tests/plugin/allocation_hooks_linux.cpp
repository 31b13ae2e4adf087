// The global operator new of this process, counted: the plug-in's shared library allocates through it too.
#include <cstdlib>
#include <new>

#include "tests/plugin/allocation_count.h"

namespace {

// Counts the request before trying it, so a failed one counts too. malloc(0) may return null,
// which would look like exhausted memory, so size 0 asks for one byte.
void* allocate(std::size_t size) {
  lumo::test::noteAllocation();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

namespace lumo::test {

// Nothing to redirect: the operators below replace the global ones from program start.
bool watchAllocations(const std::string&, std::string&) {
  return true;
}

}  // namespace lumo::test

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
// An exception leaving a noexcept function would end the process, so failure becomes null here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// Memory from allocate comes from malloc, so each form of delete must use free.
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
