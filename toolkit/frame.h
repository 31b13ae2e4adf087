// The frame: the plug-in window's root. It owns the views (drawn in the order added), routes mouse presses, runs the
// in-place text editor and redraws dirty views in its idle work.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/canvas.h"
#include "toolkit/platform_window.h"
#include "toolkit/view.h"
#include "vst/vst2_abi.h"

namespace vst {

class AEffGUIEditor;
class CTextEdit;
class InPlaceEditor;

class CFrame : public CView {
 public:
  // A child window of parentWindow (on X11 the Window id cast to a pointer, on Windows the HWND). Without a parent or
  // without a display the frame draws into memory only.
  CFrame(const CRect& size, void* parentWindow, AEffGUIEditor* editor);
  CFrame(const CRect& size, std::unique_ptr<PlatformWindow> window, AEffGUIEditor* editor);
  // Deletes every view; an edit in progress is dropped.
  ~CFrame() override;

  // Takes ownership.
  void addView(CView* view);
  int getNbViews() const { return static_cast<int>(views.size()); }
  CView* getView(int index) const;

  // While a modal view is set, presses reach only it, and only inside it. Refused while another one is set;
  // null clears.
  bool setModalView(CView* view);
  CView* getModalView() const { return modalView; }

  AEffGUIEditor* getEditor() const { return editor; }
  // False once the window system destroyed the window.
  bool isOpen() const;

  // The background bitmap at the frame's origin, then every view.
  void draw(CDrawContext* context) override;
  // Ends a text edit in progress (unless the press is inside its box), then gives the press to the modal view or
  // to the topmost view under the pointer.
  void mouse(CDrawContext* context, CPoint& where) override;

  // The host's idle call: pending input first, then update.
  void idle();
  // Draws the dirty views (each view, then the views above it where they overlap it) and shows what was drawn.
  void update();
  // The idle work of tracking loops: update, then let a moment pass.
  void doIdleStuff();
  // Redraws the whole frame now.
  void redraw();
  // Redraws background and views in `area` at the next update.
  void invalidate(const CRect& area);
  // From any thread: the next update shows the whole window again.
  void postUpdate() { updatePosted.store(true, std::memory_order_relaxed); }

  // Pointer state for tracking loops; each position read takes the next sample.
  int getMouseButtons();
  void getMouseLocation(CPoint& where);
  // 2 while the press being handled is the second of a double click (left button, within the double-click time
  // and a few pixels of the first), else 1.
  int getClickCount() const { return clickCount; }
  // The system's double-click time, and at least 250 ms.
  int getDoubleClickTime() const;

  // The window's drawing context.
  CDrawContext* getDrawContext() const { return context.get(); }

  // Keys reach the text edit in progress; false when there is none.
  bool onKeyDown(const VstKeyCode& key);
  bool onKeyUp(const VstKeyCode& key);

  // The in-place editor, for CTextEdit: opens over the field, whole text selected.
  void beginTextEdit(CTextEdit* field);
  // Closes the box of `field` and hands over its text and the text it started with; false when `field` is not
  // being edited.
  bool closeTextEdit(CTextEdit* field, std::string& text, std::string& original);
  CTextEdit* getEditView() const;
  // Ends the edit in progress as a loss of focus.
  void endTextEdit();

  // Input from the platform window.
  void onMouseDown(const CPoint& where, unsigned long timeMs);
  void onExpose(const CRect& area);
  void onFocusLost() { endTextEdit(); }

  PlatformWindow* getPlatformWindow() const { return platform.get(); }
  // What the window shows, drawing finished.
  PixelRows getBackBuffer() const { return backBuffer->pixels(); }

 private:
  void paintArea(const CRect& area);
  void drawClipped(CView* view, const CRect& clip);
  void show();

  AEffGUIEditor* editor;
  std::unique_ptr<PlatformWindow> platform;
  std::unique_ptr<Canvas> backBuffer;
  std::unique_ptr<CDrawContext> context;
  std::vector<CView*> views;
  CView* modalView = nullptr;
  std::unique_ptr<InPlaceEditor> editBox;
  CRect invalidArea;
  std::atomic<bool> updatePosted{false};
  int clickCount = 1;
  bool lastPressWasLeft = false;
  unsigned long lastPressTime = 0;
  CPoint lastPressWhere;
};

}  // namespace vst
