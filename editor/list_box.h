// The editor's list: single-line rows of fixed height, one optional selected row and a first visible row. Scrolling
// is reported to the editor, which keeps the scroll bar in step.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "toolkit/view.h"

namespace lumo {

class ListBox : public vst::CControl {
 public:
  static constexpr int kRowTextSize = 256;

  ListBox(const vst::CRect& size, vst::CControlListener* listener, int tag, std::int32_t rowCount,
          vst::CBitmap* background);

  // All rows empty again, no selection, scrolled to the top.
  void setRowCount(std::int32_t count);
  // Keeps at most kRowTextSize - 1 characters.
  void setRow(std::int32_t index, const char* text);
  const char* getRow(std::int32_t index) const;

  // -1 (or any negative row) clears the selection; a row past the last is ignored. Scrolls the row into view.
  void select(std::int32_t row);
  // From no selection: row 0 and the last row. Neither moves past the ends.
  bool selectNext();
  bool selectPrevious();
  // Limited to the rows that can scroll away; a negative row is ignored.
  void scrollTo(std::int32_t row, vst::CControl* origin);

  void setRowHeight(std::int32_t height);
  void setTextInset(std::int32_t x, std::int32_t y);
  void setFont(std::int32_t newFont);
  void setFontColor(const vst::CColor& color) { setColour(fontColor, color); }
  void setBackColor(const vst::CColor& color) { setColour(backColor, color); }
  void setSelectionColor(const vst::CColor& color) { setColour(selectionColor, color); }
  void setFrameColor(const vst::CColor& color) { setColour(frameColor, color); }
  void setShadowColor(const vst::CColor& color) { setColour(shadowColor, color); }
  void setHoriAlign(std::int32_t align);
  void setStyle(std::int32_t newStyle);
  void setTxtFace(std::int32_t face);
  void setTextTransparency(bool state) { textTransparency = state; }

  std::int32_t getRowCount() const { return rowCount; }
  std::int32_t getSelection() const { return selection; }
  std::int32_t getFirstVisible() const { return firstVisible; }
  std::int32_t getVisibleRows() const { return visibleRows; }
  std::int32_t getRowHeight() const { return rowHeight; }
  const vst::CColor& getSelectionColor() const { return selectionColor; }

  void draw(vst::CDrawContext* context) override;
  void mouse(vst::CDrawContext* context, vst::CPoint& where) override;

 private:
  std::int32_t scrollRange() const;
  void reportScroll(vst::CControl* origin);
  void setColour(vst::CColor& field, const vst::CColor& color);
  void setMarking(std::int32_t& field, std::int32_t value);
  void drawRow(vst::CDrawContext* context, std::int32_t index, const vst::CRect& box);

  std::int32_t rowCount = 0;
  std::vector<std::array<char, kRowTextSize>> rows;
  std::int32_t selection = -1;
  std::int32_t height;
  std::int32_t rowHeight = 14;
  std::int32_t visibleRows;
  std::int32_t firstVisible = 0;
  std::int32_t insetX = 0;
  std::int32_t insetY = 0;
  std::int32_t font = vst::kNormalFont;
  vst::CColor fontColor = vst::kWhiteCColor;
  vst::CColor backColor = vst::kBlackCColor;
  vst::CColor selectionColor = vst::kBlackCColor;
  vst::CColor frameColor = vst::kBlackCColor;
  vst::CColor shadowColor = vst::kRedCColor;
  std::int32_t alignment = vst::kLeftText;
  std::int32_t style = 0;
  std::int32_t textFace = vst::kNormalFace;
  bool textTransparency = true;
};

}  // namespace lumo
