// The DLL's imports of the C library's allocation functions, pointed at counting ones: its C++ runtime, linked in,
// allocates through them.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "tests/plugin/allocation_count.h"

namespace {

using Malloc = void* (*)(std::size_t);
using Calloc = void* (*)(std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);
using AlignedMalloc = void* (*)(std::size_t, std::size_t);
using Strdup = char* (*)(const char*);

// Filled by watchAllocations before an import slot is switched; the counting functions call
// through them.
Malloc originalMalloc;
Calloc originalCalloc;
Realloc originalRealloc;
AlignedMalloc originalAlignedMalloc;
Strdup originalStrdup;

void* countingMalloc(std::size_t size) {
  lumo::test::noteAllocation();
  return originalMalloc(size);
}
void* countingCalloc(std::size_t count, std::size_t size) {
  lumo::test::noteAllocation();
  return originalCalloc(count, size);
}
// Each call counts as one allocation, even one that shrinks a block or leaves it in place.
void* countingRealloc(void* memory, std::size_t size) {
  lumo::test::noteAllocation();
  return originalRealloc(memory, size);
}
void* countingAlignedMalloc(std::size_t size, std::size_t alignment) {
  lumo::test::noteAllocation();
  return originalAlignedMalloc(size, alignment);
}
char* countingStrdup(const char* text) {
  lumo::test::noteAllocation();
  return originalStrdup(text);
}

// One import to redirect, with the function types erased so that a single loop handles all five
// signatures.
struct Hook {
  const char* name;
  void* original;  // where the imported address is kept
  std::size_t originalSize;
  void* counting;
};

// Taking both functions as the same type makes a mismatched pair fail to compile; memcpy turns the
// function pointer into a plain address.
template <class Function>
Hook hook(const char* name, Function& original, Function counting) {
  void* address;
  std::memcpy(&address, &counting, sizeof address);
  return {name, &original, sizeof original, address};
}

}  // namespace

namespace lumo::test {

// Walks the import table of the loaded module in memory and swaps the matching addresses. Only
// calls made through this module's table are counted, not those of the test program.
bool watchAllocations(const std::string& path, std::string& error) {
  auto* base = reinterpret_cast<std::uint8_t*>(GetModuleHandleA(path.c_str()));
  if (base == nullptr) {
    error = path + " is not loaded";
    return false;
  }
  const Hook hooks[] = {hook("malloc", originalMalloc, countingMalloc), hook("calloc", originalCalloc, countingCalloc),
                        hook("realloc", originalRealloc, countingRealloc),
                        hook("_aligned_malloc", originalAlignedMalloc, countingAlignedMalloc),
                        hook("_strdup", originalStrdup, countingStrdup)};
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  int redirected = 0;
  // Table entries hold offsets from the module's base; a descriptor whose Name is 0 ends the list.
  for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name != 0; ++library) {
    if (_stricmp(reinterpret_cast<const char*>(base + library->Name), "msvcrt.dll") != 0) continue;
    // Two parallel arrays: the loader overwrites the second with addresses, so names must be read
    // from the first, and both advance together.
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal has no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      for (const Hook& h : hooks) {
        if (std::strcmp(reinterpret_cast<const char*>(named->Name), h.name) != 0) continue;
        DWORD protection = 0;
        // The page holding the slot may be read-only, so it is made writable for the change and
        // its former protection put back after it.
        VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
        // On a second call the slot already holds the counting function; saving that as the
        // original would make it call itself without end. The slot still adds to redirected, so
        // repeated calls succeed.
        if (slots->u1.Function != reinterpret_cast<ULONG_PTR>(h.counting)) {
          std::memcpy(h.original, &slots->u1.Function, h.originalSize);
          slots->u1.Function = reinterpret_cast<ULONG_PTR>(h.counting);
        }
        VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
        ++redirected;
      }
    }
  }
  if (redirected == 0) error = path + " imports no allocation function of msvcrt.dll";
  return redirected > 0;
}

}  // namespace lumo::test
