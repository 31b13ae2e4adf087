/*
 * Opens shared libraries through PluginLibrary, creates effects from them with HostedEffect, and
 * checks the results, the error texts and the opcodes the plug-in sent back. The host callback is
 * a plain function with no context argument, so it shares two variables with the tests:
 * versionAnswer picks how the fixture plug-in behaves, and hostOpcodes lists what it called, in
 * order. SetUp resets both, so no test sees the calls of an earlier one.
 */
#include "vst/plugin_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vst/fixture_plugin.h"

namespace vst::test {
namespace {

// The loader tests run on one thread; the host keeps its state here.
IntPtr versionAnswer = 2400;
std::vector<Int32> hostOpcodes;

// The plug-in asks for the version before it has an effect, so the first call arrives with a null
// effect; this callback never looks at that argument.
IntPtr recordingHost(AEffect*, Int32 opcode, Int32, IntPtr, void*, float) {
  hostOpcodes.push_back(opcode);
  return opcode == audioMasterVersion ? versionAnswer : 0;
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    versionAnswer = 2400;
    hostOpcodes.clear();
  }
  // A function that returns a value cannot use ASSERT_NE, so a failure is only noted here and the
  // callers assert on the result before they use it.
  std::unique_ptr<PluginLibrary> openFixture(const char* path) {
    std::unique_ptr<PluginLibrary> library = PluginLibrary::open(path, error);
    EXPECT_NE(library, nullptr) << error;
    return library;
  }

  std::string error;
};

TEST_F(LoaderTest, MissingFileIsNamedWithTheSystemsReason) {
  const std::string path = "/nonexistent/lumo/none.so";
  EXPECT_EQ(PluginLibrary::open(path, error), nullptr);
  // The reason after the prefix is the system's own wording, so the test requires just that some
  // text follows.
  const std::string prefix = "cannot open " + path + ": ";
  ASSERT_EQ(error.compare(0, prefix.size(), prefix), 0) << error;
  EXPECT_GT(error.size(), prefix.size());
}

TEST_F(LoaderTest, LibraryWithoutEntryPointIsNotAPlugin) {
  EXPECT_EQ(PluginLibrary::open("libm.so.6", error), nullptr);
  EXPECT_EQ(error, "libm.so.6 is not a VST 2 plug-in (no VSTPluginMain or main)");
}

TEST_F(LoaderTest, PrefersVstPluginMainAndFallsBackToMain) {
  struct Case {
    const char* path;
    const char* entry;
  };
  for (const Case& c : {Case{LUMO_FIXTURE_BOTH, "VSTPluginMain"}, Case{LUMO_FIXTURE_MAIN_ONLY, "main"}}) {
    SCOPED_TRACE(c.path);
    auto library = openFixture(c.path);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->path(), c.path);
    auto hosted = HostedEffect::create(*library, recordingHost, error);
    ASSERT_NE(hosted, nullptr) << error;
    // The fixture names its effect after the entry point that was called, so this text shows which
    // symbol the loader chose.
    EXPECT_EQ(hosted->text(effGetEffectName), c.entry);
  }
}

TEST_F(LoaderTest, RefusalAndBadMagicAreReported) {
  auto library = openFixture(LUMO_FIXTURE_BOTH);
  ASSERT_NE(library, nullptr);
  struct Case {
    IntPtr version;
    std::string message;
  };
  const Case cases[] = {
      {kFixtureRefuses, std::string(LUMO_FIXTURE_BOTH) + " refused to create an effect"},
      {kFixtureBadMagic, std::string(LUMO_FIXTURE_BOTH) + " answered with a bad effect magic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    versionAnswer = c.version;
    // Both cases share one test body; without this the second would still hold the first one's
    // version query.
    hostOpcodes.clear();
    error.clear();
    EXPECT_EQ(HostedEffect::create(*library, recordingHost, error), nullptr);
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(hostOpcodes, std::vector<Int32>{audioMasterVersion}) << "a refused effect is never opened";
  }
}

TEST_F(LoaderTest, EffectIsOpenedOnCreationAndClosedOnce) {
  auto library = openFixture(LUMO_FIXTURE_BOTH);
  ASSERT_NE(library, nullptr);
  auto hosted = HostedEffect::create(*library, recordingHost, error);
  ASSERT_NE(hosted, nullptr) << error;
  EXPECT_EQ(hosted->effect()->magic, kEffectMagic);
  EXPECT_EQ(hostOpcodes, (std::vector<Int32>{audioMasterVersion, kFixtureOpened}));

  hosted->close();
  EXPECT_EQ(hostOpcodes.back(), kFixtureClosed);
  EXPECT_EQ(hosted->effect(), nullptr);
  EXPECT_EQ(hosted->dispatch(effGetVstVersion), 0);
  // After close() there is no effect left to ask, so calls give 0 or an empty text instead of
  // reaching the plug-in.
  EXPECT_EQ(hosted->text(effGetEffectName), "");
  hosted.reset();
  // Comparing the whole list shows that the destructor sends no second close.
  EXPECT_EQ(hostOpcodes, (std::vector<Int32>{audioMasterVersion, kFixtureOpened, kFixtureClosed}));
}

TEST_F(LoaderTest, DestroyingTheHostedEffectClosesIt) {
  auto library = openFixture(LUMO_FIXTURE_BOTH);
  ASSERT_NE(library, nullptr);
  auto hosted = HostedEffect::create(*library, recordingHost, error);
  ASSERT_NE(hosted, nullptr) << error;
  // A live effect answers this query, while the closed one in the test above gives 0.
  EXPECT_EQ(hosted->dispatch(effGetVstVersion), 2300);
  hosted.reset();
  EXPECT_EQ(hostOpcodes.back(), kFixtureClosed);
}

}  // namespace
}  // namespace vst::test
