/*
 * Turns written MIDI events into message bytes and deals them out to the blocks of a render.
 * parseMidiEvent handles one event, and readMidiEventFile feeds it the lines of a file.
 * MidiSchedule then converts the times to frames, sorts the events and keeps a cursor that only
 * moves forward, so eventsFor must be called with ascending, adjoining blocks.
 */
#include "tools/render/midi_events.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <numeric>
#include <string_view>

#include "tools/render/render_error.h"

namespace lumo::render {
namespace {

struct EventKind {
  std::string_view name;
  // The low four bits are zero, leaving room for the channel.
  unsigned char status;
  int values;  // data values before the optional channel
  int limit;   // largest value
};

constexpr EventKind kKinds[] = {
    {"on", 0x90, 2, 127}, {"off", 0x80, 2, 127}, {"cc", 0xB0, 2, 127}, {"pc", 0xC0, 1, 127}, {"bend", 0xE0, 1, 16383},
};

// Empty fields are kept: "0::60" gives three fields, the middle one empty, and an empty text gives
// one. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t colon = text.find(':', start);
    fields.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) return fields;
    start = colon + 1;
  }
}

// The whole field must be used up, so "12x" and an empty field fail. The value may already be
// overwritten when the range test fails, so callers use it only on success.
bool parseInteger(std::string_view text, int low, int high, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// "1.5s" becomes 1.5 in seconds and "480" becomes frame 480. "1.5" without the suffix fails,
// because the integer parse stops at the dot.
bool parseTime(std::string_view text, MidiEventSpec& spec) {
  spec.inSeconds = !text.empty() && text.back() == 's';
  if (spec.inSeconds) text.remove_suffix(1);
  if (text.empty()) return false;
  const char* const end = text.data() + text.size();
  if (spec.inSeconds) {
    const auto [stop, error] = std::from_chars(text.data(), end, spec.time);
    return error == std::errc() && stop == end && std::isfinite(spec.time) && spec.time >= 0.0;
  }
  std::int64_t frame = 0;
  const auto [stop, error] = std::from_chars(text.data(), end, frame);
  spec.time = static_cast<double>(frame);
  return error == std::errc() && stop == end && frame >= 0;
}

[[noreturn]] void badEvent(const std::string& text, const std::string& reason) {
  failUsage("bad MIDI event '" + text + "': " + reason);
}

}  // namespace

std::int64_t MidiEventSpec::frameAt(double sampleRate) const {
  // Seconds are rounded to the nearest frame: 1.5 s at 44100 Hz is frame 66150.
  return inSeconds ? static_cast<std::int64_t>(std::llround(time * sampleRate)) : static_cast<std::int64_t>(time);
}

MidiEventSpec parseMidiEvent(const std::string& text) {
  const std::vector<std::string_view> fields = splitFields(text);
  MidiEventSpec spec;
  if (fields.size() < 2) badEvent(text, "expected TIME:KIND:VALUES[:CHANNEL]");
  if (!parseTime(fields[0], spec)) badEvent(text, "time must be a frame number or seconds such as 1.5s");
  const EventKind* kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                       [&](const EventKind& candidate) { return candidate.name == fields[1]; });
  if (kind == std::end(kKinds)) badEvent(text, "kind must be on, off, cc, pc or bend");
  const std::size_t given = fields.size() - 2;
  if (given != static_cast<std::size_t>(kind->values) && given != static_cast<std::size_t>(kind->values + 1)) {
    badEvent(text,
             std::string(kind->name) + " takes " + std::to_string(kind->values) + " value(s) and an optional channel");
  }
  int values[2] = {};
  for (int i = 0; i < kind->values; ++i) {
    if (!parseInteger(fields[2 + i], 0, kind->limit, values[i])) {
      badEvent(text, "values must be whole numbers from 0 to " + std::to_string(kind->limit));
    }
  }
  int channel = 1;
  // One field more than the kind's values means that the last field is the channel; otherwise it
  // stays at 1.
  if (given > static_cast<std::size_t>(kind->values) && !parseInteger(fields.back(), 1, 16, channel)) {
    badEvent(text, "channel must be 1 to 16");
  }
  // Channels 1 to 16 are sent as 0 to 15: "on" for channel 2 gives 0x90 | 1 = 0x91.
  spec.bytes[0] = static_cast<unsigned char>(kind->status | (channel - 1));
  // A bend is one 14-bit value sent as two 7-bit halves, low half first: 8192 becomes 0x00, 0x40.
  if (kind->status == 0xE0) {
    spec.bytes[1] = static_cast<unsigned char>(values[0] & 0x7F);
    spec.bytes[2] = static_cast<unsigned char>(values[0] >> 7);
  } else {
    spec.bytes[1] = static_cast<unsigned char>(values[0]);
    // For pc, which takes a single value, values[1] is still 0.
    spec.bytes[2] = static_cast<unsigned char>(values[1]);
  }
  return spec;
}

