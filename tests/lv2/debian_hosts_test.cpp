// Debian's own LV2 hosts on the built bundle: lv2ls and lv2info find and describe it, lv2apply renders through it
// exactly what the VST 2 plug-in renders, and jalv runs it on a JACK server of the test's own.
#include <gtest/gtest.h>
#include <lv2/state/state.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "formats/lv2/lv2_ports.h"
#include "host/machine_core.h"
#include "tests/lv2/tool_process.h"
#include "tests/support/virtual_display.h"

namespace lumo {
namespace {

using namespace lumo::lv2;
using test::runTool;
using test::ToolProcess;

// Just enough of a host to build a MachineCore outside a plug-in: a fixed rate and block size, and
// callbacks that drop what they are told.
class NoHost final : public HostLink {
 public:
  float hostSampleRate() const override { return 44100.0f; }
  std::int32_t hostBlockSize() const override { return 512; }
  void automate(std::int32_t, float) override {}
  void refreshDisplay() override {}
  void latencyChanged(std::int32_t) override {}
};

// Asks a fresh core for its names, so the tools' output is compared with what the engine reports
// and not with a second list kept here. The host is declared before the core that refers to it, so
// it is destroyed after it.
std::vector<std::string> factoryProgramNames() {
  NoHost host;
  MachineCore core(host);
  std::vector<std::string> names;
  for (std::int32_t p = 0; p < kPrograms; ++p) {
    char name[kMaxTextAnswer];
    core.getProgramNameIndexed(p, name);
    names.emplace_back(name);
  }
  return names;
}

// Gives the channels interleaved. A file that can't be opened marks the test as failed but doesn't
// stop it: the caller goes on with an empty vector.
std::vector<float> samplesOf(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return {};
  }
  // A frame holds one sample per channel, so 4410 stereo frames need 8820 floats. The read below
  // counts in frames, not in floats.
  std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

// The folder and the input file are made once per suite, not per test. Lv2applyRender inherits
// this setup but is a suite of its own, so the folder is removed and made again between the two.
class DebianHosts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LV2_PATH", LUMO_LV2_PATH, 1);
    // The process id keeps test processes that run at the same time out of each other's files.
    folder = std::filesystem::temp_directory_path() / ("lumo-lv2-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    input = (folder / "input.wav").string();
    ASSERT_EQ(runTool({LUMO_DEMO_INPUT, "--seconds", "0.1", input}).exitCode, 0);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder); }

  static std::filesystem::path folder;
  static std::string input;
};

std::filesystem::path DebianHosts::folder;
std::string DebianHosts::input;

TEST_F(DebianHosts, Lv2lsAndLv2infoFindAndDescribeTheBundle) {
  const test::ToolRun listed = runTool({"lv2ls"});
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_NE(listed.output.find(kPluginUri), std::string::npos) << listed.output;

  const test::ToolRun info = runTool({"lv2info", kPluginUri});
  ASSERT_EQ(info.exitCode, 0) << info.output;
  const std::string& text = info.output;
  // The runs of spaces are lv2info's column layout and part of the match.
  EXPECT_NE(text.find("Name:              Zorvex Lumo"), std::string::npos) << text;
  EXPECT_NE(text.find("Has latency:       yes, reported by port " + std::to_string(PortLatency)), std::string::npos);
  EXPECT_NE(text.find(LV2_STATE__interface), std::string::npos);
  // The characters after the number and the symbol matter: without the colon "Port 1" would also
  // be found in "Port 12:", and without the line end a symbol would match a longer one that starts
  // with it.
  for (const PortDescription& port : kPorts) {
    EXPECT_NE(text.find("Port " + std::to_string(port.index) + ":"), std::string::npos) << port.symbol;
    EXPECT_NE(text.find("Symbol:      " + std::string(port.symbol) + "\n"), std::string::npos) << port.symbol;
  }
  // The program port lists every program by name, and so do the presets.
  for (const std::string& name : factoryProgramNames()) {
    // The quoted form is the port's scale point and the indented one the preset's label. Searching
    // for both keeps one list from hiding a gap in the other.
    EXPECT_NE(text.find("= \"" + name + "\""), std::string::npos) << name;
    EXPECT_NE(text.find("\t         " + name + "\n"), std::string::npos) << name;
  }
}

class Lv2applyRender : public DebianHosts, public ::testing::WithParamInterface<int> {};

// lv2apply runs one frame per call, so the VST 2 plug-in renders at host blocks of one frame to compare.
TEST_P(Lv2applyRender, EqualsTheVst2PluginsSamples) {
  const std::string program = std::to_string(GetParam());
  const std::string lv2Output = (folder / ("lv2-" + program + ".wav")).string();
  const std::string vstOutput = (folder / ("vst-" + program + ".wav")).string();
  // The option -c sets a control port by its symbol, so the program is chosen through the port and
  // not through a preset.
  const test::ToolRun applied =
      runTool({"lv2apply", "-i", input, "-o", lv2Output, "-c", "program", program, kPluginUri});
  ASSERT_EQ(applied.exitCode, 0) << applied.output;
  // With no tail the plug-in's render is as long as its input, which the size comparison below
  // relies on.
  const test::ToolRun rendered = runTool({LUMO_RENDER, "-q", "--plugin", LUMO_VST2_PLUGIN, "--program", program,
                                          "--block", "1", "--tail", "0", input, vstOutput});
  ASSERT_EQ(rendered.exitCode, 0) << rendered.output;

  const std::vector<float> lv2 = samplesOf(lv2Output);
  const std::vector<float> vst = samplesOf(vstOutput);
  // The sizes come first because the loop indexes both vectors by the length of one. Two files
  // that could not be read would be equal in size too, hence the check for empty.
  ASSERT_EQ(lv2.size(), vst.size());
  ASSERT_FALSE(lv2.empty());
  // The samples must be equal exactly, with no tolerance. The index counts interleaved samples: in
  // a stereo file, sample 7 is the right channel of frame 3.
  for (std::size_t i = 0; i < lv2.size(); ++i) ASSERT_EQ(lv2[i], vst[i]) << "sample " << i;
}

