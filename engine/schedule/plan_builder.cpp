#include "engine/schedule/plan_builder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "engine/loop/module_step.h"
#include "engine/schedule/scratch.h"

namespace lumo::schedule {

namespace {

using loop::acceptsSends;

struct SendRoute {
  Pending pending;
  Value value;
  const float* scale;
};

// What a send slot fills in its target, and whether the target consumes that on every sample it evaluates.
bool routeOf(const ProgramRecord& program, int j, int k, int d, SendRoute& route, bool& consumed) {
  const bool fromTracker = program.procType[j] == proc::PitchTracker;
  const std::int16_t targetSource = program.sourceType[d];
  const std::int16_t targetProc = program.procType[d];
  route.scale = nullptr;
  switch (program.modDest[j][k]) {
    case send::AmpUnipolar:
    case send::AmpBipolar:
      route.pending = Pending::Gain;
      route.value = program.modDest[j][k] == send::AmpUnipolar ? Value::Unipolar : Value::Bipolar;
      consumed = true;
      return true;
    case send::Audio:
    case send::Pan:
    case send::SendAmount0:
    case send::SendAmount1: {
      const std::int16_t code = program.modDest[j][k];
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
      route.scale = &program.oscFreq[d];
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
      route.scale = &program.filterFreq[d];
      consumed = isFilter(targetProc);
      return true;
    case send::FilterQ:
      route.pending = Pending::FilterQ;
      route.value = Value::Scaled;
      route.scale = &program.filterQ[d];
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

void fieldsOf(ModularEngine& engine, Pending pending, int d, int m, float*& field, std::int16_t*& counter) {
  EngineState& s = *engine.state;
  ProgramRecord& program = *engine.program;
  counter = nullptr;
  switch (pending) {
    case Pending::Audio:
      field = &s.audioIn[d][m];
      break;
    case Pending::Gain:
      field = &s.ampGain[d][m];
      counter = &program.ampPending[d][m];
      break;
    case Pending::Pan:
      field = &s.panMod[d][m];
      break;
    case Pending::OscFreq:
      field = &s.oscFreqMod[d][m];
      break;
    case Pending::OscTracked:
      field = &s.oscFreqTracked[d][m];
      counter = &program.trackedOscPending[d][m];
      break;
    case Pending::DelayTime:
      field = &s.delayTimeMod[d][m];
      break;
    case Pending::Period:
      field = &s.periodDelay[d][m];
      break;
    case Pending::Shape:
      field = &s.shapeMod[d][m];
      break;
    case Pending::Exponent:
      field = &s.exponentMod[d][m];
      break;
    case Pending::FilterFreq:
      field = &s.filterFreqMod[d][m];
      break;
    case Pending::FilterTracked:
      field = &s.filterFreqTracked[d][m];
      counter = &program.trackedFilterPending[d][m];
      break;
    case Pending::FilterQ:
      field = &s.filterQMod[d][m];
      break;
    case Pending::Amount0:
      field = &s.amountMod[d][m][0];
      break;
    case Pending::Amount1:
      field = &s.amountMod[d][m][1];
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
int consumerOf(const Plan& plan, const int (&nodeOf)[kModules], const bool (&split)[kModules], int d, Pending pending) {
  if (pending == Pending::Pan) return -1;
  if (!split[d]) return nodeOf[d];
  const bool readHalf = pending == Pending::DelayTime || pending == Pending::Period || pending == Pending::Amount0 ||
                        pending == Pending::Amount1;
  return readHalf ? nodeOf[d] : plan.nodes[nodeOf[d]].partner;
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

bool holdsSomething(float value) {
  return std::bit_cast<std::uint32_t>(value) != 0;
}

// Pending values that module channel (l, m) reads even with no sender: left by an earlier block (or written into the
// state from outside). Where no send fills one, it gets a feed without contributors, which carries the stored value
// into the first sample.
constexpr Pending kLeftoverKinds[] = {Pending::Gain,    Pending::OscFreq,      Pending::OscTracked,
                                      Pending::Shape,   Pending::DelayTime,    Pending::FilterFreq,
                                      Pending::FilterQ, Pending::FilterTracked};

std::uint8_t leftoverBits(const ModularEngine& engine, int l, int m) {
  const ProgramRecord& program = *engine.program;
  const EngineState& s = *engine.state;
  const std::int16_t sourceType = program.sourceType[l];
  const std::int16_t procType = program.procType[l];
  const bool oscillator = isOscillatorSource(sourceType);
  const bool filter = isFilter(procType);
  const bool left[] = {
      program.ampPending[l][m] != 0,
      oscillator && holdsSomething(s.oscFreqMod[l][m]),
      oscillator && program.trackedOscPending[l][m] != 0,
      oscillator && procType == proc::PhaseShaper && holdsSomething(s.shapeMod[l][m]),
      sourceType == source::DelayLfo && holdsSomething(s.delayTimeMod[l][m]),
      filter && holdsSomething(s.filterFreqMod[l][m]),
      filter && holdsSomething(s.filterQMod[l][m]),
      filter && program.trackedFilterPending[l][m] != 0,
  };
  std::uint8_t bits = 0;
  for (std::size_t k = 0; k < std::size(left); ++k) bits = static_cast<std::uint8_t>(bits | (left[k] ? 1u << k : 0u));
  return bits;
}

void addLeftoverFeeds(ModularEngine& engine, const int (&channels)[kModules], Plan& plan, const int (&nodeOf)[kModules],
                      const bool (&split)[kModules]) {
  for (int l = 0; l < kModules; ++l) {
    if (nodeOf[l] < 0) continue;
    for (int m = 0; m < channels[l]; ++m) {
      const std::uint8_t bits = plan.key.leftovers[l][m];
      for (std::size_t k = 0; k < std::size(kLeftoverKinds); ++k) {
        const Pending pending = kLeftoverKinds[k];
        if ((bits & (1u << k)) == 0) continue;
        bool fed = false;
        for (int f = 0; f < plan.feedCount; ++f) {
          const Feed& feed = plan.feeds[f];
          fed = fed || (feed.module == l && feed.channel == m && feed.pending == pending);
        }
        if (fed) continue;
        const int f = plan.feedCount++;
        Feed& feed = plan.feeds[f];
        feed = Feed{
            pending, static_cast<std::int8_t>(l), static_cast<std::int8_t>(m), plan.contributorCount, 0, 0, nullptr,
            nullptr, false};
        fieldsOf(engine, pending, l, m, feed.field, feed.counter);
        Node& node = plan.nodes[consumerOf(plan, nodeOf, split, l, pending)];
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
    for (schedule::ChannelFeeds& channel : node.inputs) channel = schedule::ChannelFeeds{};
    for (int q = 0; q < node.feedCount; ++q) {
      const int f = node.feeds[q];
      const Feed& feed = plan.feeds[f];
      const int m = feed.channel;
      schedule::FeedView& view = node.inputs[m].of[static_cast<int>(feed.pending)];
      view.values = scratch.values[f];
      view.counts = scratch.counts[f];
      view.feed = &feed;
      view.ownCount = feed.selfCount;
      node.ownSends = node.ownSends || feed.selfCount > 0;
      for (int o = 0; o < feed.selfCount; ++o) {
        const Contributor& c = plan.contributors[feed.first + o];
        const bool streamed = engine.state->hasAmountMod[c.module][m][c.slot] != 0;
        view.own[o] =
            schedule::OwnSend{scratch.samples[c.module][m], streamed ? scratch.amount[c.module][m][c.slot] : nullptr,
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
      const int m = feed.channel;
      const Contributor& c = plan.contributors[feed.first];
      if (c.value != Value::Product || plan.producer[c.module] < 0 ||
          engine.state->hasAmountMod[c.module][m][c.slot] != 0) {
        continue;
      }
      schedule::FeedView& view = node.inputs[m].of[static_cast<int>(Pending::Audio)];
      // A send of the same sample reads one sample further on, as an own send reads the sample before.
      view.own[0] = schedule::OwnSend{scratch.samples[c.module][m] + (1 - c.shift), nullptr,
                                      &program.modAmount[c.module][c.slot], nullptr};
      view.ownCount = 1;
      feed.live = true;
    }
  }
}

// The filters that read a plain oscillator's samples, when nothing else does (no output, every send to a filter's
// frequency or Q, which a filter samples only when it recomputes its coefficients); 0 otherwise.
std::uint8_t recomputeReadersOf(const ProgramRecord& program, int l) {
  const std::int16_t type = program.sourceType[l];
  if (program.active[l] == 0 || !isOscillatorSource(type) || type == source::DelayLfo ||
      program.procType[l] != proc::Thru || program.outSend[l][0] != 0 || program.outSend[l][1] != 0) {
    return 0;
  }
  std::uint8_t readers = 0;
  for (int k = 0; k < kSendSlots; ++k) {
    const int d = program.modTarget[l][k];
    const std::int16_t dest = program.modDest[l][k];
    if (dest == send::None || !acceptsSends(program, d)) continue;
    if ((dest != send::FilterFreq && dest != send::FilterQ) || !isFilter(program.procType[d]) || d == l) return 0;
    readers = static_cast<std::uint8_t>(readers | 1u << d);
  }
  return readers;
}

// Builds the plan for the block, or answers why the program needs the sample-by-sample loop.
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
  for (int j = 0; j < kModules; ++j) {
    if (program.active[j] == 0) continue;
    const std::int16_t type = program.sourceType[j];
    if (type == source::DelayLfo && !consumesTime(program.procType[j])) return Fallback::LfoWithoutTime;
    if (program.procType[j] == proc::PitchTracker && !isInputSource(type) && type != source::Noise &&
        !isOscillatorSource(type)) {
      return Fallback::TrackerOfAnotherOscillator;
    }
    for (int m = 0; m < channels[j]; ++m) {
      for (int k = 0; k < kSendSlots; ++k) {
        const int d = program.modTarget[j][k];
        if (!acceptsSends(program, d)) continue;
        SendRoute route;
        bool consumed = false;
        if (!routeOf(program, j, k, d, route, consumed)) continue;
        if (!consumed || m >= channels[d]) return Fallback::AccumulatingSend;
        if (j == d && needsOwnOrder(route.pending)) return Fallback::OrderedSendToItself;
        const int shift = route.pending == Pending::Pan ? (j > d ? 1 : 0) : (j >= d ? 1 : 0);
        raw[rawCount++] = RawSend{static_cast<std::int8_t>(d), static_cast<std::int8_t>(m), route.pending,
                                  Contributor{static_cast<std::int8_t>(j), static_cast<std::int8_t>(k),
                                              static_cast<std::int8_t>(shift), route.value, route.scale}};
        linked[j][d] = true;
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
  for (int l = 0; l < kModules; ++l) {
    split[l] = program.active[l] != 0 && engine.moduleMode[l] != ModuleMode::BlockWise &&
               program.procType[l] == proc::Delay && program.sourceType[l] != source::DelayLfo &&
               engine.lineStart[l][0] != nullptr && linked[l][l];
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
  for (int l = 0; l < kModules; ++l) {
    nodeOf[l] = -1;
    plan.producer[l] = -1;
    if (program.active[l] == 0 || engine.moduleMode[l] == ModuleMode::BlockWise) continue;
    nodeOf[l] = plan.nodeCount;
    Node& first = plan.nodes[plan.nodeCount++];
    first = Node{};
    first.module = static_cast<std::int8_t>(l);
    first.kind = split[l] ? NodeKind::DelayRead : NodeKind::Module;
    first.partner = -1;
    plan.producer[l] = static_cast<std::int8_t>(nodeOf[l]);
    if (split[l]) {
      Node& write = plan.nodes[plan.nodeCount];
      write = Node{};
      write.module = static_cast<std::int8_t>(l);
      write.kind = NodeKind::DelayWrite;
      write.partner = static_cast<std::int8_t>(nodeOf[l]);
      plan.nodes[nodeOf[l]].partner = plan.nodeCount;
      // The write half stays at most one sample ahead of the read half, so it never overwrites a frame still to be
      // read.
      addDependency(write, nodeOf[l], 1);
      ++plan.nodeCount;
    }
  }

  for (int l = 0; l < kModules; ++l) {
    for (int m = 0; m < kChannels; ++m) plan.panFeed[l][m] = -1;
  }
  for (int q = 0; q < rawCount;) {
    int end = q + 1;
    while (end < rawCount && sameFeed(raw[q], raw[end])) ++end;
    const RawSend& r = raw[q];
    const int d = r.target;
    const int f = plan.feedCount++;
    Feed& feed = plan.feeds[f];
    feed.pending = r.pending;
    feed.module = r.target;
    feed.channel = r.channel;
    feed.first = plan.contributorCount;
    feed.count = static_cast<std::int8_t>(end - q);
    feed.selfCount = 0;
    fieldsOf(engine, r.pending, d, r.channel, feed.field, feed.counter);
    const int consumer = consumerOf(plan, nodeOf, split, d, r.pending);
    for (int i = q; i < end; ++i) {
      const Contributor& c = raw[i].contributor;
      plan.contributors[plan.contributorCount++] = c;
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
      plan.panFeed[d][r.channel] = static_cast<std::int8_t>(f);
    }
    q = end;
  }
  addLeftoverFeeds(engine, channels, plan, nodeOf, split);
  resolveInputs(engine, plan);
  orderNodes(plan);

  for (int l = 0; l < kModules; ++l) {
    for (int m = 0; m < kChannels; ++m) plan.noiseIndex[l][m] = -1;
    if (program.active[l] == 0) continue;
    if (isOscillatorSource(program.sourceType[l])) plan.lastOscillator = static_cast<std::int8_t>(l);
    if (program.sourceType[l] != source::Noise) continue;
    for (int m = 0; m < channels[l]; ++m) plan.noiseIndex[l][m] = plan.noiseChannels++;
  }
  for (int l = 0; l < kModules; ++l) plan.recomputeReaders[l] = recomputeReadersOf(program, l);
  return Fallback::None;
}

schedule::PlanKey planKey(const ModularEngine& engine, const int (&channels)[kModules]) {
  const ProgramRecord& program = *engine.program;
  schedule::PlanKey key;
  std::memset(&key, 0, sizeof key);
  key.program = &program;
  key.state = engine.state;
  std::copy_n(program.active, kModules, key.active);
  std::copy_n(program.sourceType, kModules, key.sourceType);
  std::copy_n(program.procType, kModules, key.procType);
  std::copy_n(&program.modTarget[0][0], kModules * kSendSlots, &key.modTarget[0][0]);
  std::copy_n(&program.modDest[0][0], kModules * kSendSlots, &key.modDest[0][0]);
  std::copy_n(&program.outSend[0][0], kModules * kChannels, &key.outSend[0][0]);
  std::copy_n(engine.moduleMode, kModules, key.moduleMode);
  for (int l = 0; l < kModules; ++l) {
    if (program.active[l] == 0) continue;
    for (int m = 0; m < channels[l]; ++m) key.leftovers[l][m] = leftoverBits(engine, l, m);
  }
  return key;
}

}  // namespace

const Plan& planFor(ModularEngine& engine, const int (&channels)[kModules]) {
  Plan& plan = engine.scratch->plan;
  const schedule::PlanKey key = planKey(engine, channels);
  if (plan.built && std::memcmp(&key, &plan.key, sizeof key) == 0) return plan;
  plan.key = key;
  plan.built = true;
  plan.fallback = buildPlan(engine, channels, plan);
  return plan;
}

}  // namespace lumo::schedule
