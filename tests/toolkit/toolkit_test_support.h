// Helpers of the toolkit tests: a headless frame, bitmaps made on the fly, views and listeners that record.
#pragma once

#include <cairo.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "toolkit/headless_window.h"
#include "toolkit/toolkit.h"

namespace toolkit_test {

// Paints a bitmap with `paint` and registers it as a PNG resource under `id`.
void registerBitmap(int id, int width, int height, const std::function<void(cairo_t*)>& paint);
// One colour per block of rows: frame k of a bitmap of stacked frames.
void registerStackedBitmap(int id, int width, int frameHeight, const std::vector<vst::CColor>& frames);

void fill(cairo_t* cr, const vst::CRect& rect, const vst::CColor& color);

// A frame on a headless window, with access to both.
struct HeadlessFrame {
  explicit HeadlessFrame(const vst::CRect& size = vst::CRect(0, 0, 200, 150), vst::AEffGUIEditor* editor = nullptr);
  vst::HeadlessWindow* window;
  std::unique_ptr<vst::CFrame> frame;

  vst::CColor pixel(int x, int y) const { return window->pixel(x, y); }
  // Paints the whole frame in one colour (no background bitmap, no views drawn).
  void clear(const vst::CColor& color);
};

// The order in which things happened, shared by the recorders of a test.
using EventLog = std::vector<std::string>;

// Fills its rectangle with a colour; counts draws and presses.
class ProbeView : public vst::CView {
 public:
  ProbeView(const vst::CRect& size, const vst::CColor& color, std::string name = {}, EventLog* log = nullptr,
            bool* deleted = nullptr)
      : CView(size), color(color), name(std::move(name)), log(log), deleted(deleted) {}
  ~ProbeView() override {
    if (deleted) *deleted = true;
  }
  void draw(vst::CDrawContext* context) override;
  void mouse(vst::CDrawContext* context, vst::CPoint& where) override;

  vst::CColor color;
  std::string name;
  EventLog* log;
  bool* deleted;
  int draws = 0;
  int presses = 0;
  vst::CPoint lastPress;
};

struct Report {
  int tag;
  float value;
  std::string text;
};

class RecordingListener : public vst::CControlListener {
 public:
  explicit RecordingListener(EventLog* log = nullptr) : log(log) {}
  void valueChanged(vst::CDrawContext* context, vst::CControl* control) override;
  std::vector<float> values() const;

  std::vector<Report> reports;
  EventLog* log;
};

}  // namespace toolkit_test

namespace vst {

inline void PrintTo(const CColor& color, std::ostream* out) {
  *out << "(" << int{color.red} << ", " << int{color.green} << ", " << int{color.blue} << ")";
}
inline void PrintTo(const CRect& rect, std::ostream* out) {
  *out << "(" << rect.left << ", " << rect.top << ") - (" << rect.right << ", " << rect.bottom << ")";
}
inline void PrintTo(const CPoint& point, std::ostream* out) {
  *out << "(" << point.x << ", " << point.y << ")";
}

}  // namespace vst
