/*
 * Converts presets between their file forms and PresetFile, and moves PresetFile into and out of a
 * session. Two independent choices give four forms: one program or a bank, and an opaque state
 * chunk or plain parameter values. Loading reads, decodes and checks before it touches the
 * plug-in; saving collects the state, encodes it and writes the file last. The order of the Reader
 * and Writer calls is the file layout, so encodePreset and decodePreset must change together.
 */
#include "tools/render/preset_file.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/render/audio_file.h"
#include "tools/render/render_error.h"

namespace lumo::render {
namespace {

constexpr vst::Int32 kChunkMagic = vst::fourCharCode("CcnK");
constexpr vst::Int32 kProgramChunk = vst::fourCharCode("FPCh");
constexpr vst::Int32 kProgramValues = vst::fourCharCode("FxCk");
constexpr vst::Int32 kBankChunk = vst::fourCharCode("FBCh");
constexpr vst::Int32 kBankValues = vst::fourCharCode("FxBk");
constexpr std::size_t kNameField = 28;
// The field is 128 bytes in both versions; in version 2 the first 4 hold the current program and
// 124 are left over.
constexpr std::size_t kBankFuture = 128;  // version 2 takes currentProgram from its start
constexpr vst::Int32 kProgramVersion = 1;
constexpr vst::Int32 kBankVersion = 2;

class Writer {
 public:
  // Most significant byte first, whatever the machine's own order: 1 is written as 00 00 00 01.
  void int32(vst::Int32 value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(bits >> shift));
  }
  // The bit pattern is kept and written like an integer: 1.0f becomes 3F 80 00 00.
  void float32(float value) { int32(std::bit_cast<vst::Int32>(value)); }
  // Writes exactly width bytes, of which at least the last is zero: a name of 40 characters in a
  // field of 28 is cut to 27. The width must be at least 1, or width - 1 wraps round.
  void text(const std::string& value, std::size_t width) {
    const std::size_t used = std::min(value.size(), width - 1);
    bytes.insert(bytes.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(used));
    bytes.insert(bytes.end(), width - used, 0);
  }
  void zeros(std::size_t count) { bytes.insert(bytes.end(), count, 0); }
  void raw(const std::vector<unsigned char>& data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
  // The byteSize field at `at`: everything after it.
  void patchSize(std::size_t at) {
    // The 4 bytes of the size field itself do not count: with the field at offset 4 and 60 bytes
    // written in total, the size is 52.
    const auto size = static_cast<std::uint32_t>(bytes.size() - at - 4);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(size >> (24 - 8 * i));
  }
  std::size_t size() const { return bytes.size(); }

  std::vector<unsigned char> bytes;
};

// Reads forward through bytes it does not own, so they must outlive it. Each read checks the
// remaining length first and throws instead of running past the end.
class Reader {
 public:
  explicit Reader(std::span<const unsigned char> bytes) : bytes(bytes) {}
  vst::Int32 int32() {
    need(4);
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | bytes[at++];
    return static_cast<vst::Int32>(value);
  }
  float float32() { return std::bit_cast<float>(int32()); }
  std::string text(std::size_t width) {
    need(width);
    const auto* start = reinterpret_cast<const char*>(bytes.data() + at);
    at += width;
    // A field without a zero byte yields all its characters. The position moves on by the full
    // width however short the text is.
    return std::string(start, strnlen(start, width));
  }
  // A size field followed by that many bytes.
  std::vector<unsigned char> sizedBytes() {
    const vst::Int32 count = int32();
    // Must come before the cast to size_t, which would turn a negative count into a huge one.
    if (count < 0) failRuntime("negative chunk size " + std::to_string(count));
    need(static_cast<std::size_t>(count));
    const auto* start = bytes.data() + at;
    at += static_cast<std::size_t>(count);
    return std::vector<unsigned char>(start, start + count);
  }
  void skip(std::size_t count) {
    need(count);
    at += count;
  }
  std::size_t left() const { return bytes.size() - at; }

