// A top-level X11 window of the test's own, as a host would give a plug-in. Xlib stays in the .cpp: its macros
// (None, Bool) collide with GoogleTest's names.
#pragma once

#include <memory>
#include <string>

namespace toolkit_test {

class X11TestWindow {
 public:
  // Not open() when the display cannot be reached.
  explicit X11TestWindow(const std::string& display);
  ~X11TestWindow();
  X11TestWindow(const X11TestWindow&) = delete;
  X11TestWindow& operator=(const X11TestWindow&) = delete;

  bool open() const;
  // The X Window id cast to a pointer.
  void* pointer() const;

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace toolkit_test
