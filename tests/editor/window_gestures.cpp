/*
 * Makes the same gestures on an in-process editor and, through xdotool, on a window of an X
 * display, so that the pictures can be compared. Both paths share the points and the typed text
 * below, so changing one of these changes both. The in-process functions open an editor, act on
 * it, let it idle, and copy the back buffer before closing it.
 */
#include "tests/editor/window_gestures.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/editor/editor_fixture.h"
#include "tests/editor/x_screen.h"

namespace lumo::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr vst::CPoint kHandle(304, 134);
constexpr vst::CPoint kDragTo(304, 200);
constexpr vst::CPoint kValueField2(419, 69);
// kValueField2 is the centre of this rectangle: (390 + 448) / 2 = 419 and (56 + 82) / 2 = 69.
constexpr vst::CRect kValueField2Rect(390, 56, 448, 82);
constexpr char kTyped[] = "123.5";

std::string at(const vst::CPoint& point) {
  return std::to_string(point.x) + " " + std::to_string(point.y);
}

}  // namespace

Picture expectedPicture(bool afterGestures) {
  MachinePlugin plugin(nullptr, createMachineEditor);
  MachineEditor* editor = editorOf(plugin);
  editor->open(nullptr);
  editor->idle();
  if (afterGestures) {
    vst::HeadlessWindow* window = headless(editor);
    window->press(kHandle, vst::kLButton, {{kDragTo, vst::kLButton}});
    editor->idle();
    window->press(kValueField2, vst::kLButton);
    for (const char* c = kTyped; *c; ++c) {
      vst::VstKeyCode key{static_cast<unsigned char>(*c), 0, 0};
      editor->onKeyDown(key);
    }
    vst::VstKeyCode enter{0, vst::VKEY_RETURN, 0};
    editor->onKeyDown(enter);
    editor->idle();
  }
  Picture picture = Picture::of(editor->getFrame()->getBackBuffer());
  editor->close();
  return picture;
}

Picture expectedPictureAfterAutomation(int index, float value) {
  MachinePlugin plugin(nullptr, createMachineEditor);
  MachineEditor* editor = editorOf(plugin);
  editor->open(nullptr);
  editor->idle();
  plugin.setParameter(index, value);
  editor->idle();
  Picture picture = Picture::of(editor->getFrame()->getBackBuffer());
  editor->close();
  return picture;
}

std::string XdoTool::run(const std::string& arguments) const {
  std::string output;
  // The assignment in front of the command sets DISPLAY for xdotool alone.
  FILE* pipe = popen(("DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null").c_str(), "r");
  if (!pipe) return output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  return output;
}

// strtoul stops at the first newline, so of several ids the first counts, and empty output gives
// 0.
unsigned long XdoTool::findWindow(const std::string& namePattern) const {
  return std::strtoul(run("search --name '" + namePattern + "'").c_str(), nullptr, 10);
}

void XdoTool::performGestures(unsigned long window, const Picture& opened, int clicksToEdit) const {
  const std::string target = " --window " + std::to_string(window) + " ";
  run("mousemove" + target + at(kHandle) + " mousedown 1 sleep 0.2 mousemove" + target + at(kDragTo) +
      " sleep 0.2 mouseup 1");
  run("mousemove" + target + at(kValueField2) + " click --repeat " + std::to_string(clicksToEdit) + " --delay 60 1");
  // Keys sent before the edit box opens would miss it, so this waits up to 5 seconds for a change
  // inside the field's rectangle; the dragged handle, at column 304, lies outside it. If the time
  // runs out, the typing goes ahead.
  for (const Clock::time_point end = Clock::now() + 5s; Clock::now() < end;) {
    if (grabWindow(display, window, opened.width(), opened.height()).differences(opened, kValueField2Rect, 16) > 0) {
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  run(std::string("type --delay 30 ") + kTyped);
  run("key Return");
}

}  // namespace lumo::test
