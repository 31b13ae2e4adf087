// The gestures the end-to-end window tests make with xdotool on program 0's window (the handle of slider 0 dragged
// from row 134 to row 200, the value field of slider 2 given 123.5), and the pictures an in-process plug-in's
// headless window shows before and after the same gestures.
#pragma once

#include <string>
#include <utility>

#include "tests/editor/picture.h"

namespace lumo::test {

// The window as an in-process plug-in's headless window shows it when it opens, or after the gestures.
Picture expectedPicture(bool afterGestures);
// The same window after its host set parameter `index` to `value` once it was open.
Picture expectedPictureAfterAutomation(int index, float value);

// xdotool on one display.
class XdoTool {
 public:
  explicit XdoTool(std::string display) : display(std::move(display)) {}
  // Its standard output.
  std::string run(const std::string& arguments) const;
  // The first window whose name matches the pattern, or 0.
  unsigned long findWindow(const std::string& namePattern) const;
  // The gestures on `window`, whose picture is `opened`: the field opens after `clicksToEdit` clicks (two where the
  // host has a name), and typing waits until its edit box shows.
  void performGestures(unsigned long window, const Picture& opened, int clicksToEdit) const;

 private:
  std::string display;
};

}  // namespace lumo::test
