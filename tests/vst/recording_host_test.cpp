/*
 * Runs effects of the fixture plug-in against RecordingHost and checks which calls each host
 * recorded, their arguments, and how the host's answers reach the plug-in. A test drives an effect
 * through dispatch or its function pointer, the fixture turns that into a host callback, and the
 * test reads the record back. Hosts are declared before their effects, so an effect is destroyed
 * first and its closing call still finds its host.
 */
#include "tests/support/recording_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/vst/fixture_plugin.h"

namespace lumo::test {
namespace {

// Reduces the record to opcodes in call order, so a whole sequence can be compared at once.
std::vector<vst::Int32> opcodesOf(const RecordingHost& host) {
  std::vector<vst::Int32> opcodes;
  for (const HostCall& call : host.calls()) opcodes.push_back(call.opcode);
  return opcodes;
}

class RecordingHostTest : public ::testing::Test {
 protected:
  // A failed assertion here makes the framework skip the test body, so the tests can dereference
  // library without a check.
  void SetUp() override {
    library = vst::PluginLibrary::open(LUMO_FIXTURE_BOTH, error);
    ASSERT_NE(library, nullptr) << error;
  }

  std::string error;
  std::unique_ptr<vst::PluginLibrary> library;
};

TEST_F(RecordingHostTest, EachHostSeesOnlyItsOwnEffectsCalls) {
  RecordingHost first;
  RecordingHost second;
  auto a = first.instantiate(*library, error);
  auto b = second.instantiate(*library, error);
  ASSERT_NE(a, nullptr) << error;
  ASSERT_NE(b, nullptr) << error;
  const std::vector<vst::Int32> created = {vst::audioMasterVersion, vst::test::kFixtureOpened};
  EXPECT_EQ(opcodesOf(first), created);
  EXPECT_EQ(opcodesOf(second), created);

  // Destroying one effect must add a closing call to its own host and leave the other host's
  // record alone.
  a.reset();
  EXPECT_EQ(first.count(vst::test::kFixtureClosed), 1);
  EXPECT_EQ(second.count(vst::test::kFixtureClosed), 0);
  // A value of 1 switches the effect on; the fixture's resume() then calls wantEvents(1), which
  // arrives as audioMasterWantMidi.
  b->dispatch(vst::effMainsChanged, 0, 1);
  EXPECT_EQ(second.count(vst::audioMasterWantMidi), 1);
  EXPECT_EQ(first.count(vst::audioMasterWantMidi), 0);
}

TEST_F(RecordingHostTest, RecordsTheArgumentsOfEachCall) {
  RecordingHost host;
  auto hosted = host.instantiate(*library, error);
  ASSERT_NE(hosted, nullptr) << error;
  // Drops the version query and the opening call, so calls[0] and calls[1] below belong to the two
  // actions of this test.
  host.clear();
  hosted->effect()->setParameter(hosted->effect(), 3, 0.75f);
  hosted->dispatch(vst::effMainsChanged, 0, 1);
  const std::vector<HostCall> calls = host.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].opcode, vst::audioMasterAutomate);
  EXPECT_EQ(calls[0].index, 3);
  EXPECT_EQ(calls[0].opt, 0.75f);
  EXPECT_EQ(calls[1].opcode, vst::audioMasterWantMidi);
  EXPECT_EQ(calls[1].value, 1);
  EXPECT_EQ(host.calls(vst::audioMasterAutomate).size(), 1u);
}

TEST_F(RecordingHostTest, VersionZeroMakesThePlugInRefuse) {
  HostConfig config;
  config.version = 0;
  RecordingHost host(config);
  EXPECT_EQ(host.instantiate(*library, error), nullptr);
  // The version query is recorded although no effect exists yet to tie it to a host.
  EXPECT_EQ(opcodesOf(host), std::vector<vst::Int32>{vst::audioMasterVersion});
}

TEST_F(RecordingHostTest, AnswersTheConfiguredStrings) {
  RecordingHost host;
  auto hosted = host.instantiate(*library, error);
  ASSERT_NE(hosted, nullptr) << error;
  EXPECT_EQ(hosted->text(vst::effGetVendorString), "Lumo Test Host");
  EXPECT_EQ(hosted->text(vst::effGetProductString), "Lumo Plug-in Tests");

  host.setVendorString("ABLETON");
  host.setProductString(std::nullopt);
  EXPECT_EQ(hosted->text(vst::effGetVendorString), "ABLETON");
  EXPECT_EQ(hosted->dispatch(vst::effGetProductString, 0, 0, nullptr), 0);
  // The old content shows that the buffer is really emptied, even though the answer is 0.
  char text[64] = "untouched";
  EXPECT_EQ(hosted->dispatch(vst::effGetProductString, 0, 0, text), 0);
  EXPECT_STREQ(text, "");

  host.setVendorString(std::string(100, 'v'));
  // A text of 100 characters is cut to 63, which with the terminating zero makes 64 bytes.
  EXPECT_EQ(hosted->text(vst::effGetVendorString), std::string(63, 'v'));
}

TEST_F(RecordingHostTest, CallsFromAnotherThreadReachTheEffectsHost) {
  RecordingHost host;
  auto hosted = host.instantiate(*library, error);
  ASSERT_NE(hosted, nullptr) << error;
  host.clear();
  std::thread audio([&] { hosted->dispatch(vst::effMainsChanged, 0, 1); });
  // Joining first guarantees that the call has finished before the record is read.
  audio.join();
  EXPECT_EQ(host.count(vst::audioMasterWantMidi), 1);
}

}  // namespace
}  // namespace lumo::test
