// The one-line editor the frame opens over a text field (toolkit internal).
#pragma once

#include <cstddef>
#include <string>

#include "toolkit/draw_context.h"
#include "vst/vst2_abi.h"

namespace vst {

class CTextEdit;

class InPlaceEditor {
 public:
  enum class KeyResult { kHandled, kCommit, kCancel };

  // Starts with the field's text, all of it selected.
  explicit InPlaceEditor(CTextEdit* field);

  CTextEdit* field() const { return owner; }
  const CRect& rect() const { return box; }
  const std::string& text() const { return edited; }
  const std::string& originalText() const { return original; }
  std::size_t selectionStart() const { return anchor < caret ? anchor : caret; }
  std::size_t selectionEnd() const { return anchor < caret ? caret : anchor; }
  std::size_t caretPosition() const { return caret; }

  KeyResult key(const VstKeyCode& key);
  // A press inside the box: the caret moves to the nearest character boundary; a double click selects all.
  void press(CDrawContext* context, const CPoint& where, int clickCount);
  void draw(CDrawContext* context);

 private:
  void replaceSelection(const std::string& insert);
  void moveCaret(std::size_t position, bool extend);
  // x of the text's first character, keeping the caret inside the box.
  int textOrigin(CDrawContext* context);
  int prefixWidth(CDrawContext* context, std::size_t length);

  CTextEdit* owner;
  CRect box;
  std::string original;
  std::string edited;
  std::size_t anchor = 0;
  std::size_t caret = 0;
  int scroll = 0;
};

}  // namespace vst
