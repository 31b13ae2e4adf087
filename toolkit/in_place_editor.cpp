/*
 * Edits one line of text in a box over a field: key changes the text or reports commit or cancel,
 * press places the caret, and draw paints the result. The selection is the span between anchor and
 * caret; equal values mean a bare caret. Drawing and single presses both take the text position
 * from textOrigin, which also settles the scroll, so a press is measured against the text as
 * drawn.
 */
#include "toolkit/in_place_editor.h"

#include <cstdlib>

#include "toolkit/text_edit.h"

namespace vst {
namespace {

constexpr int kMargin = 2;
constexpr CColor kSelectionBack{0, 120, 215, 255};
constexpr CColor kSelectionText{255, 255, 255, 255};

}  // namespace

// The initialisers run in the header's member order, so edited is filled before caret takes its
// size.
InPlaceEditor::InPlaceEditor(CTextEdit* field)
    : owner(field), box(field->getViewSize()), original(field->getText()), edited(original), caret(edited.size()) {}

InPlaceEditor::KeyResult InPlaceEditor::key(const VstKeyCode& key) {
  const bool shift = (key.modifier & MODIFIER_SHIFT) != 0;
  switch (key.virt) {
    case VKEY_RETURN:
    case VKEY_ENTER:
      return KeyResult::kCommit;
    case VKEY_ESCAPE:
      return KeyResult::kCancel;
    case VKEY_BACK:
      // Without a selection the character before the caret is selected first, so one deletion path
      // serves both cases; at position 0 nothing is erased.
      if (anchor == caret && caret > 0) anchor = caret - 1;
      replaceSelection("");
      return KeyResult::kHandled;
    case VKEY_DELETE:
      if (anchor == caret && caret < edited.size()) anchor = caret + 1;
      replaceSelection("");
      return KeyResult::kHandled;
    case VKEY_LEFT:
      // With a selection and no shift, the arrow collapses to the selection's near end instead of
      // stepping.
      moveCaret(!shift && anchor != caret ? selectionStart() : (caret > 0 ? caret - 1 : 0), shift);
      return KeyResult::kHandled;
    case VKEY_RIGHT:
      moveCaret(!shift && anchor != caret ? selectionEnd() : (caret < edited.size() ? caret + 1 : caret), shift);
      return KeyResult::kHandled;
    case VKEY_HOME:
      moveCaret(0, shift);
      return KeyResult::kHandled;
    case VKEY_END:
      moveCaret(edited.size(), shift);
      return KeyResult::kHandled;
    default:
      break;
  }
  if (key.modifier & (MODIFIER_CONTROL | MODIFIER_COMMAND)) {
    if (key.character == 'a' || key.character == 'A') {
      anchor = 0;
      caret = edited.size();
    }
    // Other Control or Command combinations end here too, so they never insert a letter.
    return KeyResult::kHandled;
  }
  const int character = key.virt == VKEY_SPACE && key.character == 0 ? ' ' : key.character;
  if (character >= 32 && character <= 255 && character != 127)
    replaceSelection(std::string(1, static_cast<char>(character)));
  return KeyResult::kHandled;
}

void InPlaceEditor::replaceSelection(const std::string& insert) {
  const std::size_t start = selectionStart();
  edited.erase(start, selectionEnd() - start);
  // The room is taken after the erase, so typing over a selection works even in a full text. At
  // 255 characters with no selection the room is 0 and the insert shrinks to nothing.
  const std::size_t room = CTextEdit::kMaxTextLength - edited.size();
  const std::string kept = insert.substr(0, room);
  edited.insert(start, kept);
  anchor = caret = start + kept.size();
}

void InPlaceEditor::moveCaret(std::size_t position, bool extend) {
  caret = position;
  if (!extend) anchor = position;
}

int InPlaceEditor::prefixWidth(CDrawContext* context, std::size_t length) {
  return context->getStringWidth(edited.substr(0, length).c_str());
}

int InPlaceEditor::textOrigin(CDrawContext* context) {
  // The widths below depend on the font set here, as do the callers' later prefixWidth calls.
  context->setFont(owner->getFont(), owner->getTxtFace());
  const int inner = box.width() - 2 * kMargin;
  const int full = prefixWidth(context, edited.size());
  if (full <= inner) {
    scroll = 0;
    if (owner->getHoriAlign() == kCenterText) return box.left + (box.width() - full) / 2;
    if (owner->getHoriAlign() == kRightText) return box.right - kMargin - full;
    return box.left + kMargin;
  }
  const int caretX = prefixWidth(context, caret);
  // With inner 96, full 150 and the caret at the end, scroll becomes 54; moving the caret to 0
  // brings it back to 0. The last limit closes the gap that deleting text would leave at the
  // right.
  if (caretX - scroll > inner) scroll = caretX - inner;
  if (caretX < scroll) scroll = caretX;
  if (scroll > full - inner) scroll = full - inner;
  return box.left + kMargin - scroll;
}

void InPlaceEditor::press(CDrawContext* context, const CPoint& where, int clickCount) {
  if (clickCount >= 2) {
    anchor = 0;
    caret = edited.size();
    return;
  }
  const int origin = textOrigin(context);
  std::size_t best = 0;
  int bestDistance = std::abs(origin - where.x);
  for (std::size_t i = 1; i <= edited.size(); ++i) {
    const int distance = std::abs(origin + prefixWidth(context, i) - where.x);
    // The strict comparison keeps the left boundary on a tie. With origin 10 and prefix widths 8
    // and 16, a press at 15 gives distances 5, 3 and 11, so the caret goes to 1.
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  moveCaret(best, false);
}

void InPlaceEditor::draw(CDrawContext* context) {
  const CRect oldClip = context->getClipRect();
  context->setClipRect(box.intersection(oldClip));
  context->setFillColor(owner->getBackColor());
  context->fillRect(box);

  const int origin = textOrigin(context);
  const int lineHeight = fontPixelSize(owner->getFont()) + 2;
  const int lineTop = box.top + (box.height() - lineHeight) / 2;
  const std::size_t start = selectionStart();
  const std::size_t end = selectionEnd();
  const int startX = origin + prefixWidth(context, start);
  const int endX = origin + prefixWidth(context, end);
  if (start < end) {
    context->setFillColor(kSelectionBack);
    context->fillRect(CRect(startX, lineTop, endX, lineTop + lineHeight));
  }
  const auto piece = [&](std::size_t from, std::size_t to, int x, const CColor& color) {
    if (from >= to) return;
    context->setFontColor(color);
    context->drawString(edited.substr(from, to - from).c_str(), CRect(x, box.top, box.right, box.bottom), false,
                        kLeftText);
  };
  piece(0, start, origin, owner->getFontColor());
  piece(start, end, startX, kSelectionText);
  piece(end, edited.size(), endX, owner->getFontColor());
  if (start == end) {
    context->setFillColor(owner->getFontColor());
    context->fillRect(CRect(startX, lineTop, startX + 1, lineTop + lineHeight));
  }
  context->setClipRect(oldClip);
}

}  // namespace vst
