// The schedule's plan, built from a program's routing as a block's setup leaves it, without rendering a sample: which
// programs the schedule takes and why the others need the sample loop, which parts of a module become nodes (a delay
// line in a loop is split in two), what each node waits for, and the order the nodes run in.
#include "engine/schedule/plan_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/loop/block_setup.h"
#include "engine/modular_engine.h"
#include "engine/program_preparation.h"
#include "engine/program_record.h"
#include "engine/schedule/plan.h"
#include "factory/factory_bank.h"

namespace lumo {
namespace {

using schedule::Fallback;
using schedule::NodeKind;
using schedule::Pending;
using schedule::Plan;

constexpr std::uint16_t kOptionWord = 0x300;
constexpr std::uint32_t kFrames = 512;

// Modules 0 to 7 off; each case turns on what it needs.
ProgramRecord emptyProgram() {
  ProgramRecord r;
  initProgram(r, kChannels, 44100, kOptionWord, nullptr, nullptr);
  for (int module = 0; module < kModules; ++module) r.active[module] = 0;
  return r;
}

// An active module with no sends, output on both channels (so both always run).
void addModule(ProgramRecord& r, int module, std::int16_t sourceType, std::int16_t procType) {
  r.active[module] = 1;
  r.sourceType[module] = sourceType;
  r.procType[module] = procType;
  r.timeSamples[module] = 30.0f;
  for (int slot = 0; slot < kSendSlots; ++slot) {
    r.modTarget[module][slot] = kNoTarget;
    r.modDest[module][slot] = send::None;
  }
  r.outSend[module][0] = r.outSend[module][1] = 1;
}

void sendTo(ProgramRecord& r, int sender, int slot, int target, std::int16_t code) {
  r.modTarget[sender][slot] = static_cast<std::int16_t>(target);
  r.modDest[sender][slot] = code;
  r.modAmount[sender][slot] = 0.5f;
}

// The engine with the record prepared as the plug-in prepares it and the block's routing set up as processBlock sets
// it up (nothing copied or processed), then the plan of that block.
class PlanOf {
 public:
  explicit PlanOf(const ProgramRecord& program) : record(program), engine(&state) {
    engine.program = &record;
    if (engine.setBlockSize(kFrames)) engine.clear();
    std::int32_t integerRate = record.sampleRate;
    prepareRecord(record, &state, &engine, kOptionWord, 44100.0f, integerRate, kFrames);
  }

  const Plan& build() {
    loop::setBlockConstants(engine, 44100.0f, kFrames);
    const int(&channels)[kModules] = loop::setUpRouting(engine, record);
    loop::resetFilterCoefficients(engine);
    return schedule::planFor(engine, channels);
  }

