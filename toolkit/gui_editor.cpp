/*
 * Connects the host's editor calls to the toolkit: idle and keys reach the frame while one exists,
 * and gesture and automation notices go to the effect when there is one. Without a frame, idle and
 * postUpdate do nothing and keys are answered false.
 */
#include "toolkit/gui_editor.h"

namespace vst {

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect) : AEffEditor(effect) {}

AEffGUIEditor::~AEffGUIEditor() {
  delete frame;
}

bool AEffGUIEditor::getRect(ERect** result) {
  if (!result) return false;
  *result = &rect;
  return true;
}

void AEffGUIEditor::close() {
  delete frame;
  // Later idle, key and destructor calls find null here instead of the deleted frame.
  frame = nullptr;
  AEffEditor::close();
}

void AEffGUIEditor::idle() {
  if (frame) frame->idle();
}

bool AEffGUIEditor::onKeyDown(VstKeyCode& key) {
  return frame && frame->onKeyDown(key);
}

bool AEffGUIEditor::onKeyUp(VstKeyCode& key) {
  return frame && frame->onKeyUp(key);
}

void AEffGUIEditor::beginEdit(Int32 index) {
  if (effect) effect->callHost(audioMasterBeginEdit, index);
}

void AEffGUIEditor::endEdit(Int32 index) {
  if (effect) effect->callHost(audioMasterEndEdit, index);
}

void AEffGUIEditor::setParameterAutomated(Int32 index, float value) {
  if (effect) effect->setParameterAutomated(index, value);
}

void AEffGUIEditor::postUpdate() {
  if (frame) frame->postUpdate();
}

}  // namespace vst
