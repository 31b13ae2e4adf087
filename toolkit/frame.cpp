/*
 * Runs the plug-in window around a back buffer: background, views and the text edit box are drawn
 * there through one shared context, and the damage it gathers decides which part goes to the
 * platform window. An update repaints the invalid area first, then the remaining dirty views, and
 * finally shows the result. A press goes to the open edit box, the modal view or the topmost view,
 * in that order of precedence. Closing an edit invalidates the area of its box, so an update must
 * follow to bring back what it covered.
 */
#include "toolkit/frame.h"

#include <algorithm>
#include <cstdlib>

#include "toolkit/headless_window.h"
#include "toolkit/in_place_editor.h"
#include "toolkit/text_edit.h"

namespace vst {
namespace {

// Two left presses at most this far apart (in both directions) can make a double click.
constexpr int kDoubleClickDistance = 4;
// However short the system's setting, a double click may take this long.
constexpr int kMinDoubleClickTime = 250;

// Falls back to a headless window when there is no parent or no platform window could be made, so
// the result is never null and the frame uses it unchecked.
std::unique_ptr<PlatformWindow> openWindow(void* parentWindow, const CRect& size) {
  std::unique_ptr<PlatformWindow> window;
  if (parentWindow) window = createPlatformWindow(parentWindow, size.width(), size.height());
  if (!window) window = std::make_unique<HeadlessWindow>();
  return window;
}

}  // namespace

CFrame::CFrame(const CRect& size, void* parentWindow, AEffGUIEditor* editor)
    : CFrame(size, openWindow(parentWindow, size), editor) {}

// The context keeps a reference to the back buffer, so the buffer is created first. The invalid
// area starts as the whole frame, which makes the first update paint everything.
CFrame::CFrame(const CRect& size, std::unique_ptr<PlatformWindow> window, AEffGUIEditor* editor)
    : CView(size),
      editor(editor),
      platform(std::move(window)),
      backBuffer(createCanvas(size.width(), size.height())),
      context(std::make_unique<CDrawContext>(this, *backBuffer)),
      invalidArea(0, 0, size.width(), size.height()) {
  frame = this;
  // Attached last, when the buffer and context that window callbacks draw with exist.
  platform->attach(this);
}

// The edit box goes before the views because it refers to a text field, and the views go while
// context and window still exist. The explicit resets also end the window before the back buffer;
// member order alone would do the reverse.
CFrame::~CFrame() {
  if (editBox) platform->endTextInput();
  editBox.reset();
  for (CView* view : views) delete view;
  context.reset();
  platform.reset();
}

void CFrame::addView(CView* view) {
  if (!view) return;
  view->setFrame(this);
  views.push_back(view);
  view->setDirty();
}

CView* CFrame::getView(int index) const {
  return index >= 0 && index < getNbViews() ? views[static_cast<std::size_t>(index)] : nullptr;
}

bool CFrame::setModalView(CView* view) {
  if (view && modalView && view != modalView) return false;
  modalView = view;
  return true;
}

bool CFrame::isOpen() const {
  return platform->isOpen();
}

void CFrame::draw(CDrawContext* target) {
  const CRect whole(0, 0, size.width(), size.height());
  if (background) background->draw(target, whole);
  for (CView* view : views) view->draw(target);
  setDirty(false);
}

void CFrame::mouse(CDrawContext* target, CPoint& where) {
  const CPoint at = where;
  if (editBox) {
    if (editBox->rect().isInside(at)) {
      editBox->press(target, at, clickCount);
      editBox->draw(target);
      return;
    }
    // A press outside the box ends the edit and then carries on below, so one click does both.
    endTextEdit();
  }
  if (modalView) {
    CPoint local = at;
    if (modalView->getViewSize().isInside(at)) modalView->mouse(target, local);
    return;
  }
  // Searched backwards because later views are drawn on top. The first hit takes the press, and
  // views beneath it get nothing.
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    if ((*it)->getViewSize().isInside(at)) {
      CPoint local = at;
      (*it)->mouse(target, local);
      return;
    }
  }
}

void CFrame::idle() {
  platform->dispatchEvents();
  update();
}

void CFrame::drawClipped(CView* view, const CRect& clip) {
  context->setClipRect(clip);
  view->draw(context.get());
  context->resetClipRect();
}

// The background is given the full frame rectangle so that its bitmap keeps its position; the clip
// alone limits what changes.
void CFrame::paintArea(const CRect& area) {
  context->setClipRect(area);
  if (background) background->draw(context.get(), CRect(0, 0, size.width(), size.height()));
  context->resetClipRect();
  for (CView* view : views) {
    if (view->getViewSize().intersects(area)) drawClipped(view, area.intersection(view->getViewSize()));
  }
}

