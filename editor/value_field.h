// A one-line text field of the editor (slider value, minimum and maximum) that can be shown inactive: then only its
// inactive bitmap is drawn and presses are ignored. Takes the editor's text-field style at creation and after
// every edit.
#pragma once

#include "toolkit/text_edit.h"

namespace lumo {

class ValueField : public vst::CTextEdit {
 public:
  ValueField(const vst::CRect& size, vst::CControlListener* listener, int tag, vst::CBitmap* background,
             const char* text = nullptr, int style = 0);

  void draw(vst::CDrawContext* context) override;
  void mouse(vst::CDrawContext* context, vst::CPoint& where) override;
  void loseFocus(vst::CDrawContext* context) override;

  void setActive(bool state) { active = state; }
  bool isActive() const { return active; }
  void setInactiveBitmap(vst::CBitmap* bitmap) { inactiveBitmap = bitmap; }
  vst::CBitmap* getInactiveBitmap() const { return inactiveBitmap; }

 protected:
  // The inactive look; false when the field is active and must draw its text.
  bool drawInactive(vst::CDrawContext* context);

 private:
  void takeEditorStyle();

  bool active = true;
  vst::CBitmap* inactiveBitmap = nullptr;
};

}  // namespace lumo
