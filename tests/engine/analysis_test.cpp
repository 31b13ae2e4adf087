/*
 * Checks what can be told from a program's routing without rendering audio: its latency, its tail
 * and whether its audio sends form a loop. Each test walks a table that pairs an edit with the
 * expected result; build() applies the edit to a new record, and the case's name is printed on
 * failure. Edits use module() to switch a module on and audioSend() to connect two of them.
 * Latency and tail are in seconds, with a tail of -1 meaning unbounded, which the cycle test also
 * expects of each loop.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "engine/program_preparation.h"
#include "engine/program_record.h"
#include "engine/signal_analysis.h"

namespace lumo {
namespace {

// A fresh program at 44.1 kHz with every module off; the edits switch on what a case needs.
struct Edit {
  const char* name;
  std::function<void(ProgramRecord&)> apply;
};

ProgramRecord build(const Edit& edit) {
  ProgramRecord record;
  initProgram(record, 2, 44100, 0x300, nullptr, nullptr);
  for (std::int16_t& active : record.active) active = 0;
  edit.apply(record);
  return record;
}

// Module m runs with the given source and processor; it reaches the outputs only when toOutput.
void module(ProgramRecord& r, int m, std::int16_t source, std::int16_t processor, bool toOutput,
            float timeSamples = 0.0f) {
  r.active[m] = 1;
  r.sourceType[m] = source;
  r.procType[m] = processor;
  r.timeSamples[m] = timeSamples;
  r.outSend[m][0] = toOutput ? 1 : 0;
  r.outSend[m][1] = toOutput ? 1 : 0;
}

// Each send of a module needs its own slot, since a second one in the same slot replaces the
// first. Neither end has to be active, which lets a case aim at a module that is off.
void audioSend(ProgramRecord& r, int from, int slot, std::int16_t to, float amount = 1.0f) {
  r.modDest[from][slot] = send::Audio;
  r.modTarget[from][slot] = to;
  r.modAmount[from][slot] = amount;
}

constexpr std::int16_t kIn = source::InputLeft;

// The expected value is the smallest sum of delay times over the paths from an input through one
// or two modules to an output, and 0 when there is none. At 44100 Hz a delay of 441 samples is
// 0.01 s, so 441 into 882 gives 1323 / 44100 = 0.03 s.
TEST(ComputeLatency, ShortestPathOfAtMostTwoModules) {
  struct Case {
    Edit edit;
    double seconds;
  };
  const Case cases[] = {
      {{"thru to the output", [](ProgramRecord& r) { module(r, 0, source::InputStereo, proc::Lowpass, true); }}, 0.0},
      {{"no module reads an input", [](ProgramRecord& r) { module(r, 0, source::Sine, proc::Delay, true, 441); }}, 0.0},
      {{"delay in parallel with thru",
        [](ProgramRecord& r) {
          module(r, 0, kIn, proc::Delay, true, 441);
          module(r, 1, source::InputRight, proc::Thru, true);
        }},
       0.0},
      {{"delay alone", [](ProgramRecord& r) { module(r, 3, source::InputMono, proc::Delay, true, 441); }}, 0.01},
      {{"thru into a delay",
        [](ProgramRecord& r) {
          module(r, 0, kIn, proc::Thru, false);
          module(r, 1, source::None, proc::Delay, true, 441);
          audioSend(r, 0, 0, 1);
        }},
       0.01},
      {{"delay into a delay",
        [](ProgramRecord& r) {
          module(r, 0, kIn, proc::Delay, false, 441);
          module(r, 5, source::None, proc::Delay, true, 882);
          audioSend(r, 0, 1, 5);
        }},
       0.03},
      {{"the faster of two second modules",
        [](ProgramRecord& r) {
          // The two paths take 882 and 441 samples, 0.02 s and 0.01 s, and the smaller counts.
          module(r, 0, kIn, proc::Offset, false);
          module(r, 1, source::None, proc::Delay, true, 882);
          module(r, 2, source::None, proc::Delay, true, 441);
          audioSend(r, 0, 0, 1);
          audioSend(r, 0, 1, 2);
        }},
       0.01},
      {{"three modules are not followed",
        [](ProgramRecord& r) {
          // The one path to the output runs through modules 0, 1 and 2, so its 0.01 s is not
          // found.
          module(r, 0, kIn, proc::Thru, false);
          module(r, 1, source::None, proc::Thru, false);
          module(r, 2, source::None, proc::Delay, true, 441);
          audioSend(r, 0, 0, 1);
          audioSend(r, 1, 0, 2);
        }},
       0.0},
      {{"processors that pass no audio take no part",
        [](ProgramRecord& r) {
          // Either undelayed route, module 0 alone or 1 into 2, would bring the result down to 0
          // if it counted; 0.01 shows that just the delay in module 3 does.
          module(r, 0, kIn, proc::SampleHold, true);
          module(r, 1, kIn, proc::PowerShaper, false);
          module(r, 2, source::None, proc::EnvelopeFollower, true);
          audioSend(r, 1, 0, 2);
          module(r, 3, kIn, proc::Delay, true, 441);
        }},
       0.01},
      {{"a send of amount 0 or to a module that is off is no path",
        [](ProgramRecord& r) {
          module(r, 0, kIn, proc::Thru, false);
          module(r, 1, source::None, proc::Thru, true);
          audioSend(r, 0, 0, 1, 0.0f);
          module(r, 2, kIn, proc::Thru, false);
          audioSend(r, 2, 0, 6);
          module(r, 6, source::None, proc::Thru, true);
          // Has to follow module(), which switches the module on.
          r.active[6] = 0;
          module(r, 7, kIn, proc::Delay, true, 441);
        }},
       0.01},
      {{"an output of gain 0 is not reached",
        [](ProgramRecord& r) {
          module(r, 0, kIn, proc::Thru, true);
          r.outGain[0][0] = 0.0f;
          // A negative gain closes an output just as 0 does; otherwise the thru would give 0.
          r.outGain[0][1] = -1.0f;
          module(r, 1, kIn, proc::Delay, true, 441);
        }},
       0.01},
      {{"a record rate of 0",
        [](ProgramRecord& r) {
          module(r, 0, kIn, proc::Delay, true, 441);
          r.sampleRate = 0;
        }},
       0.0},
      {{"a negative delay time", [](ProgramRecord& r) { module(r, 0, kIn, proc::Delay, true, -441); }}, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(computeLatency(build(c.edit)), c.seconds, 1e-12) << c.edit.name;
  }
}

// The expected tail is 0.5 s plus the delay times of the active modules, but at least 1.5 s. The
// times are summed even when the modules run in parallel.
TEST(ComputeTail, DelaysAddToHalfASecondAndLoopsOrSoundingGeneratorsAreUnbounded) {
  struct Case {
    Edit edit;
    double seconds;
  };
  const Case cases[] = {
      {{"nothing running", [](ProgramRecord&) {}}, 1.5},
      {{"an audio loop",
        [](ProgramRecord& r) {
          module(r, 0, kIn, proc::Thru, true);
          module(r, 1, source::None, proc::Delay, false, 441);
          audioSend(r, 0, 0, 1);
          audioSend(r, 1, 1, 0);
        }},
       -1.0},
      {{"a loop through a send of amount 0",
        [](ProgramRecord& r) {
          module(r, 0, kIn, proc::Thru, true);
          module(r, 1, source::None, proc::Thru, false);
          audioSend(r, 0, 0, 1);
          audioSend(r, 1, 0, 0, 0.0f);
        }},
       1.5},
      {{"a sine to the output", [](ProgramRecord& r) { module(r, 4, source::Sine, proc::Thru, true); }}, -1.0},
      {{"noise sending audio",
        [](ProgramRecord& r) {
          // The noise has no output of its own and is heard through module 5, so sends count as
          // well.
          module(r, 4, source::Noise, proc::Thru, false);
          module(r, 5, source::None, proc::Thru, true);
          audioSend(r, 4, 1, 5);
        }},
       -1.0},
      {{"a silent sine",
        [](ProgramRecord& r) {
          module(r, 4, source::Saw, proc::Thru, true);
          r.outGain[4][0] = 0.0f;
          r.outGain[4][1] = 0.0f;
        }},
       1.5},
      {{"a sine that is off",
        [](ProgramRecord& r) {
          module(r, 4, source::Square, proc::Thru, true);
          r.active[4] = 0;
        }},
       1.5},
      {{"two delays of half a second",
        [](ProgramRecord& r) {
          module(r, 0, kIn, proc::Delay, true, 22050);
          module(r, 1, kIn, proc::Delay, true, 22050);
        }},
       1.5},
      {{"one short delay", [](ProgramRecord& r) { module(r, 0, kIn, proc::Delay, true, 441); }}, 1.5},
      {{"three delays of a second and one off",
        [](ProgramRecord& r) {
          // 3 x 1 s + 0.5 s = 3.5 s; module 3, switched off below, would make it 4.5 s.
          for (int m = 0; m < 4; ++m) module(r, m, kIn, proc::Delay, true, 44100);
          r.active[3] = 0;
        }},
       3.5},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(computeTail(build(c.edit)), c.seconds, 1e-12) << c.edit.name;
  }
}

TEST(HasRoutingCycle, FindsEveryLoopOfLiveAudioSends) {
  struct Case {
    Edit edit;
    bool cycle;
  };
  // Module m sends to m + 1 and the last one back to 0. Even modules use slot 0 and odd ones slot
  // 1, so a search of one slot would miss the ring, and a case that edits the closing send has to
  // pick its slot by that rule.
  const auto ring = [](ProgramRecord& r, int length) {
    for (int m = 0; m < length; ++m) {
      module(r, m, source::None, proc::Thru, false);
      audioSend(r, m, m % 2, static_cast<std::int16_t>((m + 1) % length));
    }
  };
  const Case cases[] = {
      {{"no sends", [](ProgramRecord& r) { module(r, 0, kIn, proc::Thru, true); }}, false},
      {{"two modules", [&ring](ProgramRecord& r) { ring(r, 2); }}, true},
      {{"all eight", [&ring](ProgramRecord& r) { ring(r, 8); }}, true},
      {{"a module feeding itself",
        [](ProgramRecord& r) {
          module(r, 3, kIn, proc::Thru, true);
          audioSend(r, 3, 1, 3);
        }},
       true},
      {{"a loop after a chain",
        [](ProgramRecord& r) {
          for (int m = 0; m < 5; ++m) module(r, m, source::None, proc::Thru, false);
          audioSend(r, 0, 0, 1);
          audioSend(r, 1, 0, 2);
          audioSend(r, 2, 0, 3);
          audioSend(r, 3, 0, 4);
          // Closes the loop 3, 4, 3, which module 0 leads into without being part of it; a search
          // from 0 that just waits to come back to 0 would not see it.
          audioSend(r, 4, 1, 3);
        }},
       true},
      {{"a ring with one module off",
        [&ring](ProgramRecord& r) {
          ring(r, 8);
          r.active[5] = 0;
        }},
       false},
      {{"a ring closed by a pan send",
        [&ring](ProgramRecord& r) {
          ring(r, 4);
          r.modDest[3][1] = send::Pan;
        }},
       false},
      {{"a ring closed toward no module",
        [&ring](ProgramRecord& r) {
          ring(r, 3);
          r.modTarget[2][0] = kNoTarget;
        }},
       false},
      {{"many converging paths without a loop",
        [](ProgramRecord& r) {
          // Module 7 can be reached from 0 in 21 ways. Meeting a module again on another path is
          // not a loop; meeting it again on the same path is.
          for (int m = 0; m < kModules; ++m) module(r, m, source::None, proc::Thru, m == 7);
          for (int m = 0; m < 7; ++m) {
            audioSend(r, m, 0, static_cast<std::int16_t>(m + 1));
            if (m + 2 < kModules) audioSend(r, m, 1, static_cast<std::int16_t>(m + 2));
          }
        }},
       false},
  };
  for (const Case& c : cases) {
    const ProgramRecord record = build(c.edit);
    EXPECT_EQ(hasRoutingCycle(record), c.cycle) << c.edit.name;
    if (c.cycle) {
      EXPECT_EQ(computeTail(record), -1.0) << c.edit.name;
    }
  }
}

}  // namespace
}  // namespace lumo
