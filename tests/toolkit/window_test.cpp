// lumo-window and the toolkit's X11 window under a virtual X server (Xvfb), driven with xdotool.
#include <cairo.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "resources/lumo_resources.h"
#include "tests/support/child_process.h"
#include "tests/support/virtual_display.h"
#include "tests/toolkit/toolkit_test_support.h"
#include "tests/toolkit/x11_test_window.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Environment changes for a child: a value sets the variable, nullopt removes it.
using Environment = std::map<std::string, std::optional<std::string>>;

// A child process whose standard output and error run into one pipe, read by the parent. The
// destructor kills and reaps a child that finish() has not seen end, so a failed assertion leaves
// no process behind.
class Process {
 public:
  Process(const std::vector<std::string>& args, const Environment& environment) {
    int output[2];
    // pid stays -1, and finish() then returns -1 without waiting.
    if (pipe(output) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(output[1], STDOUT_FILENO);
      dup2(output[1], STDERR_FILENO);
      close(output[0]);
      close(output[1]);
      // Done in the child after the fork, so the test's own environment is unchanged. It comes
      // before execvp(), which searches the PATH set here.
      for (const auto& [name, value] : environment) {
        if (value) {
          setenv(name.c_str(), value->c_str(), 1);
        } else {
          unsetenv(name.c_str());
        }
      }
      std::vector<char*> argv;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      // Reached only if the program could not be started. _exit() skips the exit handlers and
      // buffered output that the child copied from the test process.
      _exit(127);
    }
    // The parent must give up its copy of the write end, or reading would never see the end of the
    // output.
    close(output[1]);
    reader = output[0];
  }
  ~Process() {
    if (pid > 0 && !finished) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (reader >= 0) close(reader);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The exit code, or -1 when the process did not end within the time (it is then killed).
  int finish(std::chrono::milliseconds timeout) {
    if (pid <= 0) return -1;
    // The pipe is emptied while waiting; a child with much to say would otherwise block on a full
    // pipe and never exit.
    const std::optional<int> ended = lumo::test::awaitExit(pid, timeout, [this] { drain(10); });
    if (!ended) return -1;
    finished = true;
    // Collects what was written between the last drain and the exit.
    drain(0);
    return lumo::test::exitCodeOf(*ended);
  }
  void terminate() {
    if (pid > 0) kill(pid, SIGTERM);
  }
  const std::string& output() const { return text; }

 private:
  // Waits up to waitMs for the first bytes, then takes just what is already there, so a steady
  // trickle cannot hold the caller for waitMs again and again.
  void drain(int waitMs) {
    pollfd descriptor{reader, POLLIN, 0};
    while (reader >= 0 && poll(&descriptor, 1, waitMs) > 0) {
      char buffer[4096];
      const ssize_t n = read(reader, buffer, sizeof(buffer));
      // At the end of the output poll() keeps reporting the pipe as ready, so the loop has to
      // leave here or it would spin.
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      waitMs = 0;
    }
  }

  pid_t pid = -1;
  int reader = -1;
  bool finished = false;
  std::string text;
};

struct Result {
  int code;
  std::string output;
};

// On a timeout the code is -1 and the output is what had arrived by then.
Result run(const std::vector<std::string>& args, const Environment& environment = {},
           std::chrono::milliseconds timeout = 20s) {
  Process process(args, environment);
  const int code = process.finish(timeout);
  return Result{code, process.output()};
}

// Walks the folders of PATH in order, looking for an executable file of that name; an unset PATH
// finds nothing.
bool installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// One command line that lumo-window answers without opening a window. The message need only appear
// somewhere in the combined output.
struct Refusal {
  const char* name;
  std::vector<std::string> args;
  Environment environment;
  int code;
  const char* message;
};

class LumoWindowRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(LumoWindowRefuses, WithAClearMessageAndItsExitCode) {
  const Refusal& refusal = GetParam();
  std::vector<std::string> args{LUMO_WINDOW};
  args.insert(args.end(), refusal.args.begin(), refusal.args.end());
  const Result result = run(args, refusal.environment);
  EXPECT_EQ(result.code, refusal.code);
  EXPECT_NE(result.output.find(refusal.message), std::string::npos) << result.output;
}

// The five cases expect five different exit codes, so a script can tell a bad argument (1), a
// plug-in that cannot be opened (2), one with no editor (3) and no display (4) from success.
INSTANTIATE_TEST_SUITE_P(
    Cases, LumoWindowRefuses,
    ::testing::Values(
        Refusal{"MissingPlugin", {"/nonexistent/plugin.so"}, {}, 2, "cannot open /nonexistent/plugin.so"},
        Refusal{"NoEditor", {LUMO_TEST_PLUGIN}, {{"LUMO_TEST_PLUGIN_NO_EDITOR", "1"}}, 3, "plug-in has no editor"},
        Refusal{"NoDisplay", {LUMO_TEST_PLUGIN}, {{"DISPLAY", std::nullopt}}, 4, "cannot open the X display"},
        Refusal{"BadDelay", {"--after", "soon"}, {}, 1, "--after needs a number of milliseconds"},
        Refusal{"Help", {"--help"}, {}, 0, "usage: lumo-window [PLUGIN.so]"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// The virtual display is started once and shared by the tests of this suite, while each test gets
// its own folder, so one test never reads another's plug-in log.
class OnVirtualDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (installed("Xvfb")) display = new lumo::test::VirtualDisplay(1024, 768);
  }
  static void TearDownTestSuite() {
    delete display;
    display = nullptr;
  }
  void SetUp() override {
    // A machine without Xvfb skips these tests; one where Xvfb is present but does not start fails
    // them.
    if (!display) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(display->ok()) << "Xvfb did not start";
    // The process id keeps test runs at the same time apart, the test name keeps tests of one run
    // apart.
    folder = std::filesystem::temp_directory_path() / ("lumo-window-test-" + std::to_string(getpid()) + "-" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    // TearDown() also runs after a skipped SetUp(), when no folder has been chosen yet.
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }

  Environment environment() const {
    return {{"DISPLAY", display->name}, {"LUMO_TEST_PLUGIN_LOG", (folder / "plugin.log").string()}};
  }
  Result xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), args.begin(), args.end());
    return run(command, environment(), 15s);
  }
  // The id of the visible window named `title`, waiting for it to appear.
  std::string findWindow(const std::string& title) {
    // The anchors ask for the exact title, since xdotool treats the name as a pattern. If no
    // window appears, the 15 seconds in xdotool() end the wait, and the id comes back empty if
    // nothing was printed.
    const Result found = xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
    std::stringstream lines(found.output);
    std::string id;
    std::getline(lines, id);
    return id;
  }
  std::vector<std::string> pluginLog() const {
    std::ifstream file(folder / "plugin.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  bool logged(const std::string& line) const {
    const std::vector<std::string> lines = pluginLog();
    // Whole lines are compared, so a longer line that merely begins with the text does not count.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The plug-in runs in another process and its log file is the only sign of progress, so the file
  // is read again every 20 ms for up to 10 seconds.
  bool waitForLine(const std::string& line) const {
    const Clock::time_point end = Clock::now() + 10s;
    while (Clock::now() < end) {
      if (logged(line)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  static lumo::test::VirtualDisplay* display;
  std::filesystem::path folder;
};

lumo::test::VirtualDisplay* OnVirtualDisplay::display = nullptr;

vst::CColor pngPixel(cairo_surface_t* image, int x, int y) {
  // The stride counts bytes and may exceed the width times four, so the row is found through a
  // byte pointer before it is read as 32-bit pixels.
  const unsigned char* row =
      cairo_image_surface_get_data(image) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(image);
  // cairo keeps a pixel as one native 32-bit word with red in bits 16 to 23: 0xFF32445F gives 50,
  // 68, 95. Alpha is set to 255 whatever the word holds.
  const std::uint32_t value = reinterpret_cast<const std::uint32_t*>(row)[x];
  return vst::CColor{static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 8),
                     static_cast<unsigned char>(value), 255};
}

TEST_F(OnVirtualDisplay, ScreenshotShowsThePluginsWindowAsItDrewIt) {
  const std::string shot = (folder / "shot.png").string();
  const Result result = run({LUMO_WINDOW, LUMO_TEST_PLUGIN, "--screenshot", shot, "--after", "300"}, environment());
  ASSERT_EQ(result.code, 0) << result.output;
  cairo_surface_t* image = cairo_image_surface_create_from_png(shot.c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(image), 640);
  EXPECT_EQ(cairo_image_surface_get_height(image), 420);

  // The same pixels drawn in memory: the background, and the slider's handle at the parameter's 0.25.
  lumo::registerBitmapResources();
  vst::CBitmap background(128);
  vst::CBitmap handle(131);
  toolkit_test::HeadlessFrame expected(vst::CRect(0, 0, 640, 420));
  background.draw(expected.frame->getDrawContext(), vst::CRect(0, 0, 640, 420));
  // The slider starts at row 82 and its handle travels from row 90 to row 234, 144 rows. At 0.25
  // the handle is three quarters of the way down, 108 rows, so its top is row 198.
  const int handleTop = 82 + 8 + 108;
  handle.drawTransparent(expected.frame->getDrawContext(), vst::CRect(278, handleTop, 330, handleTop + 21));
  // Three points lie on bare background, clear of the controls; the last two fall within the
  // handle's rectangle.
  for (const vst::CPoint& point : {vst::CPoint(60, 40), vst::CPoint(20, 20), vst::CPoint(450, 390),
                                   vst::CPoint(301, handleTop + 10), vst::CPoint(290, handleTop + 4)}) {
    SCOPED_TRACE(point.x);
    EXPECT_EQ(pngPixel(image, point.x, point.y), expected.pixel(point.x, point.y));
  }
  cairo_surface_destroy(image);
}

TEST_F(OnVirtualDisplay, ClicksDragsTypingAndKeysReachThePlugin) {
  Process window({LUMO_WINDOW, LUMO_TEST_PLUGIN}, environment());
  const std::string id = findWindow("Toolkit Test");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(waitForLine("open"));

  // Drag the slider's handle (parameter 0.25, handle rows 198 to 218) up by 60 rows.
  xdotool({"mousemove", "--window", id,    "301",   "208", "mousedown", "1",   "sleep",     "0.1",
           "mousemove", "--window", id,    "301",   "178", "sleep",     "0.1", "mousemove", "--window",
           id,          "301",      "148", "sleep", "0.1", "mouseup",   "1"});
  // Inside the kick button, which reports 1 and then 0 for a click. The next click lands in the
  // on/off button, which reports 1.
  xdotool({"mousemove", "--window", id, "256", "113", "click", "1"});
  xdotool({"mousemove", "--window", id, "164", "64", "click", "1"});
  // lumo-window names itself, so the text field edits on a double click.
  xdotool({"mousemove", "--window", id, "300", "69", "click", "--repeat", "2", "--delay", "80", "1"});
  // The handle's top moved from 198 to 138, now 48 rows below the upper end of its travel: 1 - 48
  // / 144 = 0.6667.
  ASSERT_TRUE(waitForLine("slider 0.6667")) << window.output();
  // Typing has to wait until the box has the keyboard; earlier keys would be logged as keys
  // instead of becoming text.
  ASSERT_TRUE(waitForLine("edit")) << window.output();
  xdotool({"type", "--delay", "20", "hello"});
  xdotool({"key", "Return"});
  ASSERT_TRUE(waitForLine("text hello")) << window.output();
  // With no edit open, keys go to the host window, which hands them to the plug-in.
  xdotool({"mousemove", "--window", id, "600", "200", "key", "Up"});
  ASSERT_TRUE(waitForLine("key 12 0"));

  window.terminate();
  // Exit code 0 shows that SIGTERM leads to an orderly end. The log is read after this, because
  // "close" is written during the shutdown.
  EXPECT_EQ(window.finish(10s), 0) << window.output();
  const std::vector<std::string> expected = {"kick 1", "kick 0", "toggle 1", "close"};
  // Checks that the lines are there, not their order.
  for (const std::string& line : expected) EXPECT_TRUE(logged(line)) << line;
}

TEST_F(OnVirtualDisplay, MessageBoxStaysUntilItIsConfirmed) {
  toolkit_test::X11TestWindow host(display->name);
  ASSERT_TRUE(host.open());
  // The box opens its own connection to the display the environment names.
  const char* previous = std::getenv("DISPLAY");
  // Copied, because the setenv() below may invalidate the pointer that getenv() returned.
  const std::string restore = previous ? previous : "";
  // Set before the other thread starts, since changing the environment while another thread reads
  // it is a data race.
  setenv("DISPLAY", display->name.c_str(), 1);
  // showMessageBox() returns only once the box is confirmed, so it runs on its own thread while
  // the test looks for the window and presses the key.
  auto shown = std::async(std::launch::async, [&host] {
    vst::showMessageBox(host.pointer(), "Something went wrong.", "Lumo Message Test");
  });
  const std::string id = findWindow("Lumo Message Test");
  ASSERT_FALSE(id.empty());
  // A timeout is the expected result: the box is still waiting.
  EXPECT_EQ(shown.wait_for(300ms), std::future_status::timeout);
  xdotool({"key", "--window", id, "Return"});
  EXPECT_EQ(shown.wait_for(10s), std::future_status::ready);
  // Reached after the box's thread has ended in the normal case. A variable that was unset is
  // removed again, not left as an empty string.
  if (previous) {
    setenv("DISPLAY", restore.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

// The handler is a lambda without captures, so it passes what it received to the test through this
// variable.
std::vector<std::string> handledMessages;

TEST(MessageBox, GoesToTheHandlerWhileOneIsSet) {
  handledMessages.clear();
  const vst::MessageBoxHandler previous = vst::setMessageBoxHandler([](const char* text, const char* caption) {
    handledMessages = {text, caption};
  });
  vst::showMessageBox(nullptr, "text", "caption");
  // Setting a handler returns the one it replaces. A non-null result shows that the test's handler
  // was still in place, and the same call restores the previous one.
  EXPECT_NE(vst::setMessageBoxHandler(previous), nullptr);
  EXPECT_EQ(handledMessages, (std::vector<std::string>{"text", "caption"}));
}

}  // namespace
