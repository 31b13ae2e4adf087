// The editor base of a plug-in window built on the toolkit: window rectangle, frame, idle, gesture notices and
// automation through the effect. The derived editor's open calls this base's open (which records the parent
// window) and then creates the frame in that window.
#pragma once

#include "toolkit/frame.h"
#include "vst/audio_effect.h"

namespace vst {

class AEffGUIEditor : public AEffEditor {
 public:
  explicit AEffGUIEditor(AudioEffect* effect);
  // Deletes a frame still open.
  ~AEffGUIEditor() override;

  // Points at `rect`, which the derived editor sets to its window's size.
  bool getRect(ERect** result) override;
  // Deletes the frame (and with it every view).
  void close() override;
  // Lets the frame read input and redraw what is dirty.
  void idle() override;
  // Keys reach a text edit in progress; true when one took them.
  bool onKeyDown(VstKeyCode& key) override;
  bool onKeyUp(VstKeyCode& key) override;

  // Begin and end of a gesture on parameter `index`, passed to the host.
  void beginEdit(Int32 index);
  void endEdit(Int32 index);
  // The effect's setParameterAutomated.
  void setParameterAutomated(Int32 index, float value);
  // From any thread: the next idle shows the whole window again.
  void postUpdate();

  CFrame* getFrame() const { return frame; }
  void* getSystemWindow() const { return systemWindow; }

 protected:
  ERect rect{};
  CFrame* frame = nullptr;
};

}  // namespace vst
