/*
 * Stores rows as fixed-size text buffers and draws as many whole rows as fit, starting at the
 * first visible one. Selecting and scrolling change numbers and mark the view dirty; the drawing
 * follows later. A changed first row is reported to the editor with its origin, so that a scroll
 * bar which caused the move is not moved again. The listener's valueChanged comes from mouse
 * presses alone, so code that selects a row must act on it itself.
 */
#include "editor/list_box.h"

#include <algorithm>
#include <cstring>

#include "editor/editor_hooks.h"

namespace lumo {

ListBox::ListBox(const vst::CRect& size, vst::CControlListener* listener, int tag, std::int32_t count,
                 vst::CBitmap* background)
    : vst::CControl(size, listener, tag, background), height(size.height()), visibleRows(size.height() / rowHeight) {
  setRowCount(count);
}

// Jumps to the top without reporting it, so the caller has to reset the scroll bar. A negative
// count gives an empty list.
void ListBox::setRowCount(std::int32_t count) {
  rowCount = std::max(count, 0);
  rows.assign(static_cast<std::size_t>(rowCount), std::array<char, kRowTextSize>{});
  selection = -1;
  firstVisible = 0;
  setDirty();
}

void ListBox::setRow(std::int32_t index, const char* text) {
  if (index < 0 || index >= rowCount || !text) return;
  std::array<char, kRowTextSize>& row = rows[static_cast<std::size_t>(index)];
  // Stops at 255 characters, which leaves room for the terminating zero.
  const std::size_t length = strnlen(text, kRowTextSize - 1);
  std::memcpy(row.data(), text, length);
  row[length] = 0;
  setDirty();
}

const char* ListBox::getRow(std::int32_t index) const {
  return index >= 0 && index < rowCount ? rows[static_cast<std::size_t>(index)].data() : nullptr;
}

std::int32_t ListBox::scrollRange() const {
  // 30 rows with 22 visible leave 8 to scroll; a list that fits gives 0.
  return std::max(rowCount - visibleRows, 0);
}

void ListBox::reportScroll(vst::CControl* origin) {
  if (EditorHooks* hooks = hooksOf(listener)) hooks->listScrolled(firstVisible, scrollRange(), origin);
}

void ListBox::select(std::int32_t row) {
  if (row < 0) row = -1;
  // Checked before anything changes, so a row past the end keeps both selection and scroll
  // position. In an empty list that includes row 0.
  if (row >= rowCount) return;
  const std::int32_t oldSelection = selection;
  const std::int32_t oldFirst = firstVisible;
  selection = row;
  if (row >= 0) {
    if (row < firstVisible) {
      firstVisible = row;
    } else if (row >= firstVisible + visibleRows) {
      // Scrolls just far enough to make the row the last visible one: with 22 rows visible, row 25
      // puts row 4 on top.
      firstVisible = row - visibleRows + 1;
    }
  }
  if (selection != oldSelection || firstVisible != oldFirst) setDirty();
  // No origin is named, so the scroll bar follows.
  if (firstVisible != oldFirst) reportScroll(nullptr);
}

bool ListBox::selectNext() {
  const std::int32_t row = selection + 1;
  if (row >= rowCount) return false;
  select(row);
  return true;
}

bool ListBox::selectPrevious() {
  // Without a selection this starts from rowCount, giving the last row; an empty list gives -1 and
  // false.
  const std::int32_t row = (selection >= 0 ? selection : rowCount) - 1;
  if (row < 0) return false;
  select(row);
  return true;
}

void ListBox::scrollTo(std::int32_t row, vst::CControl* origin) {
  if (row < 0) return;
  row = std::min(row, scrollRange());
  // Ends here when nothing moves, so repeated scroll bar values cause neither a redraw nor a
  // report.
  if (row == firstVisible) return;
  firstVisible = row;
  setDirty();
  reportScroll(origin);
}

void ListBox::setRowHeight(std::int32_t newHeight) {
  if (newHeight <= 0) return;
  rowHeight = newHeight;
  // A partly fitting row is not counted: 296 pixels at height 13 give 22 rows, with 10 pixels left
  // over.
  visibleRows = height / rowHeight;
}

void ListBox::setMarking(std::int32_t& field, std::int32_t value) {
  if (field != value) setDirty();
  field = value;
}

void ListBox::setColour(vst::CColor& field, const vst::CColor& color) {
  if (!(field == color)) setDirty();
  field = color;
}

void ListBox::setTextInset(std::int32_t x, std::int32_t y) {
  setMarking(insetX, x);
  setMarking(insetY, y);
}

void ListBox::setFont(std::int32_t newFont) {
  setMarking(font, newFont);
}
void ListBox::setHoriAlign(std::int32_t align) {
  setMarking(alignment, align);
}
void ListBox::setStyle(std::int32_t newStyle) {
  setMarking(style, newStyle);
}
void ListBox::setTxtFace(std::int32_t face) {
  setMarking(textFace, face);
}

void ListBox::draw(vst::CDrawContext* context) {
  if (style & vst::kNoDrawStyle) {
    setDirty(false);
    return;
  }
  if (background) {
    // The offset picks the part of the bitmap to show, so a list can use the window's artwork as
    // its own background.
    drawBitmap(context, background, size, backOffset);
  } else if (!transparent) {
    context->setFillColor(backColor);
    context->fillRect(size);
    if (!(style & (vst::k3DIn | vst::k3DOut))) {
      context->setFrameColor(frameColor);
      context->drawRect(size);
    }
  }
  vst::CRect box(size.left, size.top, size.right, size.top + rowHeight);
  if (font == vst::kNormalFontSmaller) box.top -= 1;
  // Ends at the last row that fits or the last that exists, whichever comes first.
  for (std::int32_t i = firstVisible; i - firstVisible < visibleRows && i < rowCount; ++i) {
    if (i == selection) {
      context->setFillColor(selectionColor);
      context->fillRect(box);
    }
    drawRow(context, i, box);
    box.offset(0, rowHeight);
  }
  setDirty(false);
}

void ListBox::drawRow(vst::CDrawContext* context, std::int32_t index, const vst::CRect& box) {
  if (style & (vst::k3DIn | vst::k3DOut)) {
    const bool sunken = (style & vst::k3DIn) != 0;
    // A sunken row has its left and top edges in the back colour and its right and bottom edges in
    // the frame colour; a raised row swaps them. With both style bits set, sunken wins.
    context->setFrameColor(sunken ? backColor : frameColor);
    context->moveTo(vst::CPoint(box.left, box.bottom));
    context->lineTo(vst::CPoint(box.left, box.top));
    context->lineTo(vst::CPoint(box.right + 1, box.top));
    context->setFrameColor(sunken ? frameColor : backColor);
    context->moveTo(vst::CPoint(box.right, box.top + 1));
    context->lineTo(vst::CPoint(box.right, box.bottom));
    context->lineTo(vst::CPoint(box.left, box.bottom));
  }
  if (!(style & vst::kNoTextStyle)) {
    const char* text = rows[static_cast<std::size_t>(index)].data();
    context->setFont(font, vst::kNormalFace);
    context->setFillColor(backColor);
    const vst::CRect textBox(box.left + insetX, box.top + insetY, box.right, box.bottom);
    // The shadow is drawn first, one pixel right and down, so that the text lies on top of it.
    if (style & vst::kShadowText) {
      vst::CRect shadowBox = textBox;
      shadowBox.offset(1, 1);
      context->setFontColor(shadowColor);
      context->drawString(text, shadowBox, !textTransparency, alignment);
    }
    context->setFontColor(fontColor);
    context->drawString(text, textBox, !textTransparency, alignment);
  }
}

void ListBox::mouse(vst::CDrawContext* context, vst::CPoint& where) {
  if (EditorHooks* hooks = hooksOf(listener)) hooks->controlPressed(this);
  if (!mouseEnabled) return;
  // For example y = 150 in a list with top 110, row height 13 and first row 4: 40 / 13 = 3, so row
  // 7. A press below the last row leaves the selection as it was, but the listener is still
  // called.
  select((where.y - size.top) / rowHeight + firstVisible);
  if (listener) listener->valueChanged(context, this);
}

}  // namespace lumo
