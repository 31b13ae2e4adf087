// lumo-render over several files: outputs named after the inputs, several at a time, each the same as its render
// alone; failures named while the other files go on; usage errors before any work; no file left behind.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <thread>

#include "tests/render/render_test_support.h"
#include "tests/support/plugin_under_test.h"

namespace lumo::render::test {
namespace {

// Checks lumo-render from outside, by its exit status, its two output streams and the files it
// leaves. Each test drives the tool through render() or startRender(), and those that need audio
// first write it under path(). What a batch should have written is not stored: the same input is
// rendered again alone and the two files are compared byte for byte. The probe plug-in provokes
// refusals and crashes through variables put in `environment`, while the real plug-in serves where
// shared state could show.
const std::string kProbe = LUMO_PROBE_EFFECT;
const std::string kLumo = lumo::test::PluginUnderTest::path();

using BatchTest = RenderTest;

// Takes the first list by value, so a caller's list stays as it was and can be extended again for
// the next run.
std::vector<std::string> concat(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Three rounds render the same inputs with different job counts, and each output must match a
// render of its input alone. The files differ so much that a length, rate or channel count carried
// over from a neighbour would change the bytes.
TEST_F(BatchTest, EveryFileComesOutAsItDoesAlone) {
  // Files of other lengths, channel counts and rates; a folder as input; the real plug-in, with a setting, a MIDI
  // event and dithered 16-bit output, so that any state shared between instances or renders shows.
  std::filesystem::create_directory(path("in"));
  writeAudio(path("in/a.wav"), testSignal(2, 9000, 44100));
  writeAudio(path("in/b.wav"), testSignal(1, 4000, 22050));
  writeAudio(path("c.aiff"), testSignal(2, 6000, 48000));
  const std::vector<std::string> common = {"-p",     kLumo,           "--program", "6",    "--param", "0=0.7",
                                           "--midi", "100:on:60:100", "--tail",    "0.05", "--bits",  "16"};
  // Position i means the same file in `outputs` here and in `inputs` below, so the two must keep
  // the same order.
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> outputs;  // in the order a.*, b.*, c.*
  };
  // The first round changes the type of each output; the other two give no type, so a .wav stays
  // .wav and the .aiff stays .aiff.
  const Case cases[] = {
      {{"--type", "flac", "-j", "3"}, {"a.flac", "b.flac", "c.flac"}},
      {{"-j", "1"}, {"a.wav", "b.wav", "c.aiff"}},
      {{}, {"a.wav", "b.wav", "c.aiff"}},  // as many jobs as processors
  };
  for (const Case& c : cases) {
    // Reads the job count from the end of `options`, so -j and its number have to stay last there.
    SCOPED_TRACE(c.outputs[0] + (c.options.empty() ? "" : " " + c.options.back() + " jobs"));
    // Without this the second round would find the .flac files of the first in its listing.
    std::filesystem::remove_all(path("out"));
    const ToolRun batch =
        render(concat(concat(common, c.options), {path("in"), path("c.aiff"), "--out-dir", path("out")}));
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    // The whole listing is compared, so a leftover temporary file fails as surely as a missing
    // output.
    EXPECT_EQ(entriesOf(path("out")), (std::vector<std::string>{c.outputs[0], c.outputs[1], c.outputs[2]}));
    const std::vector<std::string> summaries = lines(batch.out);
    ASSERT_EQ(summaries.size(), 3u) << batch.out;
    const std::string inputs[] = {path("in/a.wav"), path("in/b.wav"), path("c.aiff")};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(c.outputs[i]);
      const std::string alone = path("alone-" + c.outputs[i]);
      // The type comes from the name here, as "alone-a.flac" has no --type beside it. These files
      // lie outside "in", so the next round does not take them as inputs.
      const ToolRun run = render(concat(common, {inputs[i], alone}));
      ASSERT_EQ(run.exitCode, 0) << run.err;
      // Equal bytes cover headers and dither as well as audio, which works because the dither
      // noise is the same in each run.
      EXPECT_EQ(readBytes(path("out/" + c.outputs[i])), readBytes(alone));
      // Each summary is the one of the render alone, after the input's name, but for the speed.
      const std::string summary = lines(run.out).at(0);
      // Cuts the summary at its last ", ", which drops the speed, a figure that differs between
      // runs. What is left must follow the input's path and a colon.
      const std::string expected = inputs[i] + ": " + summary.substr(0, summary.rfind(", "));
      // Searches the lines rather than indexing them, so the order in which parallel jobs report
      // does not matter. A count of exactly one rules out a repeated summary too.
      EXPECT_EQ(std::count_if(summaries.begin(), summaries.end(),
                              [&](const std::string& line) { return line.starts_with(expected); }),
                1)
          << expected << "\n"
          << batch.out;
    }
  }
}

// Mixes two good files with four that fail at different stages: on opening, on decoding, on
// creating the effect and in the middle of rendering.
TEST_F(BatchTest, FailuresAreNamedAndTheOtherFilesWritten) {
  writeAudio(path("good1.wav"), testSignal(2, 3000));
  writeAudio(path("good2.wav"), testSignal(1, 5000));
  writeAudio(path("refused.wav"), testSignal(2, 3000, 22050));
  Audio withNaN = testSignal(2, 20000);
  // Samples are interleaved, so index 30001 is the right channel of frame 15000 of 20000: the
  // failure comes well after the render has begun.
  withNaN.samples[30001] = std::numeric_limits<float>::quiet_NaN();
  writeAudio(path("nan.wav"), withNaN);
  std::ofstream(path("text.wav")) << "this is not audio\n";
  // Matches the rate given to refused.wav alone, so the other files still get their effect.
  environment.push_back("LUMO_PROBE_REFUSE_RATE=22050");

  // One good file stands first and the other last, so the batch has to carry on past the four
  // failures to write both.
  const std::vector<std::string> inputs = {"good1.wav", "text.wav",    "missing.wav",
                                           "nan.wav",   "refused.wav", "good2.wav"};
  std::vector<std::string> args = {"-p", kProbe, "--type", "flac", "-j", "2", "--out-dir", path("out")};
  for (const std::string& input : inputs) args.push_back(path(input));
  const ToolRun batch = render(args);
  EXPECT_EQ(batch.exitCode, 3);
  EXPECT_EQ(lines(batch.out).size(), 2u) << batch.out;
  const std::pair<std::string, std::string> failures[] = {
      {"text.wav", "not a readable audio file"},
      {"missing.wav", "No such file or directory"},
      {"nan.wav", "cannot write " + path("out/nan.flac") + ": the plug-in's output holds NaN samples"},
      {"refused.wav", "refused to create an effect"},
  };
  const std::vector<std::string> reported = lines(batch.err);
  // One line per failed file and nothing else; the loop below then ties each line to its input.
  EXPECT_EQ(reported.size(), std::size(failures)) << batch.err;
  for (const auto& [input, message] : failures) {
    const std::string start = "lumo-render: " + path(input) + ": ";
    EXPECT_EQ(std::count_if(reported.begin(), reported.end(),
                            [&](const std::string& line) {
                              return line.starts_with(start) && line.find(message) != std::string::npos;
                            }),
              1)
        << input << ": " << message << " missing from\n"
        << batch.err;
  }
  // Not a temporary file left of the failed ones.
  EXPECT_EQ(entriesOf(path("out")), (std::vector<std::string>{"good1.flac", "good2.flac"}));
  // Both references go to the same alone.flac, each compared before the next overwrites it.
  for (const char* good : {"good1", "good2"}) {
    ASSERT_EQ(render({"-p", kProbe, path(good + std::string(".wav")), path("alone.flac")}).exitCode, 0);
    EXPECT_EQ(readBytes(path("out/" + std::string(good) + ".flac")), readBytes(path("alone.flac"))) << good;
  }
}

// Each case must end with status 2, a single line on stderr and an unchanged folder.
TEST_F(BatchTest, UsageErrorsComeBeforeAnyWork) {
  std::filesystem::create_directories(path("one"));
  std::filesystem::create_directories(path("two"));
  std::filesystem::create_directories(path("empty"));
  // The two x.wav files share a name on purpose: in one output folder both would become x.wav.
  for (const char* name : {"one/x.wav", "two/x.wav", "in.wav", "in.raw"}) writeAudio(path(name), testSignal(2, 100));
  const std::string in = path("in.wav");
  const std::string out = path("out");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  };
  // `message` is just a part of the expected line. In the third case the output folder is the one
  // that holds in.wav, so the output's path would be the input's own.
  const Case cases[] = {
      {"several inputs, no folder", {in, path("one/x.wav"), path("two/x.wav")}, "give --out-dir DIR"},
      {"two inputs, one output", {path("one/x.wav"), path("two/x.wav"), "--out-dir", out}, "would both be written to"},
      {"an input as output", {in, "--out-dir", folder.string()}, "is an input too"},
      {"no type of its own", {path("in.raw"), "--out-dir", out}, "no output type of its own"},
      {"no audio in the folder", {path("empty"), "--out-dir", out}, "nothing to render"},
      {"FLAC in float", {in, "--type", "flac", "--bits", "32", "--out-dir", out}, "FLAC holds no float samples"},
      {"FLAC in float, one file", {"--bits", "32", in, path("x.flac")}, "FLAC holds no float samples"},
      {"unknown type", {in, "--type", "mp3", "--out-dir", out}, "bad --type 'mp3'"},
      {"type without folder", {"--type", "wav", in, path("x.wav")}, "--type goes with --out-dir"},
      {"no jobs", {in, "-j", "0", "--out-dir", out}, "bad --jobs '0'"},
      {"too many jobs", {in, "--jobs=257", "--out-dir", out}, "bad --jobs '257'"},
      {"bad bits", {in, "--bits", "8", "--out-dir", out}, "bad --bits '8'"},
      {"bad gain", {in, "--gain", "loud", "--out-dir", out}, "bad --gain 'loud'"},
      {"dither takes no value", {in, "--no-dither=1", "--out-dir", out}, "--no-dither takes no value"},
      {"no inputs", {"--out-dir", out}, "give the INPUT files"},
      {"unknown program", {in, "--program", "No Such", "--out-dir", out}, "unknown program name 'No Such'"},
  };
  // Taken once before the loop, so a file or folder made by one case also shows in the cases after
  // it.
  const std::vector<std::string> before = folderEntries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = render(concat({"-p", kProbe}, c.args));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(folderEntries(), before);
  }
}

