// Opening and closing the built plug-in, and the host calls in orders a careless or unusual host makes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/robustness/robustness_support.h"
#include "vst/plugin_loader.h"

namespace lumo::robust {
namespace {

constexpr std::size_t kCheckByte = 40;

// Every byte of two bank chunks but the check byte's random bits.
void expectSameBank(std::vector<std::uint8_t> a, std::vector<std::uint8_t> b) {
  // The size checks come first because they make index 40 valid in both banks. The parameters are
  // copies, so clearing the check byte leaves the callers' chunks as they were.
  ASSERT_EQ(a.size(), 47252u);
  ASSERT_EQ(b.size(), a.size());
  a[kCheckByte] = b[kCheckByte] = 0;
  EXPECT_TRUE(a == b);
}

TEST(Lifecycle, OpensAndClosesManyTimesAloneAndSideBySide) {
  std::vector<std::uint8_t> factory;
  {
    // This instance is closed at the end of the inner block, before the rounds begin. What
    // outlives it is the copy of its bank, the reference for each later instance.
    Session first;
    ASSERT_TRUE(first.plugin().ok()) << first.plugin().error();
    factory = first.chunk(false);
  }
  std::string renamed = "Changed by an earlier instance";
  for (int round = 0; round < scaledCount(60); ++round) {
    // Up to four instances at once, each opening the library through a handle of its own and closing it after.
    std::vector<std::unique_ptr<Session>> open;
    // Rounds 0, 1, 2 and 3 open 1, 2, 3 and 4 instances, then the pattern repeats. The vector is
    // destroyed at the end of each round, which closes them all before the next round opens its
    // own.
    for (int k = 0; k <= round % 4; ++k) {
      open.push_back(std::make_unique<Session>(round));
      ASSERT_TRUE(open.back()->plugin().ok()) << open.back()->plugin().error();
    }
    // A new instance starts from the factory state, whatever the others did before and do meanwhile.
    expectSameBank(open.back()->chunk(false), factory);
    for (std::size_t k = 0; k < open.size(); ++k) {
      Session& session = *open[k];
      if (k % 2 == 1) continue;  // closed untouched
      // k is even here, so the announced size is 64 for instance 0 and 256 for instance 2. Both
      // are below the 500 frames rendered further down, so that block is longer than announced.
      session.start(44100.0f, 64 << k);
      session.selectProgram((round + static_cast<int>(k)) % kFactoryPrograms);
      // The name, the slider and the program are changed so that a later round can notice them: if
      // instances kept such state in memory they share, the comparison with the factory bank above
      // would fail.
      session.plugin().dispatch(vst::effSetProgramName, 0, 0, renamed.data());
      session.effect()->setParameter(session.effect(), 0, 0.9f);
      EXPECT_TRUE(session.block(500, Signal::Noise));
    }
  }
}

// An effect the host creates and lets go of at once, without effOpen.
vst::IntPtr versionOnlyHost(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*, float) {
  // Answers the version query with 2400, which stands for VST 2.4, and all other requests with 0,
  // so creation has to succeed without further help from the host.
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

TEST(Lifecycle, ClosesRightAfterCreationWithoutOpen) {
  std::string error;
  // One library handle serves all rounds. It is declared outside the loop, so it outlives each
  // effect, whose code lives in the library.
  auto library = vst::PluginLibrary::open(test::PluginUnderTest::path(), error);
  ASSERT_TRUE(library) << error;
  for (int round = 0; round < scaledCount(40); ++round) {
    vst::AEffect* effect = library->entry()(versionOnlyHost);
    ASSERT_NE(effect, nullptr);
    // effClose frees the effect, so the pointer must not be used after this call. The next round
    // asks the entry point for a new one.
    EXPECT_EQ(effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f), 1);
  }
}

// Each value stands for one host call, except that the two SaveAndLoad values take a chunk and
// load it straight back. perform maps them to calls; a new value needs a case there.
enum class Op {
  Resume,
  Suspend,
  Process,
  ProcessReplacing,
  SetBlockSize,
  SetSampleRate,
  SetBlockSizeAndSampleRate,
  SetProgram,
  MidiProgramChange,
  SaveAndLoadBank,
  SaveAndLoadProgram,
  EditGetRect,
  EditOpen,
  EditIdle,
  EditClose,
  Close,
};

// The one number an operation may need: frames, block size, program or sample rate. It is a float
// because the rate is passed on as one, and operations without an argument leave it at 0.
struct Step {
  Op op;
  float value = 0.0f;
};

// The name goes into the failure trace, so it should tell the order apart from the others.
struct Order {
  const char* name;
  std::vector<Step> steps;
};

// Runs one step; false once the effect is closed.
bool perform(Session& session, const Step& step) {
  // The sizes and program numbers used in the orders are whole and small enough for a float to
  // hold exactly, so the cast loses nothing. The sample rate case passes step.value itself.
  const auto value = static_cast<vst::Int32>(step.value);
  switch (step.op) {
    case Op::Resume:
      session.plugin().dispatch(vst::effMainsChanged, 0, 1);
      break;
    case Op::Suspend:
      session.plugin().dispatch(vst::effMainsChanged, 0, 0);
      break;
    case Op::Process:
    case Op::ProcessReplacing:
      // Passes when the output is finite, whatever it sounds like. With 0 frames there is nothing
      // to inspect, so such a step checks that the call returns.
      EXPECT_TRUE(session.block(value, Signal::Noise, step.op == Op::ProcessReplacing)) << value << " frames";
      break;
    case Op::SetBlockSize:
      session.plugin().dispatch(vst::effSetBlockSize, 0, value);
      break;
    case Op::SetSampleRate:
      session.plugin().dispatch(vst::effSetSampleRate, 0, 0, nullptr, step.value);
      break;
    case Op::SetBlockSizeAndSampleRate:
      // The step carries the block size alone. The rate is fixed at 48000 and travels in the float
      // argument of the same call.
      session.plugin().dispatch(vst::effSetBlockSizeAndSampleRate, 0, value, nullptr, 48000.0f);
      break;
    case Op::SetProgram:
      session.selectProgram(value);
      break;
    case Op::MidiProgramChange: {
      test::MidiEventList events;
      events.add(0xC0, static_cast<std::uint8_t>(value), 0);
      // The reply must be 1 whatever the program number, including the 100 that one of the orders
      // sends.
      EXPECT_EQ(session.plugin().dispatch(vst::effProcessEvents, 0, 0, events.events()), 1);
      break;
    }
    case Op::SaveAndLoadBank:
    case Op::SaveAndLoadProgram: {
      const bool isPreset = step.op == Op::SaveAndLoadProgram;
      EXPECT_TRUE(session.load(session.chunk(isPreset), isPreset));
      break;
    }
    case Op::EditGetRect: {
      vst::ERect* rect = nullptr;
      // Any other reply is accepted, since an order may ask before a window was opened. A reply of
      // 1 promises a rectangle, so the pointer must then be set.
      if (session.plugin().dispatch(vst::effEditGetRect, 0, 0, &rect) == 1) {
        EXPECT_NE(rect, nullptr);
      }
      break;
    }
    case Op::EditOpen:
      session.plugin().dispatch(vst::effEditOpen);
      break;
    case Op::EditIdle:
      session.plugin().dispatch(vst::effEditIdle);
      break;
    case Op::EditClose:
      session.plugin().dispatch(vst::effEditClose);
      break;
    case Op::Close:
      session.plugin().close();
      // The caller must not touch the plug-in again after this, and false tells it so.
      return false;
  }
  return true;
}

TEST(Lifecycle, CallsInOddOrdersLeaveAWorkingPlugin) {
  // The window calls as a host without a display makes them (a scanner on a server); none may open a real window.
  forgetDisplay();
  constexpr Step kResume{Op::Resume};
  constexpr Step kSuspend{Op::Suspend};
  // An order that contains Close has it as its last step, because the loop below runs nothing
  // after it. Several orders render more frames than announced on purpose, such as 300 frames
  // after a block size of 1.
  const Order orders[] = {
      {"process before resume", {{Op::Process, 512}, {Op::ProcessReplacing, 512}, kResume}},
      {"close right after open", {{Op::Close}}},
      {"close while running", {kResume, {Op::ProcessReplacing, 256}, {Op::Close}}},
      {"close right after a program change", {{Op::SetProgram, 7}, {Op::Close}}},
      {"block size changed between blocks",
       {kResume,
        {Op::ProcessReplacing, 256},
        {Op::SetBlockSize, 64},
        {Op::ProcessReplacing, 64},
        {Op::SetBlockSize, 8192},
        {Op::ProcessReplacing, 8192},
        {Op::SetBlockSize, 1},
        {Op::ProcessReplacing, 1},
        {Op::ProcessReplacing, 300}}},
      {"suspend and resume cycles",
       {kResume,
        {Op::ProcessReplacing, 128},
        kSuspend,
        kResume,
        kResume,
        kSuspend,
        kSuspend,
        {Op::ProcessReplacing, 128},
        kResume,
        {Op::Process, 128},
        kSuspend,
        kResume}},
      {"blocks while suspended", {kResume, kSuspend, {Op::ProcessReplacing, 256}, {Op::Process, 256}}},
      {"sample rate changed without resume",
       {kResume,
        {Op::ProcessReplacing, 256},
        {Op::SetSampleRate, 96000},
        {Op::ProcessReplacing, 256},
        {Op::SetSampleRate, 8000},
        {Op::ProcessReplacing, 256}}},
      {"block sizes without room",
       {{Op::SetBlockSize, 0},
        kResume,
        {Op::ProcessReplacing, 0},
        {Op::ProcessReplacing, 64},
        {Op::SetBlockSize, -1},
        {Op::Process, 64},
        {Op::SetBlockSize, 128},
        {Op::ProcessReplacing, 128}}},
      {"empty blocks", {kResume, {Op::ProcessReplacing, 0}, {Op::Process, 0}}},
      {"host block longer than announced", {{Op::SetBlockSize, 100}, kResume, {Op::ProcessReplacing, 5000}}},
      {"chunks before resume", {{Op::SaveAndLoadBank}, {Op::SaveAndLoadProgram}, kResume}},
      {"program changes between blocks",
       {kResume,
        {Op::ProcessReplacing, 100},
        {Op::SetProgram, 5},
        {Op::ProcessReplacing, 100},
        {Op::MidiProgramChange, 12},
        {Op::ProcessReplacing, 100},
        {Op::SetProgram, 12},
        {Op::MidiProgramChange, 100},
        {Op::ProcessReplacing, 100}}},
      {"block size and rate set together between blocks",
       {kResume,
        {Op::ProcessReplacing, 256},
        {Op::SetBlockSizeAndSampleRate, 64},
        {Op::ProcessReplacing, 256},
        {Op::SetBlockSizeAndSampleRate, 4096},
        {Op::ProcessReplacing, 4096},
        kResume,
        {Op::ProcessReplacing, 4096}}},
      {"window calls before, without and after opening it",
       {{Op::EditGetRect},
        {Op::EditIdle},
        {Op::EditClose},
        {Op::EditOpen},
        {Op::EditGetRect},
        {Op::EditIdle},
        {Op::EditClose},
        {Op::EditClose},
        kResume,
        {Op::ProcessReplacing, 256}}},
      {"close with the window open", {{Op::EditOpen}, kResume, {Op::ProcessReplacing, 128}, {Op::Close}}},
      {"program changes while suspended",
       {kResume, kSuspend, {Op::SetProgram, 20}, {Op::MidiProgramChange, 3}, {Op::SaveAndLoadBank}, kResume}},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    // A new instance for each order, so no order starts from what an earlier one left behind.
    Session session;
    ASSERT_TRUE(session.plugin().ok()) << session.plugin().error();
    bool open = true;
    for (const Step& step : order.steps) {
      open = perform(session, step);
      if (!open) break;
    }
    // A closed plug-in cannot be prepared again, so these orders end here; for them it is enough
    // that closing did no harm.
    if (!open) continue;
    // Whatever came before, a host that now prepares playback properly gets a working plug-in.
    session.start(44100.0f, 512);
    for (int b = 0; b < 4; ++b) EXPECT_TRUE(session.block(512, Signal::Noise));
    const std::vector<std::uint8_t> bank = session.chunk(false);
    EXPECT_EQ(bank.size(), 47252u);
    EXPECT_TRUE(session.load(bank, false));
  }
}

// Some hosts send effEditOpen again while the window is open (to re-parent it, or by mistake). Whatever the window
// does then, closing it and the plug-in releases everything the openings made; the sanitizer build's leak check
// sees what is left.
TEST(Lifecycle, AWindowOpenedTwiceIsReleasedWhole) {
  forgetDisplay();
  Session session;
  ASSERT_TRUE(session.plugin().ok()) << session.plugin().error();
  // Two openings are answered by a single effEditClose below, so that one call and the closing of
  // the plug-in have to release what both made.
  for (int opening = 0; opening < 2; ++opening) session.plugin().dispatch(vst::effEditOpen);
  vst::ERect* rect = nullptr;
  // Unlike in the orders above, the rectangle is required here, even though no display is
  // available.
  EXPECT_EQ(session.plugin().dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
  EXPECT_NE(rect, nullptr);
  session.plugin().dispatch(vst::effEditClose);
  // Playback starts after the window is closed, which shows that the repeated opening left the
  // audio side usable.
  session.start(44100.0f, 256);
  EXPECT_TRUE(session.block(256, Signal::Noise));
}

}  // namespace
}  // namespace lumo::robust