 private:
  void need(std::size_t count) const {
    // The position never passes the end, so the subtraction cannot wrap, whereas adding a huge
    // count to the position could.
    if (bytes.size() - at < count) failRuntime("truncated file");
  }
  std::span<const unsigned char> bytes;
  std::size_t at = 0;
};

// Writes one complete record with its own magic and size, usable as a whole file or as one program
// inside a bank. The size is written as 0 and patched once the values are out.
void writeProgramValues(Writer& out, const PresetFile& preset, const ProgramValues& program) {
  out.int32(kChunkMagic);
  const std::size_t sizeAt = out.size();
  out.int32(0);
  out.int32(kProgramValues);
  out.int32(kProgramVersion);
  out.int32(preset.fxId);
  out.int32(preset.fxVersion);
  out.int32(static_cast<vst::Int32>(program.values.size()));
  out.text(program.name, kNameField);
  for (float value : program.values) out.float32(value);
  out.patchSize(sizeAt);
}

struct Header {
  vst::Int32 kind;
  vst::Int32 version;
  vst::Int32 fxId;
  vst::Int32 fxVersion;
  vst::Int32 count;
};

// The common start of every form; `in` is left on the field after the count, inside the byteSize the file claims.
Header readHeader(Reader& in) {
  if (in.int32() != kChunkMagic) failRuntime("not a preset file (no 'CcnK' at its start)");
  const vst::Int32 byteSize = in.int32();
  // A size smaller than what is left is accepted, as it must be for a record inside a bank, which
  // has other records behind it.
  if (byteSize < 0 || static_cast<std::size_t>(byteSize) > in.left()) failRuntime("truncated file");
  // Initialisers in braces are evaluated from left to right, so these reads follow the file's
  // order. As arguments in a plain function call they would have no fixed order.
  Header header{in.int32(), in.int32(), in.int32(), in.int32(), in.int32()};
  if (header.count < 0) failRuntime("negative count " + std::to_string(header.count));
  return header;
}

ProgramValues readProgramValues(Reader& in, vst::Int32 count) {
  // The name precedes the values in the file, so it has to be read here, before the loop.
  ProgramValues program{in.text(kNameField), {}};
  // Checked before the loop so that a false count fails at once. Dividing the bytes left by 4
  // avoids a multiplication that might overflow.
  if (static_cast<std::size_t>(count) > in.left() / 4) failRuntime("truncated file");
  for (vst::Int32 i = 0; i < count; ++i) program.values.push_back(in.float32());
  return program;
}

std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) failRuntime(path + ": " + std::strerror(errno));
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) failRuntime(path + ": read error");
  return bytes;
}

void checkValueCount(const std::string& path, std::size_t count, vst::Int32 numParams) {
  if (count != static_cast<std::size_t>(numParams)) {
    failRuntime(path + ": " + std::to_string(count) + " parameter values, the plug-in has " +
                std::to_string(numParams));
  }
}

// Works on the session's current program, so a caller loading a bank has to select each program
// first.
void applyValues(EffectSession& session, const ProgramValues& program) {
  session.setProgramName(program.name);
  for (std::size_t i = 0; i < program.values.size(); ++i) {
    session.setParameter(static_cast<vst::Int32>(i), program.values[i]);
  }
}

// Reads the current program only; savePreset selects each program in turn when it saves a bank.
ProgramValues currentValues(EffectSession& session) {
  ProgramValues program{session.programName(session.currentProgram()), {}};
  for (vst::Int32 i = 0; i < session.effect().numParams; ++i) program.values.push_back(session.parameter(i));
  return program;
}

}  // namespace

