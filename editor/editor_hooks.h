// What the editor's own controls ask of the editor besides valueChanged. Their listener is always the editor; a
// control whose listener is something else simply has nobody to ask.
#pragma once

#include <cstdint>

#include "toolkit/view.h"

namespace lumo {

class EditorHooks {
 public:
  // At the start of every mouse press on an own control.
  virtual void controlPressed(vst::CControl* control) = 0;
  // A right-button press on a slider.
  virtual void learnPressed(std::int32_t column) = 0;
  // A completed press on the learn button.
  virtual void learnErase() = 0;
  // A list's first visible row changed; range = rows that can scroll away, origin = the control that scrolled it.
  virtual void listScrolled(std::int32_t firstVisible, std::int32_t range, vst::CControl* origin) = 0;
  // The style every text field takes at creation and after each edit.
  virtual std::int32_t textFieldStyle() const = 0;

 protected:
  ~EditorHooks() = default;
};

inline EditorHooks* hooksOf(vst::CControlListener* listener) {
  return dynamic_cast<EditorHooks*>(listener);
}

}  // namespace lumo
