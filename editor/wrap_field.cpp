/*
 * Draws a text over several lines of one field, or on a single line when it is short or narrow.
 * After the inactive look and the background are dealt with, the text is walked once from its
 * start, each line being cut at white space near an even share of the characters.
 */
#include "editor/wrap_field.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace lumo {

namespace {

// Texts this short never wrap; nor do texts narrower than this share of the field.
constexpr int kMinWrapLength = 9;
constexpr double kOneLineWidthShare = 0.81;
// Lines get a padding when each has more than this many pixels.
constexpr double kPaddedLineHeight = 3.3;
constexpr int kPadding = 3;

bool isBreak(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

WrapField::WrapField(const vst::CRect& size, vst::CControlListener* listener, int tag, std::int32_t lines,
                     vst::CBitmap* background, const char* text, int style)
    : ValueField(size, listener, tag, background, text, style), lines(lines) {}

void WrapField::draw(vst::CDrawContext* context) {
  if (drawInactive(context)) return;
  drawBitmap(context, background, size, backOffset);

  const int len = static_cast<int>(std::strlen(text));
  int n = lines;
  context->setFont(font, txtFace);
  context->setFontColor(fontColor);
  if (len < kMinWrapLength || context->getStringWidth(text) < kOneLineWidthShare * size.width()) n = 1;
  // Guards the divisions by n; a longer text then shows only the background.
  if (n < 1) {
    setDirty(false);
    return;
  }

  const int h = size.height();
  const int pad = n * kPaddedLineHeight < h ? kPadding : 0;
  const int lineHeight = (h - 2) / n;
  const int spare = (h - 2) % n;
  vst::CRect box(size.left + 1, size.top + pad + 1, size.right - 1, size.top + pad + 1 + lineHeight);
  const int per = len / n;
  int start = 0;
  int end = per;
  for (int k = 0; k < n; ++k) {
    const bool last = k == n - 1;
    if (last) box.bottom += spare;
    if (start >= len) break;
    bool broken = false;
    if (end > len || last) {
      end = len;
    } else {
      // Searches outwards in both directions, forward first on a tie: "Low pass cutoff" on two
      // lines starts at 7 and cuts at the space at 8. With no white space the cut stays at the
      // even share.
      int forward = end;
      int backward = end;
      while (forward < len || backward > start) {
        if (isBreak(text[forward])) {
          end = forward;
          broken = true;
          break;
        }
        if (isBreak(text[backward])) {
          end = backward;
          broken = true;
          break;
        }
        if (backward > start) --backward;
        if (forward < len) ++forward;
      }
    }
    // With more lines than characters per is 0 and end can fall behind start; the line is then
    // empty.
    const std::string line(text + start, static_cast<std::size_t>(std::max(end - start, 0)));
    context->drawString(line.c_str(), box, false, horiAlign);
    start = end + (broken ? 1 : 0);
    end += per;
    // With h 30 and three lines, lineHeight is 9 and pad 3, so each box lies 9 - 4 = 5 pixels
    // below the last.
    box.offset(0, lineHeight - 3 * pad / 2);
  }
  setDirty(false);
}

}  // namespace lumo
