// One line of progress on stderr, redrawn in place: shown once the work has lasted half a second, refreshed at most
// four times a second, and wiped before other output and at the end.
#pragma once

#include <chrono>
#include <string>

namespace lumo::render {

class StatusLine {
 public:
  explicit StatusLine(bool enabled);
  ~StatusLine() { clear(); }
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // True when a new text would be shown now.
  bool due() const;
  void show(const std::string& text);
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled;
  bool visible = false;
  Clock::time_point started;
  Clock::time_point shown;
};

}  // namespace lumo::render
