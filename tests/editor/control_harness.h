// One control on a headless frame of its own, with a listener that records what the control reports and asks.
#pragma once

#include <memory>
#include <tuple>
#include <vector>

#include "editor/editor_hooks.h"
#include "resources/lumo_resources.h"
#include "tests/editor/picture.h"
#include "toolkit/frame.h"
#include "toolkit/headless_window.h"

namespace lumo::test {

class RecordingListener : public vst::CControlListener, public EditorHooks {
 public:
  void valueChanged(vst::CDrawContext* context, vst::CControl* control) override {
    reports.push_back(control->getValue());
    // As the editor does: what changed is drawn at once.
    if (context && control->isDirty()) control->draw(context);
  }
  void controlPressed(vst::CControl* control) override { pressed.push_back(control); }
  void learnPressed(std::int32_t column) override { learned.push_back(column); }
  void learnErase() override { ++erased; }
  void listScrolled(std::int32_t first, std::int32_t range, vst::CControl* origin) override {
    scrolls.emplace_back(first, range, origin);
  }
  std::int32_t textFieldStyle() const override { return style; }

  std::vector<float> reports;
  std::vector<vst::CControl*> pressed;
  std::vector<std::int32_t> learned;
  int erased = 0;
  std::vector<std::tuple<std::int32_t, std::int32_t, vst::CControl*>> scrolls;
  std::int32_t style = 0;
};

// Keeps a picture of the frame each time a tracking loop lets time pass, so what a press shows while it lasts can
// be looked at afterwards.
class FilmingWindow : public vst::HeadlessWindow {
 public:
  void pause() override {
    if (frame) film.push_back(Picture::of(frame->getBackBuffer()));
  }
  std::vector<Picture> film;
};

// The frame k (of `count` stacked frames) of `art` that `picture` shows in `rect`; -1 when none.
inline int shownFrame(const Picture& picture, const vst::CRect& rect, const Picture& art, int count) {
  const int height = art.height() / count;
  for (int k = 0; k < count; ++k) {
    if (picture.shows(art, vst::CRect(0, k * height, art.width(), (k + 1) * height), rect.left, rect.top, false)) {
      return k;
    }
  }
  return -1;
}

class ControlHarness {
 public:
  explicit ControlHarness(const vst::CRect& size = vst::CRect(0, 0, 640, 420)) {
    registerBitmapResources();
    auto headless = std::make_unique<FilmingWindow>();
    window = headless.get();
    frame = std::make_unique<vst::CFrame>(size, std::move(headless), nullptr);
  }
  // The frame takes ownership.
  template <typename Control>
  Control* add(Control* control) {
    frame->addView(control);
    frame->update();
    return control;
  }
  void press(int x, int y, int buttons, std::initializer_list<vst::PointerState> moves = {}) {
    window->press(vst::CPoint(x, y), buttons, moves);
  }

  RecordingListener listener;
  Picture picture() const { return Picture::of(frame->getBackBuffer()); }

  FilmingWindow* window;
  std::unique_ptr<vst::CFrame> frame;
};

}  // namespace lumo::test
