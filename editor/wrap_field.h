// A text field that spreads its text over a fixed number of lines, breaking at white space near the even split
// (slider names and the program description). Inactive and editing as ValueField.
#pragma once

#include <cstdint>

#include "editor/value_field.h"

namespace lumo {

class WrapField : public ValueField {
 public:
  WrapField(const vst::CRect& size, vst::CControlListener* listener, int tag, std::int32_t lines,
            vst::CBitmap* background, const char* text = nullptr, int style = 0);

  void draw(vst::CDrawContext* context) override;

  std::int32_t getLines() const { return lines; }

 private:
  std::int32_t lines;
};

}  // namespace lumo
