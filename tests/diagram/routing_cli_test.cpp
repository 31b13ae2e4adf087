// lumo-render --describe and --diagram: the program chosen by --program or loaded by --load, as text and as SVG, and
// clear failures for a plug-in that is not ours and for a diagram that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/render/render_test_support.h"

namespace lumo::render::test {
namespace {

// Drives the renderer with argument lists and judges each run by its exit code, standard output
// and standard error. Files go to paths from path(): presets written by one run are loaded by a
// later one, and xmllint, started through run(), parses the SVG a run leaves behind. Failures are
// table-driven, with exit code 1 for work that cannot be done and 2 for a malformed option.
class RoutingCliTest : public RenderTest {};

// The match needs a newline before start, so the first line of text is never found; the program
// line is therefore checked with starts_with. The result leaves out its newline, and is empty if
// no line matches.
std::string lineStartingWith(const std::string& text, const std::string& start) {
  const std::size_t at = text.find("\n" + start);
  return at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

TEST_F(RoutingCliTest, DescribesTheProgramChosenByName) {
  const ToolRun run = render({"-p", LUMO_PLUGIN, "--program", "kestrel echo", "--describe"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("program \"Kestrel Echo\"")) << run.out;
  EXPECT_NE(lineStartingWith(run.out, "module 7: ").find("InputStereo"), std::string::npos) << run.out;
}

TEST_F(RoutingCliTest, DescribesWhatALoadedPresetHolds) {
  // The saved program and bank carry a delay time the slider moved away from the factory's 15 ms.
  ASSERT_EQ(render({"-p", LUMO_PLUGIN, "--program", "12", "--param", "0=25u", "--save", path("p.fxp")}).exitCode, 0);
  ASSERT_EQ(render({"-p", LUMO_PLUGIN, "--program", "12", "--param", "0=25u", "--save", path("b.fxb")}).exitCode, 0);
  for (const char* file : {"p.fxp", "b.fxb"}) {
    SCOPED_TRACE(file);
    const ToolRun run = render({"-p", LUMO_PLUGIN, "--load", path(file), "--describe"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("program \"RoboTalk\"")) << run.out;
    const std::string delay = lineStartingWith(run.out, "module 0: ");
    EXPECT_NE(delay.find("Delay"), std::string::npos) << run.out;
    // The leading space keeps a value such as 125 ms from passing as 25 ms.
    EXPECT_NE(delay.find(" 25 ms"), std::string::npos) << run.out;
  }
}

TEST_F(RoutingCliTest, WritesTheDiagramBesideARender) {
  writeAudio(path("in.wav"), testSignal(2, 4410));
  const ToolRun run =
      render({"-p", LUMO_PLUGIN, "--program", "3", "--diagram", path("d.svg"), path("in.wav"), path("out.wav")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("rendered "), std::string::npos) << run.out;
  // this-> reaches the fixture's run(), which the local ToolRun of the same name hides.
  EXPECT_EQ(this->run({"xmllint", "--noout", path("d.svg")}).exitCode, 0);
  const ToolRun modules = this->run({"xmllint", "--xpath", "count(//*[starts-with(@id, 'module-')])", path("d.svg")});
  EXPECT_EQ(modules.out, "8\n");
}

TEST_F(RoutingCliTest, RefusesWhatItCannotDo) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {{"-p", LUMO_PROBE_EFFECT, "--describe"}, 1, "only its programs can be described"},
      {{"-p", LUMO_PROBE_EFFECT, "--diagram", path("probe.svg")}, 1, "only its programs can be described"},
      {{"-p", LUMO_PLUGIN, "--diagram", path("missing/d.svg")}, 1, "cannot write the diagram"},
      {{"-p", LUMO_PLUGIN, "--describe=yes"}, 2, "takes no value"},
      {{"-p", LUMO_PLUGIN, "--diagram"}, 2, "needs a value"},
  };
  for (const auto& failing : cases) {
    // The third argument labels a failure, so a row needs at least three.
    SCOPED_TRACE(failing.args[2]);
    const ToolRun run = render(failing.args);
    EXPECT_EQ(run.exitCode, failing.exitCode) << run.err;
    EXPECT_NE(run.err.find(failing.message), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  // The second row asked for this file: a refused plug-in must leave no diagram behind.
  EXPECT_FALSE(std::filesystem::exists(path("probe.svg")));
}

}  // namespace
}  // namespace lumo::render::test