// Gives the four characters in quotes, or the whole code in hexadecimal as soon as one byte is not
// printable: 1 gives 0x00000001.
std::string fourCharText(vst::Int32 code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    // std::isprint needs a value in the range of unsigned char; a negative char would be undefined
    // behaviour.
    const auto c = static_cast<unsigned char>(static_cast<std::uint32_t>(code) >> shift);
    if (!std::isprint(c)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
      return hex;
    }
    text += static_cast<char>(c);
  }
  return "'" + text + "'";
}

std::vector<unsigned char> encodePreset(const PresetFile& preset) {
  Writer out;
  // A single program stored as values is the same record that a bank repeats, so it needs no outer
  // header. The at() throws if the preset holds no program.
  if (preset.scope == PresetScope::Program && !preset.opaque) {
    writeProgramValues(out, preset, preset.programs.at(0));
    return out.bytes;
  }
  out.int32(kChunkMagic);
  const std::size_t sizeAt = out.size();
  out.int32(0);
  const bool program = preset.scope == PresetScope::Program;
  // A program that gets this far is opaque, since the values form has already returned.
  out.int32(program ? kProgramChunk : preset.opaque ? kBankChunk : kBankValues);
  out.int32(program ? kProgramVersion : kBankVersion);
  out.int32(preset.fxId);
  out.int32(preset.fxVersion);
  // A bank of values must announce as many programs as records follow, so the number comes from
  // the vector. For a chunk there is nothing to count and the stored count is used.
  out.int32(preset.opaque ? preset.count : static_cast<vst::Int32>(preset.programs.size()));
  if (program) {
    out.text(preset.programName, kNameField);
  } else {
    out.int32(preset.currentProgram);
    out.zeros(kBankFuture - 4);
  }
  if (preset.opaque) {
    out.int32(static_cast<vst::Int32>(preset.chunk.size()));
    out.raw(preset.chunk);
  } else {
    for (const ProgramValues& values : preset.programs) writeProgramValues(out, preset, values);
  }
  // Has to come last, because the size covers everything written after its field, nested records
  // and chunk included.
  out.patchSize(sizeAt);
  return out.bytes;
}

PresetFile decodePreset(std::span<const unsigned char> bytes) {
  Reader in(bytes);
  const Header header = readHeader(in);
  PresetFile preset;
  preset.fxId = header.fxId;
  preset.fxVersion = header.fxVersion;
  preset.count = header.count;
  switch (header.kind) {
    // This case sets neither scope nor opaque and relies on the defaults of PresetFile.
    case kProgramChunk:
      preset.programName = in.text(kNameField);
      preset.chunk = in.sizedBytes();
      break;
    case kProgramValues:
      preset.opaque = false;
      preset.programs.push_back(readProgramValues(in, header.count));
      preset.programName = preset.programs[0].name;
      break;
    case kBankChunk:
    case kBankValues:
      preset.scope = PresetScope::Bank;
      if (header.version >= 2) {
        preset.currentProgram = in.int32();
        in.skip(kBankFuture - 4);
      } else {
        // Version 1 stores no current program, so the whole field is skipped and currentProgram
        // keeps its default.
        in.skip(kBankFuture);
      }
      if (header.kind == kBankChunk) {
        preset.chunk = in.sizedBytes();
        break;
      }
      preset.opaque = false;
      for (vst::Int32 i = 0; i < header.count; ++i) {
        // Every program in the bank brings its own header, and its own count says how many values
        // to read. The bank's count is the number of programs.
        const Header record = readHeader(in);
        if (record.kind != kProgramValues) failRuntime("program " + std::to_string(i) + " of the bank is not 'FxCk'");
        preset.programs.push_back(readProgramValues(in, record.count));
      }
      break;
    default:
      failRuntime("unknown preset kind " + fourCharText(header.kind));
  }
  return preset;
}

PresetScope presetScopeFor(const std::string& path) {
  // The extension includes its dot. Only all lower or all upper case matches, so "a.Fxp" is
  // refused.
  const std::string extension = std::filesystem::path(path).extension().string();
  if (extension == ".fxp" || extension == ".FXP") return PresetScope::Program;
  if (extension == ".fxb" || extension == ".FXB") return PresetScope::Bank;
  failUsage(path + ": preset files end in .fxp (one program) or .fxb (bank)");
}

