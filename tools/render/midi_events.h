// MIDI events for a render, written as TIME:KIND:VALUES[:CHANNEL]:
//   TIME:on:NOTE:VELOCITY   TIME:off:NOTE:VELOCITY   TIME:cc:CONTROLLER:VALUE   TIME:pc:PROGRAM   TIME:bend:VALUE
// TIME is a frame number, or seconds when it ends in 's' (1.5s); CHANNEL is 1 to 16 (default 1); values are 0 to
// 127, bend 0 to 16383 (8192 = centre).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vst/vst2_abi.h"

namespace lumo::render {

struct MidiEventSpec {
  double time = 0.0;
  bool inSeconds = false;
  unsigned char bytes[3] = {};

  std::int64_t frameAt(double sampleRate) const;
};

// Throws a usage error naming the event and what is wrong with it.
MidiEventSpec parseMidiEvent(const std::string& text);
// One event per line; '#' starts a comment; blank lines are skipped.
std::vector<MidiEventSpec> readMidiEventFile(const std::string& path);

// The events of a render in time order, handed out block by block as effProcessEvents wants them.
class MidiSchedule {
 public:
  MidiSchedule(const std::vector<MidiEventSpec>& specs, double sampleRate);

  // The events falling into [blockStart, blockStart + frames), deltaFrames counted from blockStart; null when none.
  // Valid until the next call.
  vst::VstEvents* eventsFor(std::int64_t blockStart, vst::Int32 frames);
  // Events at or after `end` are never sent.
  std::size_t countFrom(std::int64_t end) const;

 private:
  std::vector<std::int64_t> frames;
  std::vector<vst::VstMidiEvent> events;
  std::vector<vst::IntPtr> list;  // VstEvents header followed by one pointer per event
  std::size_t next = 0;
};

}  // namespace lumo::render
