// The standard controls: vertical slider, kick button, on/off button and splash screen.
#pragma once

#include "toolkit/view.h"

namespace vst {

// Slider styles: where value 0 lies.
enum CSliderStyle { kTop = 1 << 4, kBottom = 1 << 5 };

// A handle that moves over a track (the control's background bitmap).
class CVerticalSlider : public CControl {
 public:
  // iMinPos and iMaxPos (window y) bound the handle's top edge.
  CVerticalSlider(const CRect& size, CControlListener* listener, int tag, int iMinPos, int iMaxPos, CBitmap* handle,
                  CBitmap* background, const CPoint& offset = CPoint(), int style = kBottom);

  // Track, then the handle (always with the transparent colour honoured), composed offscreen; a transparent
  // slider shows the frame's background under them. Clears the dirty flag.
  void draw(CDrawContext* context) override;
  // Left: drag, the handle keeping the grabbed point under the pointer (its centre when pressed off the handle);
  // Shift for a tenth of the speed; Control + left: the default value.
  void mouse(CDrawContext* context, CPoint& where) override;

  // The handle's size follows the bitmap (1 x 1 without one).
  void setHandle(CBitmap* bitmap);
  CBitmap* getHandle() const { return handle; }
  int getStyle() const { return style; }

 protected:
  // Handle top relative to the control, and the value whose handle top is at `top`.
  int handleTop() const;
  float valueAt(int top) const;

  CBitmap* handle = nullptr;
  int handleWidth = 1;
  int handleHeight = 1;
  int minPos;
  int range;
  int style;
};

// A push button: value 1 while pressed with the pointer inside, 0 again at release.
class CKickButton : public CControl {
 public:
  CKickButton(const CRect& size, CControlListener* listener, int tag, int heightOfOneImage, CBitmap* background,
              const CPoint& offset = CPoint());

  // Frame 1 of the bitmap while the value is not 0, else frame 0.
  void draw(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where) override;

  int getHeightOfOneImage() const { return heightOfOneImage; }

 protected:
  int heightOfOneImage;
  CPoint offset;
};

// A toggle: each left press switches the value between 0 and 1.
class COnOffButton : public CControl {
 public:
  COnOffButton(const CRect& size, CControlListener* listener, int tag, CBitmap* background);

  // Frame 1 (of the control's height) while the value is above 0.5, else frame 0.
  void draw(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where) override;
};

// A click area that shows a bitmap in a display rectangle as the frame's modal view; a press on it hides it.
class CSplashScreen : public CControl {
 public:
  CSplashScreen(const CRect& size, CControlListener* listener, int tag, CBitmap* background, const CRect& toDisplay,
                const CPoint& offset = CPoint());

  // The bitmap while shown; nothing while hidden.
  void draw(CDrawContext* context) override;
  void mouse(CDrawContext* context, CPoint& where) override;

  const CRect& getDisplayRect() const { return displayRect; }

 protected:
  CRect displayRect;
  CRect clickRect;
  CPoint offset;
};

}  // namespace vst