void loadPreset(EffectSession& session, const std::string& path) {
  const std::vector<unsigned char> bytes = readFile(path);
  PresetFile preset;
  try {
    preset = decodePreset(bytes);
  } catch (const RenderError& error) {
    // decodePreset knows only bytes, so the path is added to its message here.
    failRuntime(path + ": " + error.what());
  }
  const vst::AEffect& effect = session.effect();
  if (preset.fxId != effect.uniqueID) {
    failRuntime(path + ": preset of plug-in " + fourCharText(preset.fxId) + ", this one is " +
                fourCharText(effect.uniqueID));
  }
  const bool program = preset.scope == PresetScope::Program;
  if (preset.opaque) {
    if (!session.hasChunks()) failRuntime(path + ": holds a state chunk, but the plug-in takes no chunks");
    try {
      // The chunk carries the complete state, so neither names nor parameters are set afterwards.
      session.setChunk(preset.chunk, program);
    } catch (const RenderError& error) {
      failRuntime(path + ": " + error.what());
    }
    return;
  }
  // A bank with fewer programs than the plug-in is accepted; the plug-in's remaining programs are
  // not written.
  if (!program && preset.programs.size() > static_cast<std::size_t>(effect.numPrograms)) {
    failRuntime(path + ": " + std::to_string(preset.programs.size()) + " programs, the plug-in has " +
                std::to_string(effect.numPrograms));
  }
  // All programs are checked before the first is applied, so a wrong count in a later one does not
  // leave the bank half loaded.
  for (const ProgramValues& values : preset.programs) checkValueCount(path, values.values.size(), effect.numParams);
  if (program) {
    applyValues(session, preset.programs[0]);
    return;
  }
  for (std::size_t i = 0; i < preset.programs.size(); ++i) {
    // Must precede applyValues, which would otherwise write every program's values into the same
    // one.
    session.setProgram(static_cast<vst::Int32>(i));
    applyValues(session, preset.programs[i]);
  }
  const bool known =
      preset.currentProgram >= 0 && preset.currentProgram < static_cast<vst::Int32>(preset.programs.size());
  // The loop has left the last program selected. A stored number outside the bank, such as 3 with
  // three programs, selects program 0 instead.
  session.setProgram(known ? preset.currentProgram : 0);
}

void savePreset(EffectSession& session, const std::string& path) {
  const vst::AEffect& effect = session.effect();
  PresetFile preset;
  // Decided first, so a path with a wrong extension fails before the plug-in is asked for
  // anything.
  preset.scope = presetScopeFor(path);
  preset.opaque = session.hasChunks();
  preset.fxId = effect.uniqueID;
  preset.fxVersion = effect.version;
  const vst::Int32 current = session.currentProgram();
  const bool program = preset.scope == PresetScope::Program;
  if (program) {
    // The count means parameters for a single program but programs for a bank.
    preset.count = effect.numParams;
    preset.programName = session.programName(current);
  } else {
    preset.count = effect.numPrograms;
    preset.currentProgram = current;
  }
  if (preset.opaque) {
    preset.chunk = session.chunk(program);
  } else if (program) {
    preset.programs.push_back(currentValues(session));
  } else {
    for (vst::Int32 i = 0; i < effect.numPrograms; ++i) {
      session.setProgram(i);
      preset.programs.push_back(currentValues(session));
    }
    // Reading the bank has moved the plug-in through all its programs, so the one selected before
    // is restored.
    session.setProgram(current);
  }
  // Runs after everything is collected and encoded, so a plug-in that gives no chunk throws before
  // the file is touched.
  writeFileAtomically(path, encodePreset(preset));
}

}  // namespace lumo::render
