#include "engine/signal_analysis.h"

#include <algorithm>

namespace lumo {

namespace {

constexpr double kNoPath = 99999999999.0;
constexpr int kNoModule = -1;
constexpr int kMaxHops = kModules;

bool reachesOutput(const ProgramRecord& record, int m) {
  for (int j = 0; j < kChannels; ++j) {
    if (record.outSend[m][j] != 0 && record.outGain[m][j] > 0.0f) return true;
  }
  return false;
}

// False for processors that pass no audio; otherwise seconds receives the module's delay.
bool passesAudio(const ProgramRecord& record, int m, double& seconds) {
  switch (record.procType[m]) {
    case proc::Delay:
      seconds = static_cast<double>(record.timeSamples[m]) / record.sampleRate;
      return true;
    case proc::Thru:
    case proc::Offset:
    case proc::PowerShaper:
    case proc::Lowpass:
    case proc::Highpass:
    case proc::Bandpass:
      seconds = 0.0;
      return true;
    default:
      return false;
  }
}

// The module that slot k of module m feeds with audio, or kNoModule when the slot is no live audio send.
int audioTarget(const ProgramRecord& record, int m, int k) {
  const int target = record.modTarget[m][k];
  const bool live = record.active[m] != 0 && record.modDest[m][k] == send::Audio && record.modAmount[m][k] > 0.0f &&
                    isModuleIndex(target) && record.active[target] != 0;
  return live ? target : kNoModule;
}

bool isGenerator(std::int16_t code) {
  return (code >= source::Sine && code <= source::Saw) || code == source::Noise;
}

}  // namespace

double computeLatency(const ProgramRecord& record) {
  if (record.sampleRate == 0) return 0.0;
  double best = kNoPath;
  for (int m = 0; m < kModules; ++m) {
    double delay = 0.0;
    if (record.active[m] == 0 || !isInputSource(record.sourceType[m]) || !passesAudio(record, m, delay)) continue;
    if (reachesOutput(record, m)) {
      best = std::min(best, delay);
      continue;
    }
    double next = kNoPath;
    for (int k = 0; k < kSendSlots; ++k) {
      const int target = audioTarget(record, m, k);
      double targetDelay = 0.0;
      if (target != kNoModule && passesAudio(record, target, targetDelay) && reachesOutput(record, target)) {
        next = std::min(next, targetDelay);
      }
    }
    if (next != kNoPath) best = std::min(best, delay + next);
  }
  // A delay time below zero (a host block longer than the line limits it so) is no negative latency.
  return best == kNoPath ? 0.0 : std::max(best, 0.0);
}

double computeTail(const ProgramRecord& record) {
  if (hasRoutingCycle(record)) return -1.0;
  for (int m = 0; m < kModules; ++m) {
    if (record.active[m] == 0 || !isGenerator(record.sourceType[m])) continue;
    if (reachesOutput(record, m) || audioTarget(record, m, 0) != kNoModule || audioTarget(record, m, 1) != kNoModule) {
      return -1.0;
    }
  }
  double sum = 0.0;
  for (int m = 0; m < kModules; ++m) {
    if (record.active[m] != 0 && record.procType[m] == proc::Delay) sum += record.timeSamples[m];
  }
  const double tail = sum / record.sampleRate + 0.5;
  return tail < 1.5 ? 1.5 : tail;
}

bool hasRoutingCycle(const ProgramRecord& record) {
  int next[kModules][kSendSlots];
  for (int m = 0; m < kModules; ++m) {
    for (int k = 0; k < kSendSlots; ++k) next[m][k] = audioTarget(record, m, k);
  }
  for (int start = 0; start < kModules; ++start) {
    // paths[v]: the number of paths of the current hop count from start that end at v; each adds one visit to v.
    int visits = 1;
    int paths[kModules] = {};
    paths[start] = 1;
    for (int hop = 1; hop <= kMaxHops; ++hop) {
      int reached[kModules] = {};
      for (int m = 0; m < kModules; ++m) {
        for (int k = 0; k < kSendSlots; ++k) {
          if (next[m][k] != kNoModule) reached[next[m][k]] += paths[m];
        }
      }
      visits += reached[start];
      std::copy(reached, reached + kModules, paths);
    }
    if (visits > 1) return true;
  }
  return false;
}

}  // namespace lumo
