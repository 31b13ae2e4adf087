// The window's life: opened and closed any number of times, rebuilt from the plug-in each time, MIDI learn off at
// both ends, artwork released; the out-of-memory message when the background cannot be had.
#include <string>
#include <vector>

#include "editor/learn_button.h"
#include "resources/lumo_resources.h"
#include "tests/editor/editor_fixture.h"
#include "toolkit/message_box.h"
#include "toolkit/resources.h"

namespace lumo::test {
namespace {

using LifecycleTest = EditorTest;

TEST_F(LifecycleTest, ReopeningRebuildsFromTheCurrentStateAndSwitchesLearnOff) {
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // Steps of 5 through 21 programs reach each program once in the first 21 rounds, since 5 and
    // 21 share no factor. Round 5, for example, gives 25 % 21 = 4.
    const int program = (round * 5) % kPrograms;
    // A right press on slider 0 or 1 in turn, at x 304 or 363, arms learn so that the close below
    // has something to switch off.
    press(304 + 59 * (round % 2), 100, vst::kRButton);
    ASSERT_TRUE(plugin.learnArmed());
    editor()->close();
    EXPECT_FALSE(plugin.learnArmed());
    EXPECT_EQ(editor()->getFrame(), nullptr);
    for (int id = kFirstBitmap; id <= kLastBitmap; ++id) EXPECT_EQ(editor()->bitmap(id), nullptr);
    EXPECT_EQ(editor()->slider(0), nullptr);
    EXPECT_EQ(editor()->programListBox(), nullptr);

    // The state is changed while no window exists, so the reopened one can only show it by reading
    // the plug-in again.
    plugin.selectProgram(program);
    plugin.setParameter(0, 0.125f * (round % 8));
    // Learn was off after the close, so this toggle makes the check after reopening depend on open
    // switching it off itself.
    plugin.toggleLearn(3);
    openWindow();
    EXPECT_FALSE(plugin.learnArmed());
    EXPECT_EQ(editor()->programListBox()->getSelection(), program);
    EXPECT_STREQ(editor()->descriptionField()->getText(), record().description);
    EXPECT_FLOAT_EQ(editor()->slider(0)->getValue(), plugin.getParameter(0));
    EXPECT_EQ(editor()->slider(0)->getHandle(), editor()->bitmap(131));
    EXPECT_EQ(editor()->learnButton()->getValue(), 0.0f);
    EXPECT_EQ(editor()->focusedControl(), nullptr);
  }
}

TEST_F(LifecycleTest, AClosedWindowIgnoresEverythingAndClosesAgainSafely) {
  editor()->close();
  // The second close has no window left to take down and must do nothing.
  editor()->close();
  editor()->idle();
  plugin.selectProgram(4);
  plugin.setParameter(1, 0.3f);
  char name[] = "Closed";
  plugin.setProgramName(name);
  // Without lists to ask, the editor falls back to the plug-in's current program.
  EXPECT_EQ(editor()->selectedProgram(), 4);
  openWindow();
  EXPECT_STREQ(editor()->programListBox()->getRow(4), "Closed");
}

TEST(EditorRegistration, ThePluginGetsAnEditorThatKnowsItsStyleAndSize) {
  MachinePlugin plugin(nullptr, createMachineEditor);
  EXPECT_NE(plugin.getAeffect()->flags & vst::effFlagsHasEditor, 0);
  EXPECT_EQ(static_cast<EditorLink*>(editorOf(plugin)), plugin.editorLink());
  vst::ERect* rect = nullptr;
  // The size has to be available before open, because a host may ask for it to prepare its own
  // window.
  ASSERT_TRUE(editorOf(plugin)->getRect(&rect));
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->right, 640);
  EXPECT_EQ(rect->bottom, 420);
  EXPECT_EQ(editorOf(plugin)->textFieldStyle(), 0);
}

TEST(EditorRegistration, ThePluginCanBeDestroyedWithItsWindowOpen) {
  auto plugin = std::make_unique<MachinePlugin>(nullptr, createMachineEditor);
  ASSERT_TRUE(editorOf(*plugin)->open(nullptr));
  plugin->selectProgram(3);
  // There is no expectation after this: the test passes when destroying the plug-in with its
  // editor still open completes.
  plugin.reset();
}

struct Message {
  std::string text;
  std::string caption;
};
// A function-local static gives the plain handler function and the tests one shared list. It
// outlives a single test, so SetUp has to clear it.
std::vector<Message>& messages() {
  static std::vector<Message> shown;
  return shown;
}
// Installed in place of the message box, so the test can read the text instead of having a dialog
// appear.
void recordMessage(const char* text, const char* caption) {
  messages().push_back({text, caption});
}

// The background artwork cannot be decoded: the window says so, and is built anyway.
class MissingBackgroundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first editor of the process registers the artwork; the background is spoilt after that.
    MachinePlugin first(nullptr, createMachineEditor);
    // Replaces the background resource with bytes that do not form an image. This has to follow
    // the construction of the first editor, whose registration would otherwise put the real
    // artwork back.
    vst::registerResource(kBackgroundBitmap, kGarbage, sizeof kGarbage);
    messages().clear();
    previous = vst::setMessageBoxHandler(recordMessage);
  }
  // Handler and resources are shared by the whole process, so both are restored here; otherwise
  // later tests would open windows without their background.
  void TearDown() override {
    vst::setMessageBoxHandler(previous);
    registerBitmapResources();
  }

  // Static storage keeps the bytes valid after SetUp has returned.
  static constexpr unsigned char kGarbage[] = {1, 2, 3, 4};
  vst::MessageBoxHandler previous = nullptr;
};

TEST_F(MissingBackgroundTest, TheWindowShowsTheOutOfMemoryMessageAndOpensAtTheSizeFound) {
  MachinePlugin plugin(nullptr, createMachineEditor);
  MachineEditor* editor = editorOf(plugin);
  vst::ERect* rect = nullptr;
  ASSERT_TRUE(editor->getRect(&rect));
  EXPECT_EQ(rect->right, 640);
  EXPECT_EQ(rect->bottom, 420);
  ASSERT_TRUE(editor->open(nullptr));
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].text,
            "You need more memory available to load the Zorvex Lumo plugin.  Try quitting another running app or "
            "installing more physical RAM.");
  EXPECT_EQ(messages()[0].caption, "Not enough available memory to load Zorvex Lumo!");
  // The fixed 640 by 420 is reported before opening, but the frame takes its size from the
  // background found, which here is empty.
  EXPECT_EQ(editor->getFrame()->getViewSize(), vst::CRect());
  EXPECT_NE(editor->slider(5), nullptr);
  plugin.setParameter(0, 0.5f);
  editor->idle();
  editor->close();
  // Idling and closing must not repeat the message.
  EXPECT_EQ(messages().size(), 1u);
}

}  // namespace
}  // namespace lumo::test
