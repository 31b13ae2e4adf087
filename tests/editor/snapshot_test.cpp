// The whole window compared with committed pictures, for a few programs and states. To draw them anew after an
// intended change of the artwork or the layout: LUMO_UPDATE_GOLDEN=1 lumo-editor-tests --gtest_filter='Snapshot*'
#include <cstdlib>
#include <ostream>
#include <string>

#include "tests/editor/editor_fixture.h"

namespace lumo::test {
namespace {

// Channels may differ this much (text rendering of another font build); no pixel may differ more.
constexpr int kChannelTolerance = 16;

// One case: `name` is both the PNG's file name and the test's suffix, so it must be unique and
// hold just letters, digits and underscores. A null `prepare` leaves the window as the program
// shows it.
struct Snapshot {
  const char* name;
  std::int32_t program;
  void (*prepare)(MachineEditor*, MachinePlugin&);
};

// GoogleTest finds this by argument lookup; without it a failing case would be printed as the raw
// bytes of the struct.
void PrintTo(const Snapshot& snapshot, std::ostream* out) {
  *out << snapshot.name;
}

class SnapshotTest : public EditorTest, public ::testing::WithParamInterface<Snapshot> {};

TEST_P(SnapshotTest, TheWindowLooksAsCommitted) {
  const Snapshot& snapshot = GetParam();
  plugin.selectProgram(snapshot.program);
  if (snapshot.prepare) snapshot.prepare(editor(), plugin);
  // Runs after both the program change and `prepare`, so the picture includes what the editor
  // updates while idle.
  editor()->idle();
  const Picture shown = picture();
  const std::string path = std::string(LUMO_GOLDEN_DIR) + "/" + snapshot.name + ".png";
  // Setting the variable is enough, whatever its value. The skip ends the test here, so a run that
  // writes pictures compares nothing.
  if (std::getenv("LUMO_UPDATE_GOLDEN")) {
    ASSERT_TRUE(shown.save(path)) << path;
    GTEST_SKIP() << "wrote " << path;
  }
  const Picture golden = Picture::load(path);
  // The assertions end the test on a missing or differently sized picture, so pixels are counted
  // just for pictures of equal size.
  ASSERT_FALSE(golden.empty()) << path << " is missing; LUMO_UPDATE_GOLDEN=1 draws it";
  ASSERT_EQ(golden.width(), shown.width());
  ASSERT_EQ(golden.height(), shown.height());
  const int differing = shown.differences(golden, kChannelTolerance);
  // `TempDir()` ends with a separator already. The committed picture stays untouched.
  if (differing > 0) shown.save(::testing::TempDir() + snapshot.name + "-actual.png");
  EXPECT_EQ(differing, 0) << "see " << ::testing::TempDir() << snapshot.name << "-actual.png";
}

INSTANTIATE_TEST_SUITE_P(Programs, SnapshotTest,
                         ::testing::Values(Snapshot{"program_00", 0, nullptr}, Snapshot{"program_02", 2, nullptr},
                                           Snapshot{"program_08", 8, nullptr},
                                           Snapshot{"program_17_focused_learning", 17,
                                                    [](MachineEditor* editor, MachinePlugin& plugin) {
                                                      editor->controlPressed(editor->programListBox());
                                                      editor->learnPressed(2);
                                                      plugin.setParameter(0, 0.8f);
                                                    }},
                                           Snapshot{"program_05_about", 5,
                                                    [](MachineEditor* editor, MachinePlugin&) {
                                                      // A real press at window coordinates, so the result
                                                      // depends on which control lies at (60, 40).
                                                      vst::HeadlessWindow* window = headless(editor);
                                                      window->press(vst::CPoint(60, 40), vst::kLButton);
                                                    }}),
                         [](const ::testing::TestParamInfo<Snapshot>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumo::test
