#include "engine/schedule/plan_builder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "engine/loop/module_step.h"
#include "engine/module_set.h"
#include "engine/schedule/scratch.h"

namespace lumo::schedule {

namespace {

using loop::acceptsSends;

struct SendRoute {
  Pending pending;
  Value value;
  const float* scale;
};

// What a send slot fills in its target (the cases of loop::sendSample), and whether the target consumes that on
// every sample it evaluates.
bool routeOf(const ProgramRecord& program, int sender, int slot, int target, SendRoute& route, bool& consumed) {
  const bool fromTracker = program.procType[sender] == proc::PitchTracker;
  const std::int16_t targetSource = program.sourceType[target];
  const std::int16_t targetProc = program.procType[target];
  route.scale = nullptr;
  switch (program.modDest[sender][slot]) {
    case send::AmpUnipolar:
    case send::AmpBipolar:
      route.pending = Pending::Gain;
      route.value = program.modDest[sender][slot] == send::AmpUnipolar ? Value::Unipolar : Value::Bipolar;
      consumed = true;
      return true;
    case send::Audio:
    case send::Pan:
    case send::SendAmount0:
    case send::SendAmount1: {
      const std::int16_t code = program.modDest[sender][slot];
      route.pending = code == send::Audio         ? Pending::Audio
                      : code == send::Pan         ? Pending::Pan
                      : code == send::SendAmount0 ? Pending::Amount0
                                                  : Pending::Amount1;
      route.value = Value::Product;
      consumed = true;
      return true;
    }
    case send::OscFreq:
      route.pending = fromTracker ? Pending::OscTracked : Pending::OscFreq;
      route.value = fromTracker ? Value::Tracked : Value::Scaled;
      route.scale = &program.oscFreq[target];
      consumed = isOscillatorSource(targetSource);
      return true;
    case send::DelayTime:
    case send::DelayTimeAlt:
      route.pending = fromTracker ? Pending::Period : Pending::DelayTime;
      route.value = fromTracker ? Value::Period : Value::Product;
      consumed = consumesTime(targetProc);
      return true;
    case send::ShapeAmount:
      route.pending = Pending::Shape;
      route.value = Value::Product;
      consumed = isOscillatorSource(targetSource) && targetProc == proc::PhaseShaper;
      return true;
    case send::Exponent:
      route.pending = Pending::Exponent;
      route.value = Value::Product;
      consumed = targetProc == proc::PowerShaper;
      return true;
    case send::FilterFreq:
      route.pending = fromTracker ? Pending::FilterTracked : Pending::FilterFreq;
      route.value = fromTracker ? Value::Tracked : Value::Scaled;
      route.scale = &program.filterFreq[target];
      consumed = isFilter(targetProc);
      return true;
    case send::FilterQ:
      route.pending = Pending::FilterQ;
      route.value = Value::Scaled;
      route.scale = &program.filterQ[target];
      consumed = isFilter(targetProc);
      return true;
    default:
      return false;
  }
}

// Pending values whose sends the receiver combines in a way that depends on its own sends of the same sample.
bool needsOwnOrder(Pending pending) {
  switch (pending) {
    case Pending::Gain:
    case Pending::OscTracked:
    case Pending::Period:
    case Pending::FilterTracked:
    case Pending::Amount0:
    case Pending::Amount1:
      return true;
    default:
      return false;
  }
}

// The state fields loop::sendSample adds a pending value into.
void fieldsOf(ModularEngine& engine, Pending pending, int target, int channel, float*& field, std::int16_t*& counter) {
  EngineState& s = *engine.state;
  ProgramRecord& program = *engine.program;
  counter = nullptr;
  switch (pending) {
    case Pending::Audio:
      field = &s.audioIn[target][channel];
      break;
    case Pending::Gain:
      field = &s.ampGain[target][channel];
      counter = &program.ampPending[target][channel];
      break;
    case Pending::Pan:
      field = &s.panMod[target][channel];
      break;
    case Pending::OscFreq:
      field = &s.oscFreqMod[target][channel];
      break;
    case Pending::OscTracked:
      field = &s.oscFreqTracked[target][channel];
      counter = &program.trackedOscPending[target][channel];
      break;
    case Pending::DelayTime:
      field = &s.delayTimeMod[target][channel];
      break;
    case Pending::Period:
      field = &s.periodDelay[target][channel];
      break;
    case Pending::Shape:
      field = &s.shapeMod[target][channel];
      break;
    case Pending::Exponent:
      field = &s.exponentMod[target][channel];
      break;
    case Pending::FilterFreq:
      field = &s.filterFreqMod[target][channel];
      break;
    case Pending::FilterTracked:
      field = &s.filterFreqTracked[target][channel];
      counter = &program.trackedFilterPending[target][channel];
      break;
    case Pending::FilterQ:
      field = &s.filterQMod[target][channel];
      break;
    case Pending::Amount0:
      field = &s.amountMod[target][channel][0];
      break;
    case Pending::Amount1:
      field = &s.amountMod[target][channel][1];
      break;
  }
}

struct RawSend {
  std::int8_t target;
  std::int8_t channel;
  Pending pending;
  Contributor contributor;
};

// The order in which the sample-by-sample loop adds into one pending value: first what was sent in the previous
// sample after the receiver had consumed, by module, then what is sent in the current sample before it consumes.
bool addsBefore(const RawSend& a, const RawSend& b) {
  if (a.contributor.shift != b.contributor.shift) return a.contributor.shift > b.contributor.shift;
  if (a.contributor.module != b.contributor.module) return a.contributor.module < b.contributor.module;
  return a.contributor.slot < b.contributor.slot;
}

bool sameFeed(const RawSend& a, const RawSend& b) {
  return a.target == b.target && a.channel == b.channel && a.pending == b.pending;
}

// The part of a module that consumes a pending value: a split delay reads its time and amounts in its read half and
// runs its source, received audio and gain in its write half; pan is applied by the output mix (-1).
int consumerOf(const Plan& plan, const int (&nodeOf)[kModules], const bool (&split)[kModules], int target,
               Pending pending) {
  if (pending == Pending::Pan) return -1;
  if (!split[target]) return nodeOf[target];
  const bool readHalf = pending == Pending::DelayTime || pending == Pending::Period || pending == Pending::Amount0 ||
                        pending == Pending::Amount1;
  return readHalf ? nodeOf[target] : plan.nodes[nodeOf[target]].partner;
}

void addDependency(Node& node, int producer, int shift) {
  for (int q = 0; q < node.depCount; ++q) {
    if (node.deps[q].node == producer) {
      node.deps[q].shift = static_cast<std::int8_t>(std::min<int>(node.deps[q].shift, shift));
      return;
    }
  }
  node.deps[node.depCount++] = Dependency{static_cast<std::int8_t>(producer), static_cast<std::int8_t>(shift)};
}

int kindRank(NodeKind kind) {
  return kind == NodeKind::DelayRead ? 0 : kind == NodeKind::Module ? 1 : 2;
}

// Orders the nodes so that producers come before their consumers; nodes in a loop follow each other read halves
// first, then whole modules and write halves in module order.
void orderNodes(Plan& plan) {
  const int count = plan.nodeCount;
  bool reach[schedule::kMaxNodes][schedule::kMaxNodes] = {};
  for (int n = 0; n < count; ++n) {
    for (int q = 0; q < plan.nodes[n].depCount; ++q) reach[plan.nodes[n].deps[q].node][n] = true;
  }
  for (int via = 0; via < count; ++via) {
    for (int a = 0; a < count; ++a) {
      if (!reach[a][via]) continue;
      for (int b = 0; b < count; ++b) reach[a][b] = reach[a][b] || reach[via][b];
    }
  }
  // A node's rank: the number of loops (groups of mutually reachable nodes) it depends on, counted by their first
  // member; a group ranks after everything it is reached from.
  int rank[schedule::kMaxNodes];
  for (int n = 0; n < count; ++n) {
    rank[n] = 0;
    for (int a = 0; a < count; ++a) {
      if (a != n && reach[a][n] && !reach[n][a]) ++rank[n];
    }
  }
  for (int n = 0; n < count; ++n) plan.order[n] = static_cast<std::int8_t>(n);
  std::sort(plan.order, plan.order + count, [&plan, &rank](std::int8_t a, std::int8_t b) {
    if (rank[a] != rank[b]) return rank[a] < rank[b];
    const Node& na = plan.nodes[a];
    const Node& nb = plan.nodes[b];
    if (kindRank(na.kind) != kindRank(nb.kind)) return kindRank(na.kind) < kindRank(nb.kind);
    return na.module < nb.module;
  });
}

void addLeftoverFeeds(ModularEngine& engine, const int (&channels)[kModules], Plan& plan, const int (&nodeOf)[kModules],
                      const bool (&split)[kModules]) {
  for (int module = 0; module < kModules; ++module) {
    if (nodeOf[module] < 0) continue;
    for (int channel = 0; channel < channels[module]; ++channel) {
      for (std::size_t kind = 0; kind < std::size(kLeftoverKinds); ++kind) {
        const Pending pending = kLeftoverKinds[kind];
        if (!plan.key.leftover(kind, module, channel)) continue;
        bool fed = false;
        for (int f = 0; f < plan.feedCount; ++f) {
          const Feed& feed = plan.feeds[f];
          fed = fed || (feed.module == module && feed.channel == channel && feed.pending == pending);
        }
        if (fed) continue;
        const int f = plan.feedCount++;
        Feed& feed = plan.feeds[f];
        feed = Feed{pending,
                    static_cast<std::int8_t>(module),
                    static_cast<std::int8_t>(channel),
                    plan.contributorCount,
                    0,
                    0,
                    0,
                    nullptr,
                    nullptr,
                    false};
        fieldsOf(engine, pending, module, channel, feed.field, feed.counter);
        Node& node = plan.nodes[consumerOf(plan, nodeOf, split, module, pending)];
        node.feeds[node.feedCount++] = static_cast<std::int8_t>(f);
      }
    }
  }
}

// Points each node's inputs at the gathered values of its feeds and at its own sends.
void resolveInputs(ModularEngine& engine, Plan& plan) {
  ScheduleScratch& scratch = *engine.scratch;
  const ProgramRecord& program = *engine.program;
  for (int n = 0; n < plan.nodeCount; ++n) {
    Node& node = plan.nodes[n];
    node.ownSends = false;
    for (schedule::ChannelFeeds& feeds : node.inputs) feeds = schedule::ChannelFeeds{};
    for (int q = 0; q < node.feedCount; ++q) {
      const int f = node.feeds[q];
      const Feed& feed = plan.feeds[f];
      const int channel = feed.channel;
      schedule::FeedView& view = node.inputs[channel].of[static_cast<int>(feed.pending)];
      view.values = scratch.values[f];
      view.counts = scratch.counts[f];
      view.feed = &feed;
      view.ownCount = feed.selfCount;
      node.ownSends = node.ownSends || feed.selfCount > 0;
      for (int o = 0; o < feed.selfCount; ++o) {
        const Contributor& c = plan.contributors[feed.first + o];
        const bool streamed = engine.state->hasAmountMod[c.module][channel][c.slot] != 0;
        view.own[o] = schedule::OwnSend{scratch.samples(c.module, channel),
                                        streamed ? scratch.amount[c.module][channel][c.slot] : nullptr,
                                        &program.modAmount[c.module][c.slot], c.scale};
      }
    }
  }
  // A feed of one plain audio send from another node is read from the sender's stream, as an own send is, by a
  // receiver without sends of its own: that spares a gathering pass in every round. Only the chunk's first sample,
  // which starts from the state, is gathered.
  for (int f = 0; f < plan.feedCount; ++f) plan.feeds[f].live = false;
  for (int n = 0; n < plan.nodeCount; ++n) {
    Node& node = plan.nodes[n];
    if (node.ownSends) continue;
    for (int q = 0; q < node.feedCount; ++q) {
      Feed& feed = plan.feeds[node.feeds[q]];
      if (feed.pending != Pending::Audio || feed.count != 1 || feed.counter != nullptr) continue;
      const int channel = feed.channel;
      const Contributor& c = plan.contributors[feed.first];
      if (c.value != Value::Product || plan.producer[c.module] < 0 ||
          engine.state->hasAmountMod[c.module][channel][c.slot] != 0) {
        continue;
      }
      schedule::FeedView& view = node.inputs[channel].of[static_cast<int>(Pending::Audio)];
      // A send of the same sample reads one sample further on, as an own send reads the sample before.
      view.own[0] = schedule::OwnSend{scratch.samples(c.module, channel) + (1 - c.shift), nullptr,
                                      &program.modAmount[c.module][c.slot], nullptr};
      view.ownCount = 1;
      feed.live = true;
    }
  }
}

// The filters that read a plain oscillator's samples, when nothing else does (no output, every send to a filter's
// frequency or Q, which a filter samples only when it recomputes its coefficients); 0 otherwise.
std::uint8_t recomputeReadersOf(const ProgramRecord& program, int module) {
  const std::int16_t type = program.sourceType[module];
  if (program.active[module] == 0 || !isOscillatorSource(type) || type == source::DelayLfo ||
      program.procType[module] != proc::Thru || program.outSend[module][0] != 0 || program.outSend[module][1] != 0) {
    return 0;
  }
  std::uint8_t readers = 0;
  for (int slot = 0; slot < kSendSlots; ++slot) {
    const int target = program.modTarget[module][slot];
    const std::int16_t dest = program.modDest[module][slot];
    if (dest == send::None || !acceptsSends(program, target)) continue;
    if ((dest != send::FilterFreq && dest != send::FilterQ) || !isFilter(program.procType[target]) || target == module)
      return 0;
    readers = static_cast<std::uint8_t>(readers | 1u << target);
  }
  return readers;
}

// The plan's lists of what each chunk does besides running the nodes.
void listChunkWork(const ModularEngine& engine, const int (&channels)[kModules], Plan& plan) {
  const ProgramRecord& program = *engine.program;
  plan.carriedCount = 0;
  for (int f = 0; f < plan.feedCount; ++f) {
    if (plan.feeds[f].shifted > 0) plan.carried[plan.carriedCount++] = static_cast<std::int8_t>(f);
  }
  plan.pansKept = 0;
  for (int module = 0; module < kModules; ++module) {
    for (int channel = 0; channel < kChannels; ++channel) {
      if (plan.panFeed[module][channel] >= 0)
        plan.pansKept |= static_cast<std::uint16_t>(1u << (kChannels * module + channel));
    }
  }
  plan.blockWiseModules = static_cast<std::uint8_t>(modulesWith([&](int module) {
    return program.active[module] != 0 && engine.moduleMode[module] == ModuleMode::BlockWise;
  }));
  plan.tapCount = 0;
  for (int module = 0; module < kModules; ++module) {
    if (program.active[module] == 0) continue;
    for (int channel = 0; channel < channels[module]; ++channel) {
      if (plan.panFeed[module][channel] >= 0 || program.outSend[module][channel] != 0) {
        plan.taps[plan.tapCount++] = OutputTap{static_cast<std::int8_t>(module), static_cast<std::int8_t>(channel)};
      }
    }
  }
}

}  // namespace

Fallback buildPlan(ModularEngine& engine, const int (&channels)[kModules], Plan& plan) {
  const ProgramRecord& program = *engine.program;
  plan.nodeCount = 0;
  plan.feedCount = 0;
  plan.contributorCount = 0;
  plan.noiseChannels = 0;
  plan.lastOscillator = -1;

  RawSend raw[schedule::kMaxContributors];
  int rawCount = 0;
  bool linked[kModules][kModules] = {};
  for (int sender = 0; sender < kModules; ++sender) {
    if (program.active[sender] == 0) continue;
    const std::int16_t type = program.sourceType[sender];
    if (type == source::DelayLfo && !consumesTime(program.procType[sender])) return Fallback::LfoWithoutTime;
    if (program.procType[sender] == proc::PitchTracker && !isInputSource(type) && type != source::Noise &&
        !isOscillatorSource(type)) {
      return Fallback::TrackerOfAnotherOscillator;
    }
    for (int channel = 0; channel < channels[sender]; ++channel) {
      for (int slot = 0; slot < kSendSlots; ++slot) {
        const int target = program.modTarget[sender][slot];
        if (!acceptsSends(program, target)) continue;
        SendRoute route;
        bool consumed = false;
        if (!routeOf(program, sender, slot, target, route, consumed)) continue;
        if (!consumed || channel >= channels[target]) return Fallback::AccumulatingSend;
        if (sender == target && needsOwnOrder(route.pending)) return Fallback::OrderedSendToItself;
        const int shift = route.pending == Pending::Pan ? (sender > target ? 1 : 0) : (sender >= target ? 1 : 0);
        raw[rawCount++] = RawSend{static_cast<std::int8_t>(target), static_cast<std::int8_t>(channel), route.pending,
                                  Contributor{static_cast<std::int8_t>(sender), static_cast<std::int8_t>(slot),
                                              static_cast<std::int8_t>(shift), route.value, route.scale}};
        linked[sender][target] = true;
      }
    }
  }
  // In order of receiver, channel, pending value, then adding order; an insertion sort, which needs no memory of
  // its own (the audio path allocates nothing).
  const auto before = [](const RawSend& a, const RawSend& b) {
    if (a.target != b.target) return a.target < b.target;
    if (a.channel != b.channel) return a.channel < b.channel;
    if (a.pending != b.pending) return a.pending < b.pending;
    return addsBefore(a, b);
  };
  for (int q = 1; q < rawCount; ++q) {
    const RawSend moving = raw[q];
    int to = q;
    for (; to > 0 && before(moving, raw[to - 1]); --to) raw[to] = raw[to - 1];
    raw[to] = moving;
  }

  // Delay lines in a loop (through other modules or sending to themselves) are split, so that what they read, which
  // was written well before, is known ahead of what they write.
  for (int via = 0; via < kModules; ++via) {
    for (int a = 0; a < kModules; ++a) {
      if (!linked[a][via]) continue;
      for (int b = 0; b < kModules; ++b) linked[a][b] = linked[a][b] || linked[via][b];
    }
  }
  bool split[kModules] = {};
  for (int module = 0; module < kModules; ++module) {
    split[module] = program.active[module] != 0 && engine.moduleMode[module] != ModuleMode::BlockWise &&
                    program.procType[module] == proc::Delay && program.sourceType[module] != source::DelayLfo &&
                    engine.lineStart[module][0] != nullptr && linked[module][module];
  }
  for (int q = 0; q < rawCount; ++q) {
    // A split line's read half consumes its time and amounts; a send of its own to those stays sample by sample.
    const RawSend& r = raw[q];
    if (r.contributor.module == r.target && r.pending != Pending::Audio && r.pending != Pending::Gain &&
        r.pending != Pending::Pan) {
      split[r.target] = false;
    }
  }

  int nodeOf[kModules];
  for (int module = 0; module < kModules; ++module) {
    nodeOf[module] = -1;
    plan.producer[module] = -1;
    if (program.active[module] == 0 || engine.moduleMode[module] == ModuleMode::BlockWise) continue;
    nodeOf[module] = plan.nodeCount;
    Node& first = plan.nodes[plan.nodeCount++];
    first = Node{};
    first.module = static_cast<std::int8_t>(module);
    first.kind = split[module] ? NodeKind::DelayRead : NodeKind::Module;
    first.partner = -1;
    plan.producer[module] = static_cast<std::int8_t>(nodeOf[module]);
    if (split[module]) {
      Node& write = plan.nodes[plan.nodeCount];
      write = Node{};
      write.module = static_cast<std::int8_t>(module);
      write.kind = NodeKind::DelayWrite;
      write.partner = static_cast<std::int8_t>(nodeOf[module]);
      plan.nodes[nodeOf[module]].partner = plan.nodeCount;
      // The write half stays at most one sample ahead of the read half, so it never overwrites a frame still to be
      // read.
      addDependency(write, nodeOf[module], 1);
      ++plan.nodeCount;
    }
  }

  for (int module = 0; module < kModules; ++module) {
    for (int channel = 0; channel < kChannels; ++channel) plan.panFeed[module][channel] = -1;
  }
  for (int q = 0; q < rawCount;) {
    int end = q + 1;
    while (end < rawCount && sameFeed(raw[q], raw[end])) ++end;
    const RawSend& r = raw[q];
    const int target = r.target;
    const int f = plan.feedCount++;
    Feed& feed = plan.feeds[f];
    feed.pending = r.pending;
    feed.module = r.target;
    feed.channel = r.channel;
    feed.first = plan.contributorCount;
    feed.count = static_cast<std::int8_t>(end - q);
    feed.selfCount = 0;
    feed.shifted = 0;
    fieldsOf(engine, r.pending, target, r.channel, feed.field, feed.counter);
    const int consumer = consumerOf(plan, nodeOf, split, target, r.pending);
    for (int i = q; i < end; ++i) {
      const Contributor& c = raw[i].contributor;
      plan.contributors[plan.contributorCount++] = c;
      feed.shifted = static_cast<std::int8_t>(feed.shifted + c.shift);
      const int producer = plan.producer[c.module];
      if (producer == consumer && consumer >= 0) {
        ++feed.selfCount;
      } else if (producer >= 0 && consumer >= 0) {
        addDependency(plan.nodes[consumer], producer, c.shift);
      }
    }
    // A receiver's own sends come first; the sum of the others can then be added to them only when it is one value.
    if (feed.selfCount > 0 && feed.count - feed.selfCount > 1) return Fallback::OwnSendAmongOthers;
    if (consumer >= 0) {
      Node& node = plan.nodes[consumer];
      node.feeds[node.feedCount++] = static_cast<std::int8_t>(f);
    } else {
      plan.panFeed[target][r.channel] = static_cast<std::int8_t>(f);
    }
    q = end;
  }
  addLeftoverFeeds(engine, channels, plan, nodeOf, split);
  resolveInputs(engine, plan);
  orderNodes(plan);

  for (int module = 0; module < kModules; ++module) {
    for (int channel = 0; channel < kChannels; ++channel) plan.noiseIndex[module][channel] = -1;
    if (program.active[module] == 0) continue;
    if (isOscillatorSource(program.sourceType[module])) plan.lastOscillator = static_cast<std::int8_t>(module);
    if (program.sourceType[module] != source::Noise) continue;
    for (int channel = 0; channel < channels[module]; ++channel)
      plan.noiseIndex[module][channel] = plan.noiseChannels++;
  }
  for (int module = 0; module < kModules; ++module) plan.recomputeReaders[module] = recomputeReadersOf(program, module);
  plan.recomputeModules =
      static_cast<std::uint8_t>(modulesWith([&plan](int module) { return plan.recomputeReaders[module] != 0; }));
  listChunkWork(engine, channels, plan);
  return Fallback::None;
}

}  // namespace lumo::schedule