std::vector<MidiEventSpec> readMidiEventFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) failRuntime(path + ": " + std::strerror(errno));
  std::vector<MidiEventSpec> specs;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find('#'));
    // Trimming '\r' as well lets files with CRLF line ends parse.
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    const std::size_t last = line.find_last_not_of(" \t\r");
    try {
      specs.push_back(parseMidiEvent(line.substr(first, last - first + 1)));
    } catch (const RenderError& error) {
      failUsage(path + ":" + std::to_string(number) + ": " + error.what());
    }
  }
  if (in.bad()) failRuntime(path + ": read error");
  return specs;
}

MidiSchedule::MidiSchedule(const std::vector<MidiEventSpec>& specs, double sampleRate) {
  std::vector<std::size_t> order(specs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Indices are sorted so that specs stays untouched. The stable sort keeps events on the same
  // frame in their written order, so a cc listed before a note still reaches the plug-in first.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return specs[a].frameAt(sampleRate) < specs[b].frameAt(sampleRate);
  });
  for (std::size_t index : order) {
    vst::VstMidiEvent event{};
    event.type = vst::kVstMidiType;
    event.byteSize = static_cast<vst::Int32>(sizeof(vst::VstMidiEvent));
    std::memcpy(event.midiData, specs[index].bytes, 3);
    events.push_back(event);
    frames.push_back(specs[index].frameAt(sampleRate));
  }
  constexpr std::size_t kHeaderWords = offsetof(vst::VstEvents, events) / sizeof(vst::IntPtr);
  // Sized once for the case that every event falls into one block, so eventsFor never has to grow
  // it. The lower bound keeps room for a whole VstEvents even with few or no events.
  list.assign(std::max(kHeaderWords + events.size(), sizeof(vst::VstEvents) / sizeof(vst::IntPtr)), 0);
}

vst::VstEvents* MidiSchedule::eventsFor(std::int64_t blockStart, vst::Int32 frameCount) {
  constexpr std::size_t kHeaderWords = offsetof(vst::VstEvents, events) / sizeof(vst::IntPtr);
  auto* header = reinterpret_cast<vst::VstEvents*>(list.data());
  vst::Int32 count = 0;
  // The end of the block is exclusive: with blockStart 512 and 512 frames, an event at frame 1023
  // goes out with deltaFrames 511, while one at 1024 waits for the next call.
  for (; next < events.size() && frames[next] < blockStart + frameCount; ++next) {
    vst::VstMidiEvent* event = &events[next];
    event->deltaFrames = static_cast<vst::Int32>(frames[next] - blockStart);
    // This copies the pointer, not the event. It stays valid because the events vector is not
    // resized after construction.
    std::memcpy(&list[kHeaderWords + static_cast<std::size_t>(count)], &event, sizeof event);
    ++count;
  }
  header->numEvents = count;
  return count == 0 ? nullptr : header;
}

std::size_t MidiSchedule::countFrom(std::int64_t end) const {
  return static_cast<std::size_t>(
      std::count_if(frames.begin(), frames.end(), [end](std::int64_t frame) { return frame >= end; }));
}

}  // namespace lumo::render
