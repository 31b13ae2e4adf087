// A small plug-in whose window is built on the toolkit, for the window tests that open it in lumo-window: a
// slider for its one parameter, a text field, a kick button and an on/off button on the product's background.
// Every value a control reports, every key the window does not take, and the opening of the field's edit box are
// appended to the file named by LUMO_TEST_PLUGIN_LOG. With LUMO_TEST_PLUGIN_NO_EDITOR set it has no window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "resources/lumo_resources.h"
#include "toolkit/toolkit.h"
#include "vst/audio_effect_x.h"

namespace {

using namespace vst;

enum Tag { kSliderTag = 0, kTextTag = 1, kKickTag = 2, kToggleTag = 3 };

void logLine(const std::string& line) {
  const char* path = std::getenv("LUMO_TEST_PLUGIN_LOG");
  if (!path) return;
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

// Logs "edit" once its edit box is open and has the keyboard, so that a test types only then.
class LoggedTextEdit : public CTextEdit {
 public:
  using CTextEdit::CTextEdit;
  void takeFocus(CDrawContext* context) override {
    CTextEdit::takeFocus(context);
    if (getFrame() && getFrame()->getEditView() == this) logLine("edit");
  }
};

class TestEditor : public AEffGUIEditor, public CControlListener {
 public:
  TestEditor(AudioEffectX* effect, int textStyle) : AEffGUIEditor(effect), textStyle(textStyle) {
    lumo::registerBitmapResources();
    rect = ERect{0, 0, 420, 640};
  }

  bool open(void* parentWindow) override {
    AEffGUIEditor::open(parentWindow);
    background = std::make_unique<CBitmap>(128);
    track = std::make_unique<CBitmap>(129);
    handle = std::make_unique<CBitmap>(131);
    field = std::make_unique<CBitmap>(133);
    arrow = std::make_unique<CBitmap>(143);
    lamp = std::make_unique<CBitmap>(141);
    frame = new CFrame(CRect(0, 0, 640, 420), parentWindow, this);
    frame->setBackground(background.get());
    slider = new CVerticalSlider(CRect(278, 82, 330, 257), this, kSliderTag, 90, 234, handle.get(), track.get());
    slider->setTransparency(true);
    slider->setValue(effect->getParameter(0));
    frame->addView(slider);
    text = new LoggedTextEdit(CRect(272, 56, 330, 82), this, kTextTag, "edit me", field.get(), textStyle);
    text->setFontColor(CColor{255, 255, 195, 255});
    text->setBackColor(CColor{50, 68, 95, 255});
    frame->addView(text);
    frame->addView(new CKickButton(CRect(249, 106, 263, 121), this, kKickTag, 15, arrow.get()));
    frame->addView(new COnOffButton(CRect(141, 44, 187, 84), this, kToggleTag, lamp.get()));
    logLine("open");
    return true;
  }

  void close() override {
    AEffGUIEditor::close();
    slider = nullptr;
    text = nullptr;
    background.reset();
    track.reset();
    handle.reset();
    field.reset();
    arrow.reset();
    lamp.reset();
    logLine("close");
  }

  void valueChanged(CDrawContext* context, CControl* control) override {
    char line[300];
    if (control->getTag() == kSliderTag) {
      setParameterAutomated(kSliderTag, control->getValue());
      std::snprintf(line, sizeof(line), "slider %.4f", control->getValue());
    } else if (control->getTag() == kTextTag) {
      std::snprintf(line, sizeof(line), "text %s", text->getText());
    } else {
      std::snprintf(line, sizeof(line), "%s %.0f", control->getTag() == kKickTag ? "kick" : "toggle",
                    control->getValue());
    }
    logLine(line);
    if (control->isDirty()) control->draw(context);
  }

  // Keys the window does not take (there is no text edit open) are logged and count as used.
  bool onKeyDown(VstKeyCode& key) override {
    if (AEffGUIEditor::onKeyDown(key)) return true;
    logLine("key " + std::to_string(key.virt) + " " + std::to_string(key.character));
    return true;
  }

  // The host moved the parameter.
  void parameterChanged(float value) {
    if (!slider) return;
    slider->setValue(value);
    postUpdate();
  }

 private:
  int textStyle;
  std::unique_ptr<CBitmap> background, track, handle, field, arrow, lamp;
  CVerticalSlider* slider = nullptr;
  CTextEdit* text = nullptr;
};

class TestEffect : public AudioEffectX {
 public:
  explicit TestEffect(HostCallback host) : AudioEffectX(host, 1, 1) {
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(fourCharCode("LtkT"));
    canProcessReplacing(true);
    if (!std::getenv("LUMO_TEST_PLUGIN_NO_EDITOR")) {
      char product[kMaxHostText] = {};
      const bool named = getHostProductString(product) && product[0] != '\0';
      setEditor(new TestEditor(this, named ? kDoubleClickStyle : 0));
    }
  }

  void setParameter(Int32 index, float newValue) override {
    if (index != 0) return;
    value = newValue;
    if (auto* window = dynamic_cast<TestEditor*>(getEditor())) window->parameterChanged(newValue);
  }
  float getParameter(Int32 index) override { return index == 0 ? value : 0.0f; }
  bool getEffectName(char* name) override {
    std::strcpy(name, "Toolkit Test");
    return true;
  }
  void processReplacing(float** inputs, float** outputs, Int32 frames) override {
    for (int channel = 0; channel < 2; ++channel) {
      std::memcpy(outputs[channel], inputs[channel], sizeof(float) * static_cast<std::size_t>(frames));
    }
  }

 private:
  float value = 0.25f;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback host) {
  return (new TestEffect(host))->getAeffect();
}
