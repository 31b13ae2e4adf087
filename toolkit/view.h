// Views and controls: rectangles on the frame that draw themselves and take mouse presses.
#pragma once

#include <atomic>

#include "toolkit/bitmap.h"
#include "toolkit/draw_context.h"
#include "toolkit/geometry.h"

namespace vst {

class CFrame;
class CControl;

// Style bits of the text and list controls.
enum CStyle {
  kShadowText = 0x4,
  k3DIn = 0x80,
  k3DOut = 0x100,
  kNoTextStyle = 0x800,
  kNoDrawStyle = 0x1000,
  // Editing starts with the second of two presses within the double-click time.
  kDoubleClickStyle = 0x2000,
};

class CView {
 public:
  explicit CView(const CRect& size);
  virtual ~CView() = default;
  CView(const CView&) = delete;
  CView& operator=(const CView&) = delete;

  // Draws the background bitmap, then clears the dirty flag.
  virtual void draw(CDrawContext* context);
  // A press at `where` (window pixels); the pointer is then polled through the context.
  virtual void mouse(CDrawContext* context, CPoint& where);

  // Safe from any thread: the frame redraws dirty views in its idle work.
  virtual bool isDirty() const { return dirty.load(std::memory_order_relaxed); }
  virtual void setDirty(bool state = true) { dirty.store(state, std::memory_order_relaxed); }

  void setMouseEnabled(bool state) { mouseEnabled = state; }
  bool getMouseEnabled() const { return mouseEnabled; }
  // Transparency on: bitmaps are drawn with pure white left out.
  void setTransparency(bool state) { transparent = state; }
  bool getTransparency() const { return transparent; }

  // Views do not own their bitmaps; a bitmap must outlive the views that draw it.
  void setBackground(CBitmap* bitmap) { background = bitmap; }
  CBitmap* getBackground() const { return background; }
  // The point of the background bitmap that lies under the view's top-left corner.
  void setBackOffset(const CPoint& offset) { backOffset = offset; }
  const CPoint& getBackOffset() const { return backOffset; }

  const CRect& getViewSize() const { return size; }
  void setViewSize(const CRect& rect) { size = rect; }
  int getWidth() const { return size.width(); }
  int getHeight() const { return size.height(); }

  CFrame* getFrame() const { return frame; }
  // Set by the frame when the view is added.
  void setFrame(CFrame* owner) { frame = owner; }

 protected:
  // `bitmap` into `rect`, seen from `offset`, honouring the transparency flag.
  void drawBitmap(CDrawContext* context, CBitmap* bitmap, const CRect& rect, const CPoint& offset) const;

  CRect size;
  CBitmap* background = nullptr;
  CPoint backOffset;
  bool mouseEnabled = true;
  bool transparent = false;
  CFrame* frame = nullptr;

 private:
  std::atomic<bool> dirty{true};
};

class CControlListener {
 public:
  virtual ~CControlListener() = default;
  virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
};

class CControl : public CView {
 public:
  CControl(const CRect& size, CControlListener* listener = nullptr, int tag = 0, CBitmap* background = nullptr);

  // Safe from any thread, like the dirty flag.
  virtual void setValue(float newValue) { value.store(newValue, std::memory_order_relaxed); }
  float getValue() const { return value.load(std::memory_order_relaxed); }
  void setDefaultValue(float newValue) { defaultValue = newValue; }
  float getDefaultValue() const { return defaultValue; }
  void setMin(float newMin) { minValue = newMin; }
  float getMin() const { return minValue; }
  void setMax(float newMax) { maxValue = newMax; }
  float getMax() const { return maxValue; }
  // Keeps the value within min .. max.
  void bounceValue();

  void setTag(int newTag) { tag = newTag; }
  int getTag() const { return tag; }
  void setListener(CControlListener* newListener) { listener = newListener; }
  CControlListener* getListener() const { return listener; }

  // Dirty also while the value differs from the one last drawn; clearing the flag takes the value as drawn.
  bool isDirty() const override;
  void setDirty(bool state = true) override;

  // Gesture notices with this control's tag to the plug-in, which passes them on to the host.
  void beginEdit();
  void endEdit();

 protected:
  // Calls the listener when the control is dirty.
  void reportIfDirty(CDrawContext* context);

  CControlListener* listener;
  int tag;

 private:
  std::atomic<float> value{0.0f};
  float drawnValue = 0.0f;
  float defaultValue = 0.5f;
  float minValue = 0.0f;
  float maxValue = 1.0f;
};

}  // namespace vst
