// A small VST 2 plug-in that shows what its host does. Output channel o is input (o mod inputs) times 2 x parameter
// o, plus a level that note-on (velocity / 127) and note-off (0) set at their frame. Three named programs, a state
// chunk that is a plain copy of the programs, and a log of the host's lifecycle calls, MIDI events, chunks and
// answers, appended at effClose to the file named by $LUMO_PROBE_LOG. With $LUMO_PROBE_CRASH_AT set, it crashes in
// the first block after that many frames; with $LUMO_PROBE_LATENCY, it delays its inputs by that many frames and
// reports them as its latency; with $LUMO_PROBE_REFUSE_RATE, it refuses to be created when the host's sample rate
// is that one. Built in variants (PROBE_* definitions).
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vst/vst2_abi.h"

namespace {

// Implements the plug-in as one Probe object per call of VSTPluginMain. The host holds the AEffect
// inside it and calls through its function pointers, and `object` leads each call back to the
// Probe. Events given to dispatcher() wait in `pending` until the next run() plays them, while
// parameters, programs and chunks change the values that run() reads. What the host does is
// gathered in `log` and written at effClose, which also deletes the Probe, so no call may follow
// it. Nothing is locked: calls on one instance must not overlap.
constexpr int kPrograms = 3;
// One parameter per output channel: run() indexes the values by output, so this may not fall below
// numOutputs.
constexpr int kParams = 2;
// Counts the terminator, so a name holds 24 characters.
constexpr int kNameLength = 25;
constexpr int kMaxEvents = 64;
// Four characters of each tag go into a chunk; the terminator is left out.
constexpr char kProgramTag[] = "PRB1";
constexpr char kBankTag[] = "PRBB";

// Copied byte for byte into chunks, so it must stay trivially copyable, and a change to its fields
// changes the chunk format. With 4-byte floats it takes 36 bytes: 25 of name, 3 of padding and 8
// of values.
struct ProgramState {
  char name[kNameLength];
  float values[kParams];
};

// `delta` counts frames from the start of the block that follows.
struct PendingEvent {
  vst::Int32 delta;
  unsigned char bytes[3];
};

// The host keeps a pointer to `effect`, and effect.object points back here, so a Probe must stay
// where it was allocated.
struct Probe {
  vst::AEffect effect{};
  vst::HostCallback host = nullptr;
  ProgramState programs[kPrograms] = {
      {"Unity", {0.5f, 0.5f}}, {"Half", {0.25f, 0.25f}}, {"Quiet Right", {0.5f, 0.125f}}};
  // Stays within 0 to kPrograms - 1, as both effSetProgram and setChunk() check before they set
  // it; the array accesses rely on that.
  vst::Int32 current = 0;
  // Frames processed since the effect was last switched on. It gives logged events their absolute
  // position and decides when to crash.
  std::int64_t frame = 0;
  // Blocks and frames run since the last log line, kept as a tally until line() writes them out.
  std::int64_t blocks = 0;
  std::int64_t blockFrames = 0;
  float level = 0.0f;
  // Negative means no crash.
  std::int64_t crashAt = -1;
  std::vector<float> delayLines[2];  // one per input, as long as the latency
  // The slot of the oldest sample, shared by both lines as they are equally long. It need not be
  // reset with them: in a line of zeros any start will do.
  std::size_t delayAt = 0;
  PendingEvent pending[kMaxEvents] = {};
  int pendingCount = 0;
  // Owns the bytes that effGetChunk hands out, which stay valid until the next effGetChunk or
  // effClose.
  std::vector<unsigned char> chunk;
  std::string log;