// Range leaves out its end, so the programs run from 0 to kPrograms - 1.
INSTANTIATE_TEST_SUITE_P(EveryFactoryProgram, Lv2applyRender, ::testing::Range(0, kPrograms));

// A JACK server with the dummy driver, under a name of its own so that parallel runs do not meet.
class JackServer {
 public:
  // Both variables are set before the server starts, so that the server and the clients started
  // later agree on the name. The second keeps a client from starting a server itself when it finds
  // none.
  JackServer() : name("lumo-test-" + std::to_string(getpid())) {
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    // The dummy driver needs no sound card. 256 frames at 48000 Hz make a period of about 5.3 ms.
    server = std::make_unique<ToolProcess>(
        std::vector<std::string>{"jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"});
    server->closeInput();
  }
  ~JackServer() { server->stop(); }

  // Waits up to ten seconds for the server to answer. Call it before starting a client, since none
  // will start a server.
  bool waitUntilRunning() { return runTool({"jack_wait", "-w", "-t", "10"}).exitCode == 0; }
  std::string output() { return server->output(); }

 private:
  std::string name;
  std::unique_ptr<ToolProcess> server;
};

TEST_F(DebianHosts, JalvRunsThePluginOnJackAndListsItsPresets) {
  // Declared before jalv, so the server is still there when jalv is destroyed.
  JackServer jack;
  ASSERT_TRUE(jack.waitUntilRunning()) << jack.output();
  ToolProcess jalv({"jalv", "-n", "lumo", kPluginUri});
  jalv.write("set program 3\npresets\n");

  // Its ports appear on the server while it runs.
  std::string ports;
  // Asks up to 50 times with 100 ms between, so for five seconds or a little more, and stops as
  // soon as the right output shows up.
  for (int attempt = 0; attempt < 50 && ports.find("lumo:out_right") == std::string::npos; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ports = runTool({"jack_lsp"}).output;
  }
  EXPECT_NE(ports.find("lumo:in_left"), std::string::npos) << ports;
  EXPECT_NE(ports.find("lumo:out_right"), std::string::npos) << ports;
  std::this_thread::sleep_for(std::chrono::seconds(2));

  // With its input closed jalv has no more commands to wait for. The output is searched after
  // finish, when it is complete.
  jalv.closeInput();
  EXPECT_EQ(jalv.finish(), 0) << jalv.output();
  EXPECT_NE(jalv.output().find("Plugin:       " + std::string(kPluginUri)), std::string::npos) << jalv.output();
  EXPECT_NE(jalv.output().find("program = 3.000000"), std::string::npos) << jalv.output();
  const std::vector<std::string> names = factoryProgramNames();
  // The space and bracket after the number keep preset 1 from being found in the line of preset
  // 12.
  for (std::int32_t p = 0; p < kPrograms; ++p) {
    const std::string listed = kPresetUriPrefix + std::to_string(p) + " (" + names[p] + ")\n";
    EXPECT_NE(jalv.output().find(listed), std::string::npos) << listed;
  }
}

// jalv.gtk3 embeds the window through suil, as Gtk hosts do: the window shows at the size it asked for.
TEST_F(DebianHosts, JalvGtkShowsTheWindow) {
  test::VirtualDisplay screen(1024, 768);
  ASSERT_TRUE(screen.ok()) << "Xvfb did not start";
  JackServer jack;
  ASSERT_TRUE(jack.waitUntilRunning()) << jack.output();
  // Must be set before jalv starts, as Gtk reads the display's name when it opens it.
  setenv("DISPLAY", screen.name.c_str(), 1);
  ToolProcess jalv({"jalv.gtk3", "-s", kPluginUri});
  std::string geometry;
  // Until a window with exactly this title exists xdotool prints no geometry, so the loop asks
  // again, up to 100 times at 100 ms.
  for (int attempt = 0; attempt < 100 && geometry.find("Geometry") == std::string::npos; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    geometry = runTool({"xdotool", "search", "--name", "^Zorvex Lumo$", "getwindowgeometry"}).output;
  }
  EXPECT_NE(jalv.output().find(std::string("UI:           ") + kWindowUri), std::string::npos) << jalv.output();
  // The editor's 640 pixels wide, in the host's window with its controls above.
  EXPECT_NE(geometry.find("Geometry: 640x"), std::string::npos) << geometry << jalv.output();
  // This host is ended from outside, so its exit code is not checked.
  jalv.stop();
}

}  // namespace
}  // namespace lumo