void CFrame::update() {
  if (!isOpen()) return;
  std::vector<bool> dirty(views.size());
  // Noted before any painting, since drawing a view can clear its dirty flag.
  for (std::size_t i = 0; i < views.size(); ++i) dirty[i] = views[i]->isDirty();
  const CRect invalid = invalidArea;
  // Emptied before painting, so that an invalidate call made while views draw is kept for the next
  // update.
  invalidArea = CRect();
  if (!invalid.isEmpty()) {
    paintArea(invalid);
    context->addDamage(invalid);
  }
  for (std::size_t i = 0; i < views.size(); ++i) {
    const CRect& rect = views[i]->getViewSize();
    // A view wholly inside the invalid area was drawn by paintArea; one that is only partly inside
    // is drawn again in full.
    if (!dirty[i] || invalid.intersection(rect) == rect) continue;
    // What a transparent view leaves uncovered must show what lies beneath it.
    if (views[i]->getTransparency()) {
      paintArea(rect);
      continue;
    }
    drawClipped(views[i], rect);
    // Views above keep their place where they overlap the one just drawn.
    for (std::size_t j = i + 1; j < views.size(); ++j) {
      const CRect overlap = views[j]->getViewSize().intersection(rect);
      if (!dirty[j] && !overlap.isEmpty()) drawClipped(views[j], overlap);
    }
  }
  setDirty(false);
  show();
}

void CFrame::show() {
  CRect area = context->takeDamage();
  // The exchange reads and clears the request in one step, so a postUpdate arriving afterwards is
  // kept for the next show.
  if (updatePosted.exchange(false, std::memory_order_relaxed)) area = CRect(0, 0, size.width(), size.height());
  // The box is drawn after the views so that they cannot cover it. Its own damage is dropped, or
  // the next show would present it again.
  if (editBox && editBox->rect().intersects(area)) {
    editBox->draw(context.get());
    context->takeDamage();
  }
  if (area.isEmpty()) return;
  platform->present(backBuffer->pixels(), area);
}

void CFrame::doIdleStuff() {
  update();
  platform->pause();
}

void CFrame::redraw() {
  invalidate(CRect(0, 0, size.width(), size.height()));
  update();
}

void CFrame::invalidate(const CRect& area) {
  invalidArea = invalidArea.united(area);
}

int CFrame::getMouseButtons() {
  return platform->pointer().buttons;
}

void CFrame::getMouseLocation(CPoint& where) {
  where = platform->nextPointer().where;
}

int CFrame::getDoubleClickTime() const {
  // A system setting of 200 ms gives 250, and one of 500 stays 500.
  return std::max(platform->doubleClickTime(), kMinDoubleClickTime);
}

bool CFrame::onKeyDown(const VstKeyCode& key) {
  if (!editBox) return false;
  switch (editBox->key(key)) {
    case InPlaceEditor::KeyResult::kHandled:
      editBox->draw(context.get());
      show();
      break;
    case InPlaceEditor::KeyResult::kCancel: {
      // Back to the starting text, which the field then takes without a report.
      CTextEdit* field = editBox->field();
      editBox = std::make_unique<InPlaceEditor>(field);
      endTextEdit();
      break;
    }
    case InPlaceEditor::KeyResult::kCommit:
      endTextEdit();
      break;
  }
  // While the box is open every key counts as used, including the one that closes it.
  return true;
}

bool CFrame::onKeyUp(const VstKeyCode&) {
  return editBox != nullptr;
}

void CFrame::beginTextEdit(CTextEdit* field) {
  if (editBox) endTextEdit();
  if (!field || !isOpen()) return;
  editBox = std::make_unique<InPlaceEditor>(field);
  platform->beginTextInput();
  editBox->draw(context.get());
  show();
}

bool CFrame::closeTextEdit(CTextEdit* field, std::string& text, std::string& original) {
  if (!editBox || editBox->field() != field) return false;
  // Both texts are copied out before the reset destroys the box that holds them.
  text = editBox->text();
  original = editBox->originalText();
  invalidate(editBox->rect());
  editBox.reset();
  platform->endTextInput();
  return true;
}

CTextEdit* CFrame::getEditView() const {
  return editBox ? editBox->field() : nullptr;
}

void CFrame::endTextEdit() {
  if (!editBox) return;
  CTextEdit* field = editBox->field();
  // The field can collect its text through closeTextEdit here. It may also open a box for another
  // field, which is why the field is compared again below.
  field->loseFocus(context.get());
  // A field whose focus loss does not close the box loses its edit all the same.
  if (editBox && editBox->field() == field) {
    std::string text;
    std::string original;
    closeTextEdit(field, text, original);
  }
  update();
}

void CFrame::onMouseDown(const CPoint& where, unsigned long timeMs) {
  const bool left = (platform->pointer().buttons & kLButton) != 0;
  const bool near = std::abs(where.x - lastPressWhere.x) <= kDoubleClickDistance &&
                    std::abs(where.y - lastPressWhere.y) <= kDoubleClickDistance;
  // Requiring a count of 1 makes three quick presses count 1, 2, 1. Presses 200 ms and 3 pixels
  // apart pair up; 5 pixels apart they do not.
  const bool second = left && lastPressWasLeft && clickCount == 1 && near &&
                      timeMs - lastPressTime <= static_cast<unsigned long>(getDoubleClickTime());
  // Set before the press is routed, because views read getClickCount while they handle it.
  clickCount = second ? 2 : 1;
  lastPressWasLeft = left;
  lastPressTime = timeMs;
  lastPressWhere = where;
  CPoint at = where;
  mouse(context.get(), at);
  update();
}

void CFrame::onExpose(const CRect& area) {
  // Pending repaints go first so that the back buffer is current; the exposed part is then
  // presented from it without drawing the views again.
  if (!invalidArea.isEmpty()) update();
  const CRect shown = area.intersection(CRect(0, 0, size.width(), size.height()));
  if (!shown.isEmpty() && isOpen()) platform->present(backBuffer->pixels(), shown);
}

}  // namespace vst
