// The plug-in's window: builds the frame with the program browser, six slider columns, the description, the learn
// and random buttons and the about panel; keeps them in step with the plug-in and turns what the user does into the
// plug-in's operations. Takes no lock: everything goes through the plug-in's public operations, except the slider
// names and the description, which it writes into the current program.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "editor/editor_hooks.h"
#include "engine/program_record.h"
#include "host/editor_link.h"
#include "toolkit/gui_editor.h"

namespace lumo {

class MachineCore;
class SliderControl;
class ListBox;
class ArrowButton;
class RandomButton;
class ValueField;
class WrapField;
class LearnButton;
class AboutPanel;

// Tags of the controls; the controls of slider column i all carry tag i.
enum EditorTag : std::int32_t {
  kCategoryListTag = 3333,
  kProgramListTag = 3334,
  kDescriptionTag = 33333,
  kLearnButtonTag = 33334,
  kScrollUpTag = 33335,
  kScrollDownTag = 33336,
  kScrollBarTag = 33337,
  kRandomButtonTag = 33338,
  kAboutPanelTag = 33342,
};

// Kinds of text field for refreshField and commitField.
enum FieldKind : std::int32_t {
  kValueKind = 0,
  kMinimumKind = 1,
  kMaximumKind = 2,
  kNameKind = 3,
  kDescriptionKind = 4
};

// Bitmap resources of the window.
constexpr int kFirstBitmap = 128;
constexpr int kLastBitmap = 146;
enum BitmapId : int {
  kBackgroundBitmap = 128,
  kTrackBitmap = 129,
  kInactiveTrackBitmap = 130,
  kHandleBitmap = 131,
  kLearnHandleBitmap = 132,
  kValueBitmap = 133,
  kInactiveValueBitmap = 134,
  kMinimumBitmap = 135,
  kInactiveMinimumBitmap = 136,
  kMaximumBitmap = 137,
  kInactiveMaximumBitmap = 138,
  kNameBitmap = 139,
  kInactiveNameBitmap = 140,
  kLearnButtonBitmap = 141,
  kRandomButtonBitmap = 142,
  kScrollUpBitmap = 143,
  kScrollDownBitmap = 144,
  kScrollThumbBitmap = 145,
  kAboutBitmap = 146,
};

// Selection colours of the lists: the list that has the focus, and the other.
constexpr vst::CColor kFocusedSelectionColour{173, 207, 245, 255};
constexpr vst::CColor kSelectionColour{207, 225, 246, 255};

// "%.3f" below 10, "%.2f" below 100, "%.1f" from 100 (by magnitude); NaN as "%.3f".
void formatSliderNumber(float x, char* text, std::size_t size);

class MachineEditor : public vst::AEffGUIEditor, public vst::CControlListener, public EditorLink, public EditorHooks {
 public:
  // Shows and changes `core`; registers itself as the editor of `effect`, the VST 2 effect it opens in, if any.
  MachineEditor(MachineCore* core, vst::AudioEffect* effect);
  ~MachineEditor() override;

  bool open(void* parentWindow) override;
  void close() override;
  void idle() override;
  bool onKeyDown(vst::VstKeyCode& key) override;
  bool onKeyUp(vst::VstKeyCode& key) override;

  // The plug-in's notifications.
  void setEditStyle(std::int32_t style) override { editStyle = style; }
  void refreshAll() override;
  void setParameter(std::int32_t index, float value) override;
  void programNameChanged(std::int32_t index, const char* name) override;

  void valueChanged(vst::CDrawContext* context, vst::CControl* control) override;

  // The controls' requests.
  void controlPressed(vst::CControl* control) override;
  void learnPressed(std::int32_t column) override;
  void learnErase() override;
  void listScrolled(std::int32_t firstVisible, std::int32_t range, vst::CControl* origin) override;
  std::int32_t textFieldStyle() const override { return editStyle; }

  void refreshField(std::int32_t kind, std::int32_t column);
  void commitField(std::int32_t kind, std::int32_t column);
  void rebuildProgramList();
  std::int32_t selectedProgram();
  // 0 left, 1 right, 2 up, 3 down, 4 tab.
  bool keyAction(std::int32_t action);

  // The frame exists and the window system has not destroyed its window.
  bool isOpen() const;

  // The controls while the window is open (null otherwise); for the window's tests.
  SliderControl* slider(std::int32_t column) const { return sliders[column]; }
  ValueField* valueField(std::int32_t column) const { return valueFields[column]; }
  ValueField* minimumField(std::int32_t column) const { return minimumFields[column]; }
  ValueField* maximumField(std::int32_t column) const { return maximumFields[column]; }
  WrapField* nameField(std::int32_t column) const { return nameFields[column]; }
  WrapField* descriptionField() const { return description; }
  ListBox* categoryListBox() const { return categoryList; }
  ListBox* programListBox() const { return programList; }
  ArrowButton* scrollUpButton() const { return scrollUp; }
  ArrowButton* scrollDownButton() const { return scrollDown; }
  SliderControl* scrollBarSlider() const { return scrollBar; }
  RandomButton* randomButton() const { return randomizer; }
  LearnButton* learnButton() const { return learner; }
  AboutPanel* aboutPanel() const { return about; }
  vst::CControl* focusedControl() const { return focused; }
  vst::CBitmap* bitmap(int id) const;

 private:
  ValueField* makeNumberField(std::int32_t column, const vst::CPoint& origin, int art, const vst::CColor& textColour);
  void finishField(std::int32_t kind, std::int32_t column, ValueField* created, int inactiveArt);
  void addColumn(std::int32_t column);
  void addBrowser();
  void showLearnTarget();
  void setColumnActive(std::int32_t column, bool active);
  // The field of a kind and column (the description for kind 4); null when there is none.
  ValueField* field(std::int32_t kind, std::int32_t column) const;

  std::int32_t editStyle = 0;
  MachineCore* plugin;
  std::array<SliderControl*, kSliders> sliders{};
  ListBox* categoryList = nullptr;
  ListBox* programList = nullptr;
  ArrowButton* scrollUp = nullptr;
  ArrowButton* scrollDown = nullptr;
  SliderControl* scrollBar = nullptr;
  RandomButton* randomizer = nullptr;
  std::array<ValueField*, kSliders> valueFields{};
  std::array<ValueField*, kSliders> minimumFields{};
  std::array<ValueField*, kSliders> maximumFields{};
  std::array<WrapField*, kSliders> nameFields{};
  WrapField* description = nullptr;
  LearnButton* learner = nullptr;
  AboutPanel* about = nullptr;
  std::array<std::unique_ptr<vst::CBitmap>, kLastBitmap - kFirstBitmap + 1> bitmaps;
  vst::CControl* focused = nullptr;
};

// The factory the VST 2 plug-in is constructed with.
EditorLink* createMachineEditor(MachineCore* core, vst::AudioEffect* effect);

}  // namespace lumo
