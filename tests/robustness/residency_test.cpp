// The Linux library's residency, which the other robustness tests (built for Windows too) leave alone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tests/support/plugin_under_test.h"

namespace lumo::robust {
namespace {

// A host that scans plug-ins loads and unloads each library. Ours stays resident, so the window's drawing library
// that it brought along is not unloaded and loaded again each time, losing its pools of freed objects (a leak
// report in sanitizer builds, growth in a host that scans again and again).
TEST(Lifecycle, TheLibraryStaysLoadedAfterItsLastInstanceAndHandleClose) {
  {
    test::PluginUnderTest plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.error();
  }
  void* resident = dlopen(test::PluginUnderTest::path(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(resident, nullptr);
  if (resident != nullptr) dlclose(resident);
}

}  // namespace
}  // namespace lumo::robust
