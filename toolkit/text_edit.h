// A text field: a one-line text on a background; pressed, it opens the frame's in-place editor over itself.
#pragma once

#include "toolkit/view.h"

namespace vst {

class CTextEdit : public CControl {
 public:
  static constexpr int kMaxTextLength = 255;

  CTextEdit(const CRect& size, CControlListener* listener, int tag, const char* text = nullptr,
            CBitmap* background = nullptr, int style = 0);

  // At most kMaxTextLength characters are kept; the field is marked dirty only when the text changes.
  void setText(const char* newText);
  const char* getText() const { return text; }

  void setFont(int newFont);
  int getFont() const { return font; }
  void setFontColor(const CColor& color);
  const CColor& getFontColor() const { return fontColor; }
  // Fill of the edit box, and behind the text when text transparency is off.
  void setBackColor(const CColor& color);
  const CColor& getBackColor() const { return backColor; }
  void setHoriAlign(int align);
  int getHoriAlign() const { return horiAlign; }
  void setTxtFace(int face);
  int getTxtFace() const { return txtFace; }
  void setStyle(int newStyle) { style = newStyle; }
  int getStyle() const { return style; }
  void setTextTransparency(bool state) { textTransparency = state; }
  bool getTextTransparency() const { return textTransparency; }

  // Background bitmap from the background offset (or the back colour without one, unless transparent), then the
  // text on one line, aligned and vertically centred; clears the dirty flag.
  void draw(CDrawContext* context) override;
  // A left press starts editing; with kDoubleClickStyle only the second press of a double click does.
  void mouse(CDrawContext* context, CPoint& where) override;

  // Opens the edit box over the field.
  virtual void takeFocus(CDrawContext* context);
  // End of editing (Enter, a press elsewhere, the window losing the keyboard): takes the box's text and closes it;
  // a text different from the one before editing goes to the listener.
  virtual void loseFocus(CDrawContext* context);
  bool isEditing() const;

 protected:
  char text[kMaxTextLength + 1] = {};
  int font = kNormalFontSmall;
  CColor fontColor = kWhiteCColor;
  CColor backColor = kBlackCColor;
  int horiAlign = kCenterText;
  int txtFace = kNormalFace;
  int style;
  bool textTransparency = true;
};

}  // namespace vst
