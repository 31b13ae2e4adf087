// lumo-render against the probe plug-ins: audio in and out, the host's calls, MIDI, programs, parameters, errors.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "tests/render/render_test_support.h"

namespace lumo::render::test {
namespace {

const std::string kProbe = LUMO_PROBE_EFFECT;   // 2 in, 2 out, replacing, chunks, tail 1000
const std::string kLegacy = LUMO_PROBE_LEGACY;  // 1 in, 2 out, accumulating only, no chunks
const std::string kSynth = LUMO_PROBE_SYNTH;    // no inputs, 2 out

using RenderCliTest = RenderTest;

// Every output frame is the input frame times the gains (one per output channel), within `tolerance`.
void expectScaled(const Audio& out, const Audio& in, int inputChannelLeft, int inputChannelRight, float gainLeft,
                  float gainRight, float tolerance) {
  // Both counts are asserted before the loop because Audio::at() indexes without a bounds check. A
  // failed ASSERT returns from this helper only, so a caller looping over cases goes on to its
  // next one.
  ASSERT_EQ(out.frames(), in.frames());
  ASSERT_EQ(out.channels, 2);
  for (std::size_t i = 0; i < in.frames(); ++i) {
    // ASSERT instead of EXPECT stops at the first wrong frame; otherwise a shifted signal would
    // report thousands of failures. With a tolerance of 0 the two samples must be equal.
    ASSERT_NEAR(out.at(i, 0), in.at(i, inputChannelLeft) * gainLeft, tolerance) << "frame " << i;
    ASSERT_NEAR(out.at(i, 1), in.at(i, inputChannelRight) * gainRight, tolerance) << "frame " << i;
  }
}

TEST_F(RenderCliTest, PassThroughGivesTheInputBack) {
  struct Case {
    const char* output;
    const char* block;
    // Float samples survive WAV and AIFF unchanged, so those cases demand equality. FLAC stores
    // integers, which allows an error of one 24-bit step.
    float tolerance;
  };
  const Case cases[] = {
      {"out.wav", "512", 0.0f},
      {"out.aiff", "100", 0.0f},
      {"out.flac", "1", 1.0f / (1 << 23)},  // 24-bit samples
      {"out.wav", "4096", 0.0f},            // one block longer than the file
  };
  // 3001 frames leave a short last block: 441 frames after five blocks of 512, a single frame
  // after thirty blocks of 100. Losing or padding that remainder changes the frame count or the
  // samples.
  const Audio in = testSignal(2, 3001, 48000);
  writeAudio(path("in.wav"), in);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " in blocks of " + c.block);
    // The probe reports a tail of 1000 samples, so without --tail 0 the output would be longer
    // than the input and expectScaled would stop at the frame count.
    const ToolRun run = render({"--plugin", kProbe, "--block", c.block, "--tail", "0", path("in.wav"), path(c.output)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio out = readAudio(path(c.output));
    EXPECT_EQ(out.sampleRate, 48000);
    expectScaled(out, in, 0, 1, 1.0f, 1.0f, c.tolerance);
    EXPECT_NE(run.out.find("rendered 3001 frames"), std::string::npos) << run.out;
  }
}

TEST_F(RenderCliTest, FileChannelsMapOntoThePluginsInputs) {
  struct Case {
    // A reference is enough here, since the plug-in paths are constants at namespace scope and
    // outlive the table.
    const std::string& plugin;
    int fileChannels;
    int left;  // file channel expected on each output
    int right;
  };
  const Case cases[] = {
      {kProbe, 1, 0, 0},   // a mono file feeds both inputs
      {kLegacy, 2, 0, 0},  // one input: the file's first channel, on both outputs
      {kLegacy, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin + " with a file of " + std::to_string(c.fileChannels) + " channels");
    // testSignal gives each channel its own frequency and phase, so an output fed from the wrong
    // file channel cannot match by chance.
    const Audio in = testSignal(c.fileChannels, 1500);
    writeAudio(path("in.wav"), in);
    const ToolRun run = render({"-p", c.plugin, "--block", "128", "--tail", "0", path("in.wav"), path("out.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The legacy probe only accumulates: anything but zeroed outputs before each block shows up here.
    expectScaled(readAudio(path("out.wav")), in, c.left, c.right, 1.0f, 1.0f, 0.0f);
  }
}

TEST_F(RenderCliTest, TailDefaultsToTheReportedTailOrTwoSeconds) {
  struct Case {
    const std::string& plugin;
    std::vector<std::string> options;
    std::size_t tailFrames;
  };
  // At 22050 Hz, 0.25 s is 5512.5 frames and rounds up to 5513, so that output has 700 + 5513 =
  // 6213 frames. The synth case without options expects two seconds, 44100 frames, after the
  // input.
  const Case cases[] = {
      {kProbe, {}, 1000},                  // as reported
      {kProbe, {"--tail", "0.25"}, 5513},  // asked for, at the file's rate, rounded
      {kSynth, {}, 2 * 22050},             // none reported
      {kSynth, {"--tail=0"}, 0},
  };
  const Audio in = testSignal(2, 700, 22050);
  writeAudio(path("in.wav"), in);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    std::vector<std::string> args = {"-p", c.plugin, path("in.wav"), path("out.wav")};
    // The options are appended after the two file names, so these cases also need the tool to
    // accept options behind its positional arguments.
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = render(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio out = readAudio(path("out.wav"));
    EXPECT_EQ(out.frames(), 700 + c.tailFrames);
    // The probe passes its input through, so zeros from frame 700 on show that it was fed silence
    // once the file had ended, not leftovers of the last block.
    if (c.plugin == kProbe) {
      for (std::size_t i = 700; i < out.frames(); ++i) ASSERT_EQ(out.at(i, 0), 0.0f) << "silence after the input";
    }
  }
}

TEST_F(RenderCliTest, HostAnswersAndCallOrderAreThoseOfARealHost) {
  // 1000 frames in blocks of 256 make three full blocks (768 frames) and one of 232, hence the
  // "processed 4 blocks, 1000 frames" expected below.
  writeAudio(path("in.wav"), testSignal(2, 1000, 48000));
  const ToolRun run = render({"-p", kProbe, "--block", "256", "--tail", "0", path("in.wav"), path("out.wav")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> log = lines(probeLog());
  // Guards the access to log[4] and the erase after it; a log this short means the plug-in never
  // got through its opening questions.
  ASSERT_GT(log.size(), 4u);
  // The vendor version may change, so it is only required to be something other than 0. Its line
  // is then removed, which lets the rest of the log be compared whole, order included.
  EXPECT_TRUE(log[4].starts_with("host vendorVersion ") && log[4] != "host vendorVersion 0") << log[4];
  log.erase(log.begin() + 4);
  // The order matters as much as the answers: rate and block size are set before "mains 1",
  // processing starts after it, and the shutdown mirrors the startup. An additional, missing or
  // moved call fails the comparison.
  const std::vector<std::string> expected = {
      "host version 2400",
      "open",
      "host vendor 1 Zorvex",
      "host product 1 lumo-render",
      "host wantMidi 1",
      "host getTime 0",
      "host ioChanged 0",
      "host automate 1",
      "host canDo sendVstMidiEvent 1",
      "host canDo sendVstTimeInfo -1",
      "host canDo receiveVstEvents -1",
      "host canDo noSuchThing 0",
      "setSampleRate 48000",
      "setBlockSize 256",
      "mains 1",
      "host sampleRate 48000 blockSize 256",
      "startProcess",
      "processed 4 blocks, 1000 frames",
      "stopProcess",
      "mains 0",
      "close",
  };
  EXPECT_EQ(log, expected);
}

TEST_F(RenderCliTest, MidiEventsArriveBeforeTheBlockThatHoldsThem) {
  // testSignal defaults to 44100 Hz, so the event given below as 0.01s falls on frame 441.
  writeAudio(path("in.wav"), testSignal(1, 1000));
  {
    std::ofstream events(path("events.txt"));
    // The file mixes in what the parser has to skip: a comment line, an empty line, leading spaces
    // and a comment behind an event.
    events << "# a second note on channel 3\n\n700:on:62:127:3  # starts it\n  900:off:62:0:3\n";
  }
  // The events are given out of time order and from both sources, yet have to reach the plug-in
  // sorted by frame. The one at 5000 lies beyond the 1000 frames rendered: it is left out with a
  // warning, and the exit code stays 0.
  const ToolRun run = render({"-p",           kSynth,
                              "--block",      "256",
                              "--tail",       "0",
                              "--midi",       "300:on:60:127",
                              "--midi",       "0.01s:off:60:0",
                              "--midi-file",  path("events.txt"),
                              "--midi",       "5:cc:7:100:16",
                              "--midi",       "10:pc:5",
                              "--midi",       "20:bend:16383",
                              "--midi",       "5000:on:1:1",
                              path("in.wav"), path("out.wav")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("1 MIDI event(s) after the end"), std::string::npos) << run.err;

  // The synth probe sounds from each note-on's frame to its note-off's frame.
  const Audio out = readAudio(path("out.wav"));
  ASSERT_EQ(out.frames(), 1000u);
  for (std::size_t i = 0; i < out.frames(); ++i) {
    // The first note runs from 300 up to but not including 441, the second from 700 to 900. A
    // note-off takes effect on its own frame, so frame 441 is already silent.
    const bool sounding = (i >= 300 && i < 441) || (i >= 700 && i < 900);
    ASSERT_EQ(out.at(i, 0), sounding ? 1.0f : 0.0f) << "frame " << i;
  }
  std::vector<std::string> events;
  for (const std::string& line : lines(probeLog())) {
    if (line.starts_with("event")) events.push_back(line);
  }
  // The delta is the offset within the 256-frame block: 441 - 256 = 185, 700 - 512 = 188, 900 -
  // 768 = 132. Channels count from 1 in the option and from 0 in the status byte, so channel 16
  // gives bf and channel 3 gives 92. The bend of 16383 is split into two 7-bit halves, 7f and 7f,
  // and the program change is padded with a zero byte.
  const std::vector<std::string> expected = {
      "event at 5 delta 5 type 1 size 32: bf0764",     "event at 10 delta 10 type 1 size 32: c00500",
      "event at 20 delta 20 type 1 size 32: e07f7f",   "event at 300 delta 44 type 1 size 32: 903c7f",
      "event at 441 delta 185 type 1 size 32: 803c00", "event at 700 delta 188 type 1 size 32: 923e7f",
      "event at 900 delta 132 type 1 size 32: 823e00",
  };
  EXPECT_EQ(events, expected);
}

TEST_F(RenderCliTest, ParametersTakeHostValuesOrTheirOwnUnits) {
  struct Case {
    const char* setting;
    float left;
    float right;
    float tolerance;
  };
  // A plain number is the host value from 0 to 1, and the probe's gain is twice that: 0.25 gives
  // 0.5. A trailing u gives the value in the parameter's own units, allowed an error of 0.001
  // here. The parameter not named keeps its gain of 1.
  const Case cases[] = {
      {"0=0.25", 0.5f, 1.0f, 0.0f},
      {"1=1.5u", 1.0f, 1.5f, 1e-3f},  // display "1.500"
      {"0=0u", 0.0f, 1.0f, 1e-3f},
      {"1=2u", 1.0f, 2.0f, 1e-3f},  // the top of the range
  };
  const Audio in = testSignal(2, 800);
  writeAudio(path("in.wav"), in);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const ToolRun run = render({"-p", kProbe, "--tail", "0", "--param", c.setting, path("in.wav"), path("out.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expectScaled(readAudio(path("out.wav")), in, 0, 1, c.left, c.right, c.tolerance);
  }
}

TEST_F(RenderCliTest, ProgramsAreChosenByNumberOrName) {
  struct Case {
    const char* program;
    int index;
    float left;
    float right;
  };
  const Case cases[] = {{"1", 1, 0.5f, 0.5f}, {"Quiet Right", 2, 1.0f, 0.25f}, {"half", 1, 0.5f, 0.5f}};
  const Audio in = testSignal(2, 600);
  writeAudio(path("in.wav"), in);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // The probe appends to its log, so without this removal the search below would find "mains 1"
    // from the previous case ahead of this case's setProgram.
    std::filesystem::remove(folder.parent_path() / "probe.log");
    const ToolRun run = render({"-p", kProbe, "--tail", "0", "--program", c.program, path("in.wav"), path("out.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expectScaled(readAudio(path("out.wav")), in, 0, 1, c.left, c.right, 0.0f);
    // If setProgram was never logged, find returns npos, the largest value, and the comparison
    // fails as it should.
    const std::string log = probeLog();
    // Chosen while stopped, before resume.
    EXPECT_LT(log.find("setProgram " + std::to_string(c.index)), log.find("mains 1")) << log;
  }
}

TEST_F(RenderCliTest, ListShowsTheStateAfterProgramAndParameters) {
  // --list needs no audio files. Parameter 0 is set on top of program 2, so its 0.3 shows as 0.600
  // x, while parameter 1 keeps the program's 0.125, shown as 0.250 x.
  const ToolRun run = render({"-p", kProbe, "--list", "--program", "2", "--param", "0=0.3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Each fragment is searched for on its own, so further lines in the listing or another order of
  // sections would not fail the test.
  for (const char* expected :
       {"name        Probe\n", "vendor      Zorvex Tests\n", "id          'PrbE', version 7\n",
        "channels    2 in, 2 out\n", "programs    3, current 2\n", "    0  Unity\n", "    2  Quiet Right\n",
        "parameters  2\n", "    0  Left Gain                0.300000  0.600 x\n",
        "    1  Right Gain               0.125000  0.250 x\n"}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << " missing from\n" << run.out;
  }
}

TEST_F(RenderCliTest, SummaryGivesFramesTailPeakAndSpeed) {
  Audio in = testSignal(2, 2000);
  // The right channel of frame 1234. testSignal stays within about 0.5006, so this sample is the
  // peak, and being negative it shows that the peak is taken from absolute values.
  in.samples[2 * 1234 + 1] = -0.875f;
  // NaN is passed over, as std::max passes it, and a run of it after the peak does not wipe the peak out.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int frame = 1235; frame < 1235 + 16; ++frame) in.samples[2 * frame + 1] = nan;
  writeAudio(path("in.wav"), in);
  const ToolRun run = render({"-p", kProbe, path("in.wav"), path("out.wav")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The figures follow from the input: 2000 frames plus the reported tail of 1000 make 3000, 3000
  // / 44100 is 0.068 s, 1000 / 44100 is 0.023 s, and 20 * log10(0.875) is -1.2 dBFS.
  const std::vector<std::string> out = lines(run.out);
  ASSERT_EQ(out.size(), 1u) << run.out;
  EXPECT_TRUE(
      out[0].starts_with("rendered 3000 frames (0.068 s at 44100 Hz, tail 0.023 s, reported tail 1000 "
                         "samples), latency 0 samples, peak 0.8750 (-1.2 dBFS), "))
      << out[0];
  // The speed depends on the machine, so only the wording at the end of the line is checked.
  EXPECT_TRUE(out[0].ends_with("x real time") || out[0].ends_with("too fast to measure")) << out[0];
  EXPECT_EQ(render({"-p", kProbe, "--quiet", path("in.wav"), path("out.wav")}).out, "");
}

TEST_F(RenderCliTest, BadInputGivesOneMessageAndNoOutputFile) {
  writeAudio(path("in.wav"), testSignal(2, 500));
  Audio withNaN = testSignal(2, 500);
  // Sample 301 is the right channel of frame 150. Only the FLAC case reads this file, as integer
  // samples have no way to hold a NaN.
  withNaN.samples[301] = std::numeric_limits<float>::quiet_NaN();
  writeAudio(path("nan.wav"), withNaN);
  {
    std::ofstream(path("text.wav")) << "this is not audio\n";
    std::ofstream(path("events.txt")) << "0:on:60:100\n0:on:60\n";
  }
  struct Case {
    const char* what;
    std::vector<std::string> args;
    // In the table, 2 stands for arguments that are wrong in themselves or do not suit the
    // plug-in, and 1 for a file or plug-in that could not be used. A missing MIDI file therefore
    // gives 1, a malformed line inside one gives 2.
    int exitCode;
    std::string message;
  };
  const std::string in = path("in.wav");
  const std::string out = path("out.wav");
  const Case cases[] = {
      {"missing plug-in", {"-p", path("none.so"), in, out}, 1, "none.so"},
      {"not a plug-in", {"-p", "/usr/lib/x86_64-linux-gnu/libm.so.6", in, out}, 1, "is not a VST 2 plug-in"},
      {"refusing plug-in", {"-p", LUMO_REFUSING_PLUGIN, in, out}, 1, "refused to create an effect"},
      {"missing input", {"-p", kProbe, path("missing.wav"), out}, 1, "missing.wav: No such file or directory"},
      {"unreadable audio", {"-p", kProbe, path("text.wav"), out}, 1, "not a readable audio file"},
      {"unknown program name", {"-p", kProbe, "--program", "No Such", in, out}, 2, "unknown program name 'No Such'"},
      {"program number out of range", {"-p", kProbe, "--program", "3", in, out}, 2, "program 3 out of range"},
      {"bad parameter index", {"-p", kProbe, "--param", "2=0.5", in, out}, 2, "parameter index 2 out of range"},
      {"bad parameter syntax", {"-p", kProbe, "--param", "0:0.5", in, out}, 2, "bad --param '0:0.5'"},
      {"host value above 1", {"-p", kProbe, "--param", "0=1.5", in, out}, 2, "host values run from 0 to 1"},
      {"units outside the range", {"-p", kProbe, "--param", "0=5u", in, out}, 2, "outside its range 0 to 2 x"},
      {"bad MIDI kind", {"-p", kProbe, "--midi", "0:xx:1", in, out}, 2, "bad MIDI event '0:xx:1'"},
      {"bad MIDI value", {"-p", kProbe, "--midi", "0:cc:7:128", in, out}, 2, "from 0 to 127"},
      {"bad MIDI channel", {"-p", kProbe, "--midi", "0:pc:1:17", in, out}, 2, "channel must be 1 to 16"},
      {"bad MIDI time", {"-p", kProbe, "--midi", "-5:pc:1", in, out}, 2, "time must be"},
      {"bad MIDI file line", {"-p", kProbe, "--midi-file", path("events.txt"), in, out}, 2, "events.txt:2: bad MIDI"},
      {"missing MIDI file", {"-p", kProbe, "--midi-file", path("none.txt"), in, out}, 1, "none.txt"},
      {"bad block size", {"-p", kProbe, "--block", "0", in, out}, 2, "bad --block '0'"},
      {"unknown output format", {"-p", kProbe, in, path("out.mp3")}, 2, "unknown output format"},
      {"NaN into FLAC", {"-p", kProbe, path("nan.wav"), path("out.flac")}, 1, "holds NaN samples"},
      {"output folder missing", {"-p", kProbe, in, path("none/out.wav")}, 1, "cannot write"},
      {"unknown option", {"-p", kProbe, "--frobnicate", in, out}, 2, "unknown option --frobnicate"},
      {"one file only", {"-p", kProbe, in}, 2, "give INPUT and OUTPUT"},
      {"missing preset", {"-p", kProbe, "--load", path("none.fxp"), in, out}, 1, "none.fxp"},
  };
  // Taken once, after all input files are written. folderEntries includes hidden names, so a
  // temporary file left behind by any case fails the comparison too.
  const std::vector<std::string> before = folderEntries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = render(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    // Exactly one line: neither a usage text nor a second message may follow the error.
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(run.err.starts_with("lumo-render: ")) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(folderEntries(), before);
  }
}

TEST_F(RenderCliTest, InterruptedRenderLeavesNoFile) {
  // At 8000 Hz the tail of 100000 s asked for below comes to 800 million frames, processed one per
  // block.
  writeAudio(path("in.wav"), testSignal(1, 100, 8000));
  // Far too long to finish: the test stops it once its temporary file exists.
  const pid_t child = startRender({"-p", kProbe, "--block", "1", "--tail", "100000", path("in.wav"), path("out.wav")});
  ASSERT_GT(child, 0);
  // Bounds the wait in case the tool fails early or never creates its temporary file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool writing = false;
  while (!writing && std::chrono::steady_clock::now() < deadline) {
    for (const std::string& name : folderEntries()) writing = writing || name.starts_with(".out.wav.");
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // SIGTERM is the interruption under test and leaves the tool a chance to tidy up. If no
  // temporary file appeared there is nothing to test, and SIGKILL makes sure the long render does
  // not go on running.
  kill(child, writing ? SIGTERM : SIGKILL);
  ASSERT_TRUE(writing);
  EXPECT_EQ(waitFor(child), 1);
  // Neither the temporary file nor out.wav may remain, only the input.
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"in.wav"});
}

TEST_F(RenderCliTest, CrashingPluginLeavesNoFile) {
  writeAudio(path("in.wav"), testSignal(2, 5000));
  // Must come before render(), which copies these entries into the child's environment when it
  // starts the tool.
  environment.push_back("LUMO_PROBE_CRASH_AT=2000");
  const ToolRun run = render({"-p", kProbe, "--block", "100", path("in.wav"), path("out.wav")});
  // The shell's convention for death by a signal: 128 + 11 = 139 on Linux. The crash has to show
  // as such and not as an ordinary error code.
  EXPECT_EQ(run.exitCode, 128 + SIGSEGV);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"in.wav"});
}

}  // namespace
}  // namespace lumo::render::test
