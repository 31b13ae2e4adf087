/*
 * Maps resource ids to byte ranges under one mutex, storing pointer and size without copying the
 * bytes; lookups return that pair by value.
 */
#include "toolkit/resources.h"

#include <map>
#include <mutex>

namespace vst {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<int, ResourceBytes> entries;
};

Registry& registry() {
  // Built on first use, so registrations during static initialisation find it ready.
  static Registry instance;
  return instance;
}

}  // namespace

void registerResource(int id, const unsigned char* data, std::size_t size) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.entries[id] = ResourceBytes{data, size};
}

ResourceBytes findResource(int id) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto found = r.entries.find(id);
  return found == r.entries.end() ? ResourceBytes{} : found->second;
}

}  // namespace vst
