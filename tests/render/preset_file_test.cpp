// .fxp and .fxb files written and read by lumo-render, with the probe plug-ins' plain-copy state chunks.
#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>

#include "tests/render/render_test_support.h"

namespace lumo::render::test {
namespace {

const std::string kProbe = LUMO_PROBE_EFFECT;   // state chunks, id 'PrbE', version 7
const std::string kLegacy = LUMO_PROBE_LEGACY;  // parameters only, id 'PrbL'

using PresetFileTest = RenderTest;

// Offset plus size must lie within the bytes, as nothing here checks it; the round-trip tests
// assert the file's size before they read any field.
std::string text(const std::vector<unsigned char>& bytes, std::size_t offset, std::size_t size) {
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// A zero-padded text field of `size` bytes holds exactly `expected`.
void expectName(const std::vector<unsigned char>& bytes, std::size_t offset, std::size_t size,
                const std::string& expected) {
  // For "Quiet Right" in a 28-byte field, the first 11 bytes must match and the other 17 must be
  // zero, so leftovers behind the name fail too.
  std::string field = text(bytes, offset, size);
  EXPECT_EQ(field.substr(0, expected.size()), expected);
  EXPECT_EQ(field.substr(expected.size()), std::string(size - expected.size(), '\0'));
}

// The four bytes are the float's bit pattern, not a number to convert: 3F 00 00 00 reads as 0.5.
float bigEndianFloat(const std::vector<unsigned char>& bytes, std::size_t offset) {
  return std::bit_cast<float>(bigEndian32(bytes, offset));
}

// The probe's chunk: tag, then raw program records (name[25], two floats).
float chunkValue(const std::vector<unsigned char>& chunk, std::size_t recordOffset, int index) {
  float value = 0.0f;
  // 28 is the 25-byte name plus 3 padding bytes that align the floats. The values are in the
  // machine's own byte order, unlike the big-endian fields of the file around them, because the
  // probe copies its structs as they lie in memory.
  std::memcpy(&value, chunk.data() + recordOffset + 28 + 4 * index, sizeof value);
  return value;
}

// The bytes the probe was handed by effSetChunk, from its log.
std::vector<unsigned char> chunkSetInto(const std::string& log, const std::string& kind) {
  const std::string marker = "setChunk " + kind + " ";
  // Finds the first such line in the log, so a test that loads more than one chunk of a kind would
  // still get the earliest. Without a match the result is empty, which differs from a real chunk.
  const std::size_t at = log.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t start = at + marker.size();
  return fromHex(log.substr(start, log.find('\n', start) - start));
}

TEST_F(PresetFileTest, ProgramChunkFileRoundTrips) {
  ASSERT_EQ(render({"-p", kProbe, "--program", "2", "--param", "0=0.3", "--save", path("a.fxp")}).exitCode, 0);
  const std::vector<unsigned char> file = readBytes(path("a.fxp"));
  // A 60-byte header, the 4-byte tag and one 36-byte program record make 100 bytes.
  ASSERT_EQ(file.size(), 60u + 4 + 36);
  EXPECT_EQ(text(file, 0, 4), "CcnK");
  // The size field leaves out itself and the four bytes before it, so a file of 100 bytes says 92.
  EXPECT_EQ(bigEndian32(file, 4), static_cast<std::int32_t>(file.size() - 8));
  EXPECT_EQ(text(file, 8, 4), "FPCh");
  EXPECT_EQ(bigEndian32(file, 12), 1);
  EXPECT_EQ(text(file, 16, 4), "PrbE");
  EXPECT_EQ(bigEndian32(file, 20), 7);
  // In a program file this field counts parameters; in the bank files below, the same offset
  // counts programs.
  EXPECT_EQ(bigEndian32(file, 24), 2);
  expectName(file, 28, 28, "Quiet Right");
  EXPECT_EQ(bigEndian32(file, 56), 40);
  const std::vector<unsigned char> chunk(file.begin() + 60, file.end());
  EXPECT_EQ(text(chunk, 0, 4), "PRB1");
  // Value 0 comes from --param and value 1 from the probe's own "Quiet Right" program, so the
  // chunk must hold the edited state and not the program's initial one.
  EXPECT_EQ(chunkValue(chunk, 4, 0), 0.3f);
  EXPECT_EQ(chunkValue(chunk, 4, 1), 0.125f);

  // Loading hands the plug-in the very bytes it gave; saving again writes the same file.
  const ToolRun again = render({"-p", kProbe, "--load", path("a.fxp"), "--save", path("b.fxp")});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(chunkSetInto(probeLog(), "program"), chunk);
  // The first run saved from program 2 and this one from program 0, yet the files match, because a
  // program file does not say which slot it came from.
  EXPECT_EQ(readBytes(path("b.fxp")), file);

  // The program chunk replaced the current program (0) with the saved one.
  const Audio in = testSignal(2, 500);
  writeAudio(path("in.wav"), in);
  ASSERT_EQ(render({"-p", kProbe, "--load", path("a.fxp"), "--tail", "0", path("in.wav"), path("out.wav")}).exitCode,
            0);
  const Audio out = readAudio(path("out.wav"));
  ASSERT_EQ(out.frames(), in.frames());
  for (std::size_t i = 0; i < in.frames(); ++i) {
    // The gain is twice the value: 0.3 gives 0.6, which no float holds exactly, while 0.125 gives
    // 0.25, a power of two, so the right channel is compared exactly.
    ASSERT_NEAR(out.at(i, 0), in.at(i, 0) * 0.6f, 1e-6f);
    ASSERT_EQ(out.at(i, 1), in.at(i, 1) * 0.25f);
  }
}

TEST_F(PresetFileTest, BankChunkFileRoundTrips) {
  ASSERT_EQ(render({"-p", kProbe, "--program", "1", "--param", "1=0.75", "--save", path("a.fxb")}).exitCode, 0);
  const std::vector<unsigned char> file = readBytes(path("a.fxb"));
  // A 160-byte header, then tag and current program (4 bytes each) and three records of 36 bytes:
  // 276 in all.
  ASSERT_EQ(file.size(), 160u + 8 + 3 * 36);
  EXPECT_EQ(text(file, 0, 4), "CcnK");
  EXPECT_EQ(bigEndian32(file, 4), static_cast<std::int32_t>(file.size() - 8));
  EXPECT_EQ(text(file, 8, 4), "FBCh");
  EXPECT_EQ(bigEndian32(file, 12), 2);
  EXPECT_EQ(text(file, 16, 4), "PrbE");
  EXPECT_EQ(bigEndian32(file, 20), 7);
  EXPECT_EQ(bigEndian32(file, 24), 3);
  // The current program, set by --program 1. The chunk carries the same index after its tag.
  EXPECT_EQ(bigEndian32(file, 28), 1);
  EXPECT_EQ(text(file, 32, 124), std::string(124, '\0'));
  // The chunk's size stands in the header's last four bytes: 276 - 160 = 116.
  EXPECT_EQ(bigEndian32(file, 156), static_cast<std::int32_t>(file.size() - 160));
  const std::vector<unsigned char> chunk(file.begin() + 160, file.end());
  EXPECT_EQ(text(chunk, 0, 4), "PRBB");
  // Skips the tag, the current index and the record of program 0 to reach program 1, the one that
  // --param changed.
  EXPECT_EQ(chunkValue(chunk, 8 + 36, 1), 0.75f);

  const ToolRun again = render({"-p", kProbe, "--load", path("a.fxb"), "--save", path("b.fxb"), "--list"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(chunkSetInto(probeLog(), "bank"), chunk);
  EXPECT_EQ(readBytes(path("b.fxb")), file);
  // A fresh probe starts on program 0, so "current 1" can come only from the loaded bank.
  EXPECT_NE(again.out.find("current 1"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("Right Gain               0.750000  1.500 x"), std::string::npos) << again.out;
}

TEST_F(PresetFileTest, ParameterFormsAreWrittenAndLoadedAsValues) {
  ASSERT_EQ(render({"-p", kLegacy, "--program", "2", "--param", "1=0.2", "--save", path("a.fxp")}).exitCode, 0);
  const std::vector<unsigned char> program = readBytes(path("a.fxp"));
  // Without chunks the floats follow the 56-byte header directly. Two of them make 64 bytes, and
  // the size field then says 64 - 8 = 56.
  ASSERT_EQ(program.size(), 56u + 2 * 4);
  EXPECT_EQ(text(program, 0, 4), "CcnK");
  EXPECT_EQ(bigEndian32(program, 4), 56);
  EXPECT_EQ(text(program, 8, 4), "FxCk");
  EXPECT_EQ(text(program, 16, 4), "PrbL");
  EXPECT_EQ(bigEndian32(program, 24), 2);
  expectName(program, 28, 28, "Quiet Right");
  EXPECT_EQ(bigEndianFloat(program, 56), 0.5f);
  EXPECT_EQ(bigEndianFloat(program, 60), 0.2f);

  ASSERT_EQ(render({"-p", kLegacy, "--program", "1", "--param", "0=0.9", "--save", path("a.fxb")}).exitCode, 0);
  const std::vector<unsigned char> bank = readBytes(path("a.fxb"));
  // Each program is stored as a complete 64-byte program file, with its own 'CcnK' header, behind
  // a 156-byte bank header: 348 bytes.
  ASSERT_EQ(bank.size(), 156u + 3 * 64);
  EXPECT_EQ(text(bank, 8, 4), "FxBk");
  EXPECT_EQ(bigEndian32(bank, 24), 3);
  EXPECT_EQ(bigEndian32(bank, 28), 1);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("program " + std::to_string(i));
    const std::size_t record = 156 + 64 * static_cast<std::size_t>(i);
    EXPECT_EQ(text(bank, record, 4), "CcnK");
    EXPECT_EQ(text(bank, record + 8, 4), "FxCk");
    EXPECT_EQ(bigEndian32(bank, record + 24), 2);
  }
  expectName(bank, 156 + 64 + 28, 28, "Half");
  // Record 1 starts at 156 + 64 = 220 and its first value 56 bytes later, at 276.
  EXPECT_EQ(bigEndianFloat(bank, 156 + 64 + 56), 0.9f);

  // Loaded into fresh instances: the program file renames and sets the current program, the bank sets every one.
  const ToolRun loadedProgram = render({"-p", kLegacy, "--load", path("a.fxp"), "--list"});
  ASSERT_EQ(loadedProgram.exitCode, 0) << loadedProgram.err;
  // The name lands in slot 0, where a fresh instance stands, and replaces "Unity" there.
  EXPECT_NE(loadedProgram.out.find("    0  Quiet Right\n"), std::string::npos) << loadedProgram.out;
  EXPECT_NE(loadedProgram.out.find("Right Gain               0.200000"), std::string::npos) << loadedProgram.out;
  const ToolRun loadedBank = render({"-p", kLegacy, "--load", path("a.fxb"), "--list"});
  ASSERT_EQ(loadedBank.exitCode, 0) << loadedBank.err;
  EXPECT_NE(loadedBank.out.find("current 1"), std::string::npos) << loadedBank.out;
  EXPECT_NE(loadedBank.out.find("Left Gain                0.900000"), std::string::npos) << loadedBank.out;
}

TEST_F(PresetFileTest, PresetsThatDoNotFitAreRefused) {
  ASSERT_EQ(render({"-p", kProbe, "--save", path("probe.fxp")}).exitCode, 0);
  const std::vector<unsigned char> good = readBytes(path("probe.fxp"));
  // Each variant starts from a new copy of the good file, so it differs in one respect. The stream
  // is a temporary that closes at the end of its statement, which puts the bytes on disk before
  // the path is used.
  const auto variant = [&](const std::string& name, auto change) {
    std::vector<unsigned char> bytes = good;
    change(bytes);
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path(name);
  };
  // With the id changed to the legacy probe's, the file gets past the id check and must be refused
  // for its chunk.
  const std::string relabelled = variant("legacy.fxp", [](auto& bytes) { std::memcpy(bytes.data() + 16, "PrbL", 4); });
  const std::string truncated = variant("short.fxp", [](auto& bytes) { bytes.resize(bytes.size() - 1); });
  const std::string notPreset = variant("junk.fxp", [](auto& bytes) { std::memcpy(bytes.data(), "RIFF", 4); });
  // Offset 60 is the chunk's own tag. The file around it stays well formed, so the refusal comes
  // from the probe's setChunk.
  const std::string badChunk = variant("bad.fxp", [](auto& bytes) { std::memcpy(bytes.data() + 60, "XXXX", 4); });
  // This is the top byte of the big-endian chunk size: 40 becomes 0x7F000028, about 2 GB, which
  // must be reported as truncation.
  const std::string oversized = variant("huge.fxp", [](auto& bytes) { bytes[56] = 0x7F; });
  struct Case {
    std::string plugin;
    std::string file;
    std::string message;
  };
  const Case cases[] = {
      {kLegacy, path("probe.fxp"), "preset of plug-in 'PrbE', this one is 'PrbL'"},
      {kLegacy, relabelled, "holds a state chunk, but the plug-in takes no chunks"},
      {kProbe, truncated, "short.fxp: truncated file"},
      {kProbe, notPreset, "junk.fxp: not a preset file (no 'CcnK' at its start)"},
      {kProbe, badChunk, "bad.fxp: the plug-in refused the program chunk"},
      {kProbe, oversized, "huge.fxp: truncated file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ToolRun run = render({"-p", c.plugin, "--load", c.file, "--save", path("out.fxp")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.starts_with("lumo-render: ") && run.err.ends_with(c.message + "\n")) << run.err;
    // One newline, at the end, means the whole error is a single line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // The failed load must also stop the --save that follows it.
    EXPECT_FALSE(std::filesystem::exists(path("out.fxp")));
  }
  // A bad file name for --save is a usage error with exit code 2, while presets that do not fit
  // give 1.
  const ToolRun wrongName = render({"-p", kProbe, "--save", path("state.bin")});
  EXPECT_EQ(wrongName.exitCode, 2);
  EXPECT_NE(wrongName.err.find(".fxp (one program) or .fxb (bank)"), std::string::npos) << wrongName.err;
}

}  // namespace
}  // namespace lumo::render::test
