/*
 * Works out once which builds of the schedule this processor can run and hands them out, narrowest
 * first, as a view of a static table.
 */
#include "engine/schedule/builds.h"

#include <cstddef>

namespace lumo::schedule {

namespace {

struct Runnable {
  Build builds[3];
  std::size_t count;
};

Runnable findRunnable() {
  Runnable found{{{"baseline", baseline::processBlock}}, 1};
#if defined(LUMO_SCHEDULE_WIDE_BUILT)
  // Must come before the feature queries, because this runs during static initialisation, possibly
  // before the runtime has filled in its processor data.
  __builtin_cpu_init();
  const bool hasAvx2 = __builtin_cpu_supports("avx2");
  if (hasAvx2) found.builds[found.count++] = {"AVX2", avx2::processBlock};
  if (hasAvx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq")) {
    found.builds[found.count++] = {"AVX-512", avx512::processBlock};
  }
#endif
  return found;
}

// Found once, as the library loads, so that no block waits for it.
const Runnable kRunnable = findRunnable();

}  // namespace

std::span<const Build> availableBuilds() {
  return {kRunnable.builds, kRunnable.count};
}

}  // namespace lumo::schedule
