/*
 * Callers ask due() before show(), which restarts the refresh interval; clear() writes only if a
 * text is showing, so repeated calls cost nothing.
 */
#include "tools/render/status_line.h"

#include <cstdio>

namespace lumo::render {

StatusLine::StatusLine(bool enabled) : enabled(enabled), started(Clock::now()), shown(started) {}

bool StatusLine::due() const {
  if (!enabled) return false;
  const Clock::time_point now = Clock::now();
  // Short work never shows it.
  return now - started >= std::chrono::milliseconds(500) && now - shown >= std::chrono::milliseconds(250);
}

void StatusLine::show(const std::string& text) {
  shown = Clock::now();
  visible = true;
  // Returning to column 0 and erasing to the line's end keeps a shorter text from leaving remains.
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
}

void StatusLine::clear() {
  if (!visible) return;
  visible = false;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
}

}  // namespace lumo::render