TEST_F(BatchTest, AStoppedOrCrashedBatchLeavesNoFile) {
  std::filesystem::create_directory(path("in"));
  for (const char* name : {"in/a.wav", "in/b.wav", "in/c.wav"}) writeAudio(path(name), testSignal(1, 5000, 8000));
  {
    SCOPED_TRACE("crash");
    // With blocks of 100 frames the probe raises the signal on entering its 31st block, at frame
    // 3000 of 5000, when part of the file has been rendered.
    environment.push_back("LUMO_PROBE_CRASH_AT=3000");
    const ToolRun run = render({"-p", kProbe, "--block", "100", "-j", "3", path("in"), "--out-dir", path("out")});
    EXPECT_EQ(run.exitCode, 128 + SIGSEGV);
    EXPECT_EQ(entriesOf(path("out")), std::vector<std::string>{});
    // The variable would crash the second run as well, and the old folder would disturb the count
    // of files being written.
    environment.clear();
    std::filesystem::remove_all(path("out"));
  }
  SCOPED_TRACE("interrupt");
  // Far too long to finish: the test stops it once two files are being written.
  const pid_t child =
      startRender({"-p", kProbe, "--block", "1", "--tail", "100000", "-j", "2", path("in"), "--out-dir", path("out")});
  ASSERT_GT(child, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::size_t writing = 0;
  while (writing < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The child makes the folder some time after it starts, so its absence means "not yet" rather
    // than a failure.
    if (std::filesystem::exists(path("out"))) writing = entriesOf(path("out")).size();
  }
  // Comes before the assertion, which leaves the test when it fails: a child that never got to two
  // files is killed outright rather than left to render on.
  kill(child, writing == 2 ? SIGTERM : SIGKILL);
  ASSERT_EQ(writing, 2u) << ::testing::PrintToString(entriesOf(path("out")));
  // An exit status of the tool's own shows that it caught the signal and had the chance to remove
  // its files.
  EXPECT_EQ(waitFor(child), 1);
  EXPECT_EQ(entriesOf(path("out")), std::vector<std::string>{});
  const std::vector<unsigned char> err = readBytes((folder.parent_path() / "stderr").string());
  const std::vector<std::string> reported = lines(std::string(err.begin(), err.end()));
  ASSERT_FALSE(reported.empty());
  // The total counts the third file, though it was still waiting for a job.
  EXPECT_EQ(reported.back(), "lumo-render: interrupted; 0 of 3 files rendered");
}

TEST_F(BatchTest, HelpTellsEveryOptionAndExitStatus) {
  const ToolRun run = render({"--help"});
  ASSERT_EQ(run.exitCode, 0);
  // The last fragment is two adjacent literals that the language joins into one string, so the
  // help must hold that text unbroken.
  for (const char* expected :
       {"INPUT... --out-dir DIR", "--out-dir DIR", "--type TYPE", "-j, --jobs N", "--bits 16|24|32", "--no-dither",
        "--gain DB", "--compensate-latency", "(TPDF) dither", "clipped",
        "3 a batch ran to its end and some of its files "
        "failed"}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected;
  }
}

}  // namespace
}  // namespace lumo::render::test