  // Writes the pending tally before the new text, which keeps the log in order and short: three
  // blocks of 128 frames in a row become "processed 3 blocks, 384 frames".
  void line(const std::string& text) {
    if (blocks > 0) {
      log += "processed " + std::to_string(blocks) + " blocks, " + std::to_string(blockFrames) + " frames\n";
      blocks = 0;
      blockFrames = 0;
    }
    log += text + "\n";
  }
  vst::IntPtr ask(vst::Int32 opcode, vst::Int32 index = 0, vst::IntPtr value = 0, void* ptr = nullptr) {
    return host(&effect, opcode, index, value, ptr, 0.0f);
  }
};

Probe* probeOf(vst::AEffect* effect) {
  return static_cast<Probe*>(effect->object);
}

// Two digits a byte with nothing between them: 0x90 0x3c gives "903c".
std::string hex(const unsigned char* bytes, std::size_t size) {
  std::string text;
  char digits[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

// Cuts the text to kMaxHostText bytes with the terminator, so the host's buffer must have room for
// that many.
void copyText(void* ptr, const char* text) {
  std::snprintf(static_cast<char*>(ptr), vst::kMaxHostText, "%s", text);
}

void askHost(Probe& probe) {
  char text[256] = {};
  // `text` is read by the last +, which runs after the host has filled it, so one expression can
  // log both the answer and the string.
  probe.line("host vendor " + std::to_string(probe.ask(vst::audioMasterGetVendorString, 0, 0, text)) + " " + text);
  // Cleared so that a host that leaves the buffer alone is not logged with the vendor's name as
  // its product.
  std::memset(text, 0, sizeof text);
  probe.line("host product " + std::to_string(probe.ask(vst::audioMasterGetProductString, 0, 0, text)) + " " + text);
  probe.line("host vendorVersion " + std::to_string(probe.ask(vst::audioMasterGetVendorVersion)));
  probe.line("host wantMidi " + std::to_string(probe.ask(vst::audioMasterWantMidi, 0, 1)));
  probe.line("host getTime " + std::to_string(probe.ask(vst::audioMasterGetTime)));
  probe.line("host ioChanged " + std::to_string(probe.ask(vst::audioMasterIOChanged)));
  probe.line("host automate " + std::to_string(probe.ask(vst::audioMasterAutomate)));
  // The last name is one that no host should know, which shows whether the host says yes to
  // everything.
  for (const char* can : {"sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents", "noSuchThing"}) {
    probe.line(std::string("host canDo ") + can + " " +
               std::to_string(probe.ask(vst::audioMasterCanDo, 0, 0, const_cast<char*>(can))));
  }
}

vst::IntPtr getChunk(Probe& probe, bool program, void* ptr) {
  // Ends the life of the bytes handed out by an earlier call.
  probe.chunk.clear();
  const auto append = [&](const void* data, std::size_t size) {
    probe.chunk.insert(probe.chunk.end(), static_cast<const unsigned char*>(data),
                       static_cast<const unsigned char*>(data) + size);
  };
  // A program chunk is the tag and one ProgramState, 4 + 36 = 40 bytes; a bank is the tag, the
  // current index and three programs, 4 + 4 + 108 = 116.
  if (program) {
    append(kProgramTag, 4);
    append(&probe.programs[probe.current], sizeof(ProgramState));
  } else {
    append(kBankTag, 4);
    append(&probe.current, sizeof probe.current);
    append(probe.programs, sizeof probe.programs);
  }
  *static_cast<void**>(ptr) = probe.chunk.data();
  return static_cast<vst::IntPtr>(probe.chunk.size());
}

vst::IntPtr setChunk(Probe& probe, bool program, const unsigned char* data, vst::IntPtr size) {
  // Logged before the checks, so a chunk that is refused shows up as well.
  probe.line(std::string("setChunk ") + (program ? "program " : "bank ") + hex(data, static_cast<std::size_t>(size)));
  const std::size_t expected = 4 + (program ? sizeof(ProgramState) : sizeof(vst::Int32) + sizeof probe.programs);
  // The size is compared first, so the tag is read only from data long enough to hold it.
  if (static_cast<std::size_t>(size) != expected || std::memcmp(data, program ? kProgramTag : kBankTag, 4) != 0) {
    return 0;
  }
  if (program) {
    // Replaces the current program, whichever one the chunk was taken from.
    std::memcpy(&probe.programs[probe.current], data + 4, sizeof(ProgramState));
    return 1;
  }
  vst::Int32 current = 0;
  std::memcpy(&current, data + 4, sizeof current);
  // Checked before anything is stored, so a refused bank leaves the index and the programs
  // untouched.
  if (current < 0 || current >= kPrograms) return 0;
  probe.current = current;
  std::memcpy(probe.programs, data + 8, sizeof probe.programs);
  return 1;
}

// Appends, so several instances can share one file. With no variable set, or a file that does not
// open, the log is dropped silently.
void writeLog(const Probe& probe) {
  const char* path = std::getenv("LUMO_PROBE_LOG");
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fputs(probe.log.c_str(), file);
    std::fclose(file);
  }
}

vst::IntPtr dispatcher(vst::AEffect* effect, vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr,
                       float opt) {
  Probe& probe = *probeOf(effect);
  switch (opcode) {
    case vst::effOpen:
      probe.line("open");
      askHost(probe);
      return 0;
    case vst::effClose:
      // This last line() also flushes the tally of the final blocks, so it has to come before
      // writeLog(). The delete frees the AEffect too, as it is part of the Probe.
      probe.line("close");
      writeLog(probe);
      delete &probe;
      return 0;
    case vst::effSetSampleRate:
      probe.line("setSampleRate " + std::to_string(static_cast<int>(opt)));
      return 0;
    case vst::effSetBlockSize:
      probe.line("setBlockSize " + std::to_string(value));
      return 0;
    case vst::effMainsChanged:
      probe.line("mains " + std::to_string(value));
      // Switching on starts a new run: positions count from 0 again and the delay lines forget the
      // previous audio. Switching off is just logged.
      if (value != 0) {
        probe.frame = 0;
        for (std::vector<float>& line : probe.delayLines) std::fill(line.begin(), line.end(), 0.0f);
        probe.line("host sampleRate " + std::to_string(probe.ask(vst::audioMasterGetSampleRate)) + " blockSize " +
                   std::to_string(probe.ask(vst::audioMasterGetBlockSize)));
      }
      return 0;
    case vst::effStartProcess:
      probe.line("startProcess");
      return 0;
    case vst::effStopProcess:
      probe.line("stopProcess");
      return 0;
    case vst::effSetProgram:
      // An index out of range is ignored and leaves no line in the log.
      if (value < 0 || value >= kPrograms) return 0;
      probe.current = static_cast<vst::Int32>(value);
      probe.line("setProgram " + std::to_string(value));
      return 0;
    case vst::effGetProgram:
      return probe.current;
    case vst::effSetProgramName:
      std::snprintf(probe.programs[probe.current].name, kNameLength, "%s", static_cast<const char*>(ptr));
      return 0;
    case vst::effGetProgramName:
      copyText(ptr, probe.programs[probe.current].name);
      return 0;
    case vst::effGetProgramNameIndexed:
      if (index < 0 || index >= kPrograms) return 0;
      copyText(ptr, probe.programs[index].name);
      return 1;
    case vst::effGetParamName:
      copyText(ptr, index == 0 ? "Left Gain" : "Right Gain");
      return 0;
    case vst::effGetParamLabel:
      copyText(ptr, "x");
      return 0;
    case vst::effGetParamDisplay:
      if (index < 0 || index >= kParams) return 0;
      // Shows the gain rather than the stored value: 0.25 reads "0.500".
      std::snprintf(static_cast<char*>(ptr), vst::kMaxHostText, "%.3f",
                    2.0 * probe.programs[probe.current].values[index]);
      return 0;
    case vst::effGetChunk:
      return getChunk(probe, index == 1, ptr);
    case vst::effSetChunk:
      return setChunk(probe, index == 1, static_cast<const unsigned char*>(ptr), value);
    case vst::effProcessEvents: {
      const auto* events = static_cast<const vst::VstEvents*>(ptr);
      for (vst::Int32 i = 0; i < events->numEvents; ++i) {
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(events->events[i]);
        const auto* bytes = reinterpret_cast<const unsigned char*>(midi->midiData);
        // Logs the position in the whole run: an event of delta 10 that arrives after 512 frames
        // is "event at 522".
        probe.line("event at " + std::to_string(probe.frame + midi->deltaFrames) + " delta " +
                   std::to_string(midi->deltaFrames) + " type " + std::to_string(midi->type) + " size " +
                   std::to_string(midi->byteSize) + ": " + hex(bytes, 3));
        // An event that finds the queue full is still in the log but is never played.
        if (probe.pendingCount < kMaxEvents) {
          PendingEvent& pending = probe.pending[probe.pendingCount++];
          pending.delta = midi->deltaFrames;
          std::memcpy(pending.bytes, bytes, 3);
        }
      }
      return 1;
    }
    case vst::effGetTailSize:
      return PROBE_TAIL;
    case vst::effGetEffectName:
      copyText(ptr, "Probe");
      return 1;
    case vst::effGetVendorString:
      copyText(ptr, "Zorvex Tests");
      return 1;
    case vst::effCanDo:
      // In VST 2 a negative answer is a plain no, where 0 would mean "don't know".
      return std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ? 1 : -1;
    case vst::effGetVstVersion:
      return 2400;
    default:
      return 0;
  }
}

void setParameter(vst::AEffect* effect, vst::Int32 index, float value) {
  Probe& probe = *probeOf(effect);
  // Edits the current program itself, so the change outlives a switch to another program and goes
  // into chunks. Other indexes are ignored.
  if (index >= 0 && index < kParams) probe.programs[probe.current].values[index] = value;
}

float getParameter(vst::AEffect* effect, vst::Int32 index) {
  Probe& probe = *probeOf(effect);
  return index >= 0 && index < kParams ? probe.programs[probe.current].values[index] : 0.0f;
}

// The flag chooses between overwriting the outputs and adding to them; the rest is common to both
// calls.
template <bool replacing>
void run(vst::AEffect* effect, float** inputs, float** outputs, vst::Int32 frames) {
  Probe& probe = *probeOf(effect);
  // Tested once per block: with a limit of 3000 and blocks of 512, the crash comes at frame 3072,
  // the first block start at or past the limit.
  if (probe.crashAt >= 0 && probe.frame >= probe.crashAt) std::raise(SIGSEGV);
  const float* values = probe.programs[probe.current].values;
  const std::size_t latency = probe.delayLines[0].size();
  float delayed[2] = {};
  for (vst::Int32 i = 0; i < frames; ++i) {
    // Events are applied before the sample of their own frame is computed, and of two on the same
    // frame the later in the queue wins.
    for (int e = 0; e < probe.pendingCount; ++e) {
      const PendingEvent& event = probe.pending[e];
      if (event.delta != i) continue;
      // The mask drops the MIDI channel, so notes on any channel count. Velocity 127 gives a level
      // of 1.0, and velocity 0 gives 0, like a note-off.
      if ((event.bytes[0] & 0xF0) == 0x90) probe.level = static_cast<float>(event.bytes[2]) / 127.0f;
      if ((event.bytes[0] & 0xF0) == 0x80) probe.level = 0.0f;
    }
    // A frame's inputs are all read before its outputs are written, so the host may pass the same
    // buffers for both. `delayed` has two places, the most inputs a variant may have.
    for (int c = 0; c < effect->numInputs; ++c) {
      delayed[c] = inputs[c][i];
      // One swap takes out the oldest sample and stores the new one in its slot, which comes round
      // again `latency` frames later.
      if (latency > 0) std::swap(delayed[c], probe.delayLines[c][probe.delayAt]);
    }
    // Moves on once per frame, after the channels, so that both use the same slot.
    if (latency > 0) probe.delayAt = (probe.delayAt + 1) % latency;
    for (int o = 0; o < effect->numOutputs; ++o) {
      // With one input both outputs get it; with none the output is the note level alone.
      const float in = effect->numInputs > 0 ? delayed[o % effect->numInputs] : 0.0f;
      // A parameter of 0.5 passes the input unchanged. The level is added after the gain, so
      // parameters do not scale it.
      const float sample = in * 2.0f * values[o] + probe.level;
      outputs[o][i] = replacing ? sample : outputs[o][i] + sample;
    }
  }
  // Empties the queue even of events whose delta lay beyond this block; they are not carried over.
  probe.pendingCount = 0;
  probe.frame += frames;
  probe.blocks += 1;
  probe.blockFrames += frames;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback host) {
  if (const char* refused = std::getenv("LUMO_PROBE_REFUSE_RATE")) {
    // There is no effect yet, so the host is asked with a null one and must be able to answer
    // that.
    if (host(nullptr, vst::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f) == std::atoll(refused)) return nullptr;
  }
  auto* probe = new Probe();  // value-initialised: the chunk copies padding bytes too
  probe->host = host;
  if (const char* crashAt = std::getenv("LUMO_PROBE_CRASH_AT")) probe->crashAt = std::atoll(crashAt);
  probe->log = "host version " + std::to_string(host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f)) + "\n";
  vst::AEffect& effect = probe->effect;
  effect.magic = vst::kEffectMagic;
  effect.dispatcher = dispatcher;
  effect.setParameter = setParameter;
  effect.getParameter = getParameter;
  effect.numPrograms = kPrograms;
  effect.numParams = kParams;
  effect.numInputs = PROBE_INPUTS;
  effect.numOutputs = 2;
  // The flags must agree with what is set elsewhere: effFlagsCanReplacing goes with a
  // processReplacing that is not null.
  effect.flags = (PROBE_REPLACING ? vst::effFlagsCanReplacing : 0) | (PROBE_CHUNKS ? vst::effFlagsProgramChunks : 0) |
                 (PROBE_INPUTS == 0 ? vst::effFlagsIsSynth : 0);
  effect.ioRatio = 1.0f;
  if (const char* latency = std::getenv("LUMO_PROBE_LATENCY")) {
    effect.initialDelay = static_cast<vst::Int32>(std::atoll(latency));
    // New elements are zero, so the first `initialDelay` frames of the delayed input are silent.
    // Without the variable the lines stay empty and run() skips the delay.
    for (std::vector<float>& line : probe->delayLines) line.resize(static_cast<std::size_t>(effect.initialDelay));
  }
  // probeOf() depends on this, so it must be set before the host gets the effect.
  effect.object = probe;
  effect.uniqueID = vst::fourCharCode(PROBE_ID);
  effect.version = 7;
  // A plug-in that cannot replace offers only the accumulating call.
  effect.process = run<false>;
  effect.processReplacing = PROBE_REPLACING ? run<true> : nullptr;
  return &effect;
}