  ProgramRecord record;
  EngineState state{};
  ModularEngine engine;
};

// The node of a module of the given kind, or -1.
int nodeOf(const Plan& plan, int module, NodeKind kind) {
  for (int n = 0; n < plan.nodeCount; ++n) {
    if (plan.nodes[n].module == module && plan.nodes[n].kind == kind) return n;
  }
  return -1;
}

int positionOf(const Plan& plan, int node) {
  for (int o = 0; o < plan.nodeCount; ++o) {
    if (plan.order[o] == node) return o;
  }
  return -1;
}

// What every plan must keep: a node runs after the nodes whose samples of the same sample it reads, and its shift
// to a node is 0 or 1.
std::string orderFault(const Plan& plan) {
  for (int n = 0; n < plan.nodeCount; ++n) {
    const schedule::Node& node = plan.nodes[n];
    for (int q = 0; q < node.depCount; ++q) {
      const schedule::Dependency& dep = node.deps[q];
      if (dep.shift != 0 && dep.shift != 1) return "node " + std::to_string(n) + ": shift " + std::to_string(dep.shift);
      if (dep.shift == 0 && positionOf(plan, dep.node) > positionOf(plan, n)) {
        return "node " + std::to_string(n) + " runs before node " + std::to_string(dep.node) + ", which it reads";
      }
    }
  }
  return "";
}

struct RoutingCase {
  const char* name;
  ProgramRecord (*program)();
  Fallback fallback;
};

// Pairs of routings that differ in one thing: the one the schedule takes and the one it leaves to the sample loop.
const RoutingCase kRoutingCases[] = {
    {"a filter frequency sent to a filter",
     [] {
       ProgramRecord r = emptyProgram();
       addModule(r, 0, source::Sine, proc::Thru);
       addModule(r, 1, source::InputStereo, proc::Lowpass);
       sendTo(r, 0, 0, 1, send::FilterFreq);
       return r;
     },
     Fallback::None},
    {"a filter frequency sent to a module without a filter",
     [] {
       ProgramRecord r = emptyProgram();
       addModule(r, 0, source::Sine, proc::Thru);
       addModule(r, 1, source::InputStereo, proc::Thru);
       sendTo(r, 0, 0, 1, send::FilterFreq);
       return r;
     },
     Fallback::AccumulatingSend},
    {"audio sent to a receiver running both channels",
     [] {
       ProgramRecord r = emptyProgram();
       addModule(r, 0, source::InputStereo, proc::Thru);
       addModule(r, 1, source::None, proc::Thru);
       sendTo(r, 0, 0, 1, send::Audio);
       return r;
     },
     Fallback::None},
    {"audio sent to a receiver running its first channel only",
     [] {
       ProgramRecord r = emptyProgram();
       addModule(r, 0, source::InputStereo, proc::Thru);
       addModule(r, 1, source::None, proc::Thru);
       sendTo(r, 0, 0, 1, send::Audio);
       // The sender runs both channels, as every module that sends; the receiver's second channel never consumes.
       r.outSend[1][1] = 0;
       return r;
     },
     Fallback::AccumulatingSend},
    {"audio sent to itself",
     [] {
       ProgramRecord r = emptyProgram();
       addModule(r, 0, source::InputStereo, proc::Lowpass);
       sendTo(r, 0, 0, 0, send::Audio);
       return r;
     },
     Fallback::None},
    {"a gain sent to itself",
     [] {
       ProgramRecord r = emptyProgram();
       addModule(r, 0, source::InputStereo, proc::Lowpass);
       sendTo(r, 0, 0, 0, send::AmpBipolar);
       return r;
     },
     Fallback::OrderedSendToItself},
    {"audio sent to itself beside one other sender",
     [] {
       ProgramRecord r = emptyProgram();
       addModule(r, 0, source::Sine, proc::Thru);
       addModule(r, 2, source::None, proc::Lowpass);
       sendTo(r, 0, 0, 2, send::Audio);
       sendTo(r, 2, 0, 2, send::Audio);
       return r;
     },
     Fallback::None},
    {"audio sent to itself beside two other senders",
     [] {
       ProgramRecord r = emptyProgram();
       addModule(r, 0, source::Sine, proc::Thru);
       addModule(r, 1, source::Saw, proc::Thru);
       addModule(r, 2, source::None, proc::Lowpass);
       sendTo(r, 0, 0, 2, send::Audio);
       sendTo(r, 1, 0, 2, send::Audio);
       sendTo(r, 2, 0, 2, send::Audio);
       return r;
     },
     Fallback::OwnSendAmongOthers},
    {"a delay LFO on a delay",
     [] {
       ProgramRecord r = emptyProgram();
       addModule(r, 0, source::DelayLfo, proc::Delay);
       return r;
     },
     Fallback::None},
    {"a delay LFO on a filter",
     [] {
       ProgramRecord r = emptyProgram();
       addModule(r, 0, source::DelayLfo, proc::Lowpass);
       return r;
     },
     Fallback::LfoWithoutTime},
    {"a pitch tracker on host audio",
     [] {
       ProgramRecord r = emptyProgram();
       addModule(r, 0, source::InputLeft, proc::PitchTracker);
       addModule(r, 1, source::Sine, proc::Thru);
       sendTo(r, 0, 0, 1, send::OscFreq);
       return r;
     },
     Fallback::None},
    {"a pitch tracker without a source",
     [] {
       ProgramRecord r = emptyProgram();
       addModule(r, 0, source::None, proc::PitchTracker);
       addModule(r, 1, source::Sine, proc::Thru);
       sendTo(r, 0, 0, 1, send::OscFreq);
       return r;
     },
     Fallback::TrackerOfAnotherOscillator},
};

TEST(PlanBuilder, TakesTheRoutingsItCanReplayAndNamesWhyItLeavesTheOthers) {
  for (const RoutingCase& c : kRoutingCases) {
    SCOPED_TRACE(c.name);
    PlanOf rig(c.program());
    const Plan& plan = rig.build();
    EXPECT_EQ(plan.fallback, c.fallback);
    if (plan.scheduled()) {
      EXPECT_EQ(orderFault(plan), "");
    }
  }
}

TEST(PlanBuilder, EveryFactoryProgramRunsThroughTheSchedule) {
  std::vector<ProgramRecord> bank(kPrograms);
  buildFactoryBank(bank.data(), 0);
  for (const ProgramRecord& program : bank) {
    PlanOf rig(program);
    const Plan& plan = rig.build();
    EXPECT_EQ(plan.fallback, Fallback::None) << program.programName;
    EXPECT_EQ(orderFault(plan), "") << program.programName;
  }
}

// A module and a delay line feeding each other audio: the line is split so that its read, of samples written long
// before, can run ahead of the module, and its write after.
TEST(PlanBuilder, ADelayLineInALoopIsSplitIntoARunningReadAndAWriteOneSampleBehind) {
  ProgramRecord r = emptyProgram();
  addModule(r, 1, source::InputStereo, proc::Thru);
  addModule(r, 2, source::None, proc::Delay);
  sendTo(r, 1, 0, 2, send::Audio);
  sendTo(r, 2, 0, 1, send::Audio);
  PlanOf rig(r);
  const Plan& plan = rig.build();
  ASSERT_TRUE(plan.scheduled());
  const int read = nodeOf(plan, 2, NodeKind::DelayRead);
  const int write = nodeOf(plan, 2, NodeKind::DelayWrite);
  const int module = nodeOf(plan, 1, NodeKind::Module);
  ASSERT_GE(read, 0);
  ASSERT_GE(write, 0);
  ASSERT_GE(module, 0);
  EXPECT_EQ(plan.nodeCount, 3);
  EXPECT_EQ(plan.nodes[read].partner, write);
  EXPECT_EQ(plan.nodes[write].partner, read);
  // The module's samples and sends are those of the read half.
  EXPECT_EQ(plan.producer[2], read);
  const schedule::Node& writer = plan.nodes[write];
  bool waitsForRead = false;
  for (int q = 0; q < writer.depCount; ++q) {
    waitsForRead = waitsForRead || (writer.deps[q].node == read && writer.deps[q].shift == 1);
  }
  EXPECT_TRUE(waitsForRead);
  EXPECT_LT(positionOf(plan, read), positionOf(plan, module));
  EXPECT_LT(positionOf(plan, module), positionOf(plan, write));
  EXPECT_EQ(orderFault(plan), "");
}

TEST(PlanBuilder, ADelayLineIsSplitOnlyWhereItsOwnReadFeedsItsWrite) {
  struct Case {
    const char* name;
    std::int16_t selfSend;  // what the delay sends itself, or send::None
    bool fedBySine;         // a sine module modulates its time
    bool split;
  };
  const Case cases[] = {
      {"its own audio fed back", send::Audio, false, true},
      {"its own time modulated by itself", send::DelayTime, false, false},
      {"its time modulated by a sine, no loop", send::None, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRecord r = emptyProgram();
    addModule(r, 3, source::InputStereo, proc::Delay);
    if (c.selfSend != send::None) sendTo(r, 3, 0, 3, c.selfSend);
    if (c.fedBySine) {
      addModule(r, 0, source::Sine, proc::Thru);
      sendTo(r, 0, 0, 3, send::DelayTime);
    }
    PlanOf rig(r);
    const Plan& plan = rig.build();
    ASSERT_TRUE(plan.scheduled());
    EXPECT_EQ(nodeOf(plan, 3, NodeKind::DelayRead) >= 0, c.split);
    EXPECT_EQ(nodeOf(plan, 3, NodeKind::Module) >= 0, !c.split);
    EXPECT_EQ(orderFault(plan), "");
  }
}

TEST(PlanBuilder, ModulesProcessedBlockWiseHaveNoNode) {
  ProgramRecord r = emptyProgram();
  addModule(r, 0, source::InputStereo, proc::Bandpass);
  addModule(r, 1, source::Sine, proc::Thru);
  PlanOf rig(r);
  const Plan& plan = rig.build();
  ASSERT_TRUE(plan.scheduled());
  EXPECT_EQ(rig.engine.moduleMode[0], ModuleMode::BlockWise);
  EXPECT_EQ(plan.producer[0], -1);
  EXPECT_EQ(nodeOf(plan, 0, NodeKind::Module), -1);
  EXPECT_GE(nodeOf(plan, 1, NodeKind::Module), 0);
}

// A gain left pending by an earlier block (or loaded with the record) has no sender: a feed without contributors
// carries it into the block's first sample.
TEST(PlanBuilder, AValueLeftPendingWithoutASenderGetsAFeedOfItsOwn) {
  ProgramRecord r = emptyProgram();
  addModule(r, 4, source::Sine, proc::Thru);
  PlanOf rig(r);
  ASSERT_EQ(rig.build().feedCount, 0);
  rig.record.ampPending[4][0] = 1;
  rig.state.ampGain[4][0] = 0.25f;
  const Plan& plan = rig.build();
  ASSERT_EQ(plan.feedCount, 1);
  const schedule::Feed& feed = plan.feeds[0];
  EXPECT_EQ(feed.pending, Pending::Gain);
  EXPECT_EQ(feed.module, 4);
  EXPECT_EQ(feed.channel, 0);
  EXPECT_EQ(feed.count, 0);
  EXPECT_EQ(feed.field, &rig.state.ampGain[4][0]);
}

// The plan of the blocks before is reused while the routing stays; a routing changed between blocks is planned anew.
TEST(PlanBuilder, ARoutingChangedBetweenBlocksIsPlannedAnew) {
  PlanOf rig(kRoutingCases[0].program());
  ASSERT_TRUE(rig.build().scheduled());
  rig.record.procType[1] = proc::Thru;
  EXPECT_EQ(rig.build().fallback, Fallback::AccumulatingSend);
  rig.record.procType[1] = proc::Highpass;
  EXPECT_TRUE(rig.build().scheduled());
}

}  // namespace
}  // namespace lumo
