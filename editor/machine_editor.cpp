/*
 * Builds the plug-in's window and keeps it in step with the plug-in core. open loads the bitmaps
 * and then creates the frame and controls on raw pointers to them; close clears the control
 * pointers and frees the bitmaps last. User actions arrive through valueChanged, controlPressed,
 * learnPressed and onKeyDown and become calls on the core, while setParameter, refreshAll,
 * programNameChanged and idle bring changes back to the screen. The controls of a column share its
 * number as their tag and are told apart by pointer.
 */
#include "editor/machine_editor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/about_panel.h"
#include "editor/arrow_button.h"
#include "editor/learn_button.h"
#include "editor/list_box.h"
#include "editor/random_button.h"
#include "editor/slider_control.h"
#include "editor/value_field.h"
#include "editor/wrap_field.h"
#include "engine/numeric.h"
#include "host/machine_core.h"
#include "resources/lumo_resources.h"
#include "toolkit/message_box.h"

namespace lumo {

namespace {

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 420;

// Controls of a column sit at their origin plus this step times the column, so the slider of
// column 2 starts at x = 278 + 118 = 396.
constexpr int kColumnStep = 59;
constexpr vst::CPoint kSliderOrigin(278, 82);
constexpr int kSliderTravelTop = 90;
// The lowest handle top is this far above the track's bottom, less the handle's height.
constexpr int kSliderTravelBottom = 80;
constexpr vst::CPoint kValueOrigin(272, 56);
constexpr vst::CPoint kMaximumOrigin(272, 14);
constexpr vst::CPoint kMinimumOrigin(272, 273);
constexpr vst::CPoint kNameOrigin(272, 315);
constexpr int kNameLines = 2;

constexpr vst::CRect kCategoryListRect(19, 110, 116, 409);
constexpr vst::CRect kProgramListRect(132, 110, 244, 406);
constexpr int kListRowHeight = 13;
constexpr vst::CPoint kListTextInset(4, 1);
constexpr vst::CPoint kScrollUpOrigin(249, 106);
constexpr vst::CPoint kScrollDownOrigin(249, 395);
constexpr vst::CRect kScrollBarRect(249, 121, 263, 395);
constexpr vst::CRect kDescriptionRect(276, 376, 621, 409);
constexpr int kDescriptionLines = 2;
constexpr vst::CPoint kRandomOrigin(204, 44);
constexpr vst::CPoint kLearnOrigin(141, 44);
constexpr vst::CRect kAboutClickRect(13, 5, 138, 81);
constexpr int kAboutShiftRight = 30;
// These bitmaps hold their frames one above the other, so the height divided by the count is the
// height of one frame and of the control.
constexpr int kRandomFrames = 3;
constexpr int kArrowFrames = 2;
constexpr int kLearnFrames = 3;

constexpr vst::CColor kValueTextColour{255, 255, 195, 255};
constexpr vst::CColor kRangeTextColour{255, 255, 255, 255};
constexpr vst::CColor kDarkFieldColour{50, 68, 95, 255};
constexpr vst::CColor kDarkTextColour{0, 0, 0, 255};
constexpr vst::CColor kLightFieldColour{255, 255, 255, 255};
constexpr vst::CColor kListBackColour{238, 238, 238, 255};

constexpr char kNoMemoryText[] =
    "You need more memory available to load the Zorvex Lumo plugin.  Try quitting another running app or installing "
    "more physical RAM.";
constexpr char kNoMemoryCaption[] = "Not enough available memory to load Zorvex Lumo!";

// A field text and what the program records take of it.
constexpr std::size_t kFieldTextSize = vst::CTextEdit::kMaxTextLength + 1;
// One less than the record's array, to leave room for the terminating zero.
constexpr std::size_t kMaxSliderName = kSliderNameSize - 1;
constexpr std::size_t kMaxDescription = 157;
constexpr char kInactiveText[] = " ";

// Also separates the tags in valueChanged: a tag that passes belongs to a column's slider or
// field, so the tags of the other controls have to lie outside this range.
bool isColumn(std::int32_t column) {
  return column >= 0 && column < kSliders;
}

// Slider values and ranges are written by the plug-in from other threads, one relaxed store each.
float loadRelaxed(float& field) {
  // Relaxed order keeps a single value from being read half written, but says nothing about two
  // fields together: a minimum and a maximum read one after the other may come from different
  // updates.
  return std::atomic_ref<float>(field).load(std::memory_order_relaxed);
}

vst::CRect placed(const vst::CPoint& origin, int width, int height) {
  return vst::CRect(origin.x, origin.y, origin.x + width, origin.y + height);
}

vst::CRect placed(const vst::CPoint& origin, const vst::CBitmap* bitmap) {
  return placed(origin, bitmap->getWidth(), bitmap->getHeight());
}

// One number read as "%f" reads it; false when there is none or it is not a number.
bool readNumber(const char* text, float& number) {
  // Text after the number is ignored, so "12abc" reads as 12, while "abc" and an empty text give
  // false. A NaN is refused because it would pass both range comparisons in commitField unclamped.
  return std::sscanf(text, "%f", &number) == 1 && !std::isnan(number);
}

// The text cut to `limit` characters, stored into `target` of `size` bytes with its terminating zero.
void storeText(const char* text, std::size_t limit, char* target, std::size_t size, char* kept) {
  // The smaller of the limit and size - 1 wins: "abcdef" with limit 5 and size 4 is stored as
  // "abc". `kept` needs room for `size` bytes too; the caller puts it back into the field so that
  // the user sees what was stored.
  const std::size_t length = std::min(std::strlen(text), std::min(limit, size - 1));
  std::memcpy(kept, text, length);
  kept[length] = 0;
  std::memcpy(target, kept, length + 1);
}

void setListLook(ListBox* list) {
  // The lists get the whole window's background bitmap, so the offset selects the part of it that
  // lies under the list.
  list->setBackOffset(list->getViewSize().topLeft());
  list->setFont(vst::kNormalFontVerySmall);
  list->setFontColor(kDarkTextColour);
  list->setHoriAlign(vst::kLeftText);
  list->setSelectionColor(kSelectionColour);
  list->setRowHeight(kListRowHeight);
  list->setTextInset(kListTextInset.x, kListTextInset.y);
}

}  // namespace

// Fewer decimals as the number grows, whatever its sign: 3.14159 gives "3.142", -12.3456 gives
// "-12.35" and 123.456 gives "123.5". The choice is made before rounding, so 9.9996 still takes
// three decimals and prints as "10.000".
void formatSliderNumber(float x, char* text, std::size_t size) {
  const float a = std::fabs(x);
  const char* format = "%.3f";
  if (a >= 100.0f) {
    format = "%.1f";
  } else if (a >= 10.0f) {
    format = "%.2f";
  }
  std::snprintf(text, size, format, static_cast<double>(x));
}

// The editor is handed back as a plain pointer from new, and its constructor has by then also
// registered it with the effect, if there is one.
EditorLink* createMachineEditor(MachineCore* core, vst::AudioEffect* effect) {
  return new MachineEditor(core, effect);
}

MachineEditor::MachineEditor(MachineCore* core, vst::AudioEffect* effect) : vst::AEffGUIEditor(effect), plugin(core) {
  // Once per process, so that whoever registers other artwork later keeps it.
  static const bool registered = (registerBitmapResources(), true);
  (void)registered;
  // Loaded here just for its size, after the artwork is registered, because a host may ask for the
  // editor's rectangle before it opens the window. Without a usable bitmap the default size of 640
  // by 420 stands in.
  const vst::CBitmap background(kBackgroundBitmap);
  const int width = background.getWidth() > 0 ? background.getWidth() : kDefaultWidth;
  const int height = background.getHeight() > 0 ? background.getHeight() : kDefaultHeight;
  rect.left = 0;
  rect.top = 0;
  rect.right = static_cast<std::int16_t>(width);
  rect.bottom = static_cast<std::int16_t>(height);
  if (effect) effect->setEditor(this);
}

// close is not used here, because it calls into the plug-in to switch learn mode off. The bitmaps
// are members and go after this body, so they outlive the frame that was built on them.
MachineEditor::~MachineEditor() {
  // The plug-in is being destroyed: only the editor's own memory is touched.
  delete frame;
  frame = nullptr;
}

// Null for an id outside the bitmap range, and also before open has filled the slots or after
// close has emptied them.
vst::CBitmap* MachineEditor::bitmap(int id) const {
  return id >= kFirstBitmap && id <= kLastBitmap ? bitmaps[static_cast<std::size_t>(id - kFirstBitmap)].get() : nullptr;
}

bool MachineEditor::isOpen() const {
  return frame && frame->isOpen();
}

bool MachineEditor::open(void* parentWindow) {
  // A second open without a close would orphan the first window and its controls.
  if (frame != nullptr) close();
  vst::AEffGUIEditor::open(parentWindow);
  for (int id = kFirstBitmap; id <= kLastBitmap; ++id) {
    std::unique_ptr<vst::CBitmap>& slot = bitmaps[static_cast<std::size_t>(id - kFirstBitmap)];
    // Loaded before the frame and the controls, which take raw pointers to these bitmaps and read
    // their sizes from them.
    if (!slot) slot = std::make_unique<vst::CBitmap>(id);
  }
  vst::CBitmap* background = bitmap(kBackgroundBitmap);
  if (background->getWidth() == 0 || background->getHeight() == 0) {
    // The message does not end open: the frame and controls are still created after it, with
    // whatever size the bitmap reports.
    vst::showMessageBox(systemWindow, kNoMemoryText, kNoMemoryCaption);
  }
  frame = new vst::CFrame(vst::CRect(0, 0, background->getWidth(), background->getHeight()), systemWindow, this);
  frame->setBackground(background);
  plugin->setLearnMode(false);
  for (std::int32_t column = 0; column < kSliders; ++column) addColumn(column);
  addBrowser();

  description =
      new WrapField(kDescriptionRect, this, kDescriptionTag, kDescriptionLines, background, nullptr, editStyle);
  description->setBackOffset(kDescriptionRect.topLeft());
  description->setFont(vst::kNormalFontVerySmall);
  description->setFontColor(kDarkTextColour);
  description->setHoriAlign(vst::kCenterText);
  description->setBackColor(kLightFieldColour);
  // refreshField looks the field up through the member, so `description` has to be assigned before
  // this call.
  refreshField(kDescriptionKind, 0);
  frame->addView(description);

  vst::CBitmap* randomArt = bitmap(kRandomButtonBitmap);
  const int randomFrame = randomArt->getHeight() / kRandomFrames;
  randomizer = new RandomButton(placed(kRandomOrigin, randomArt->getWidth(), randomFrame), this, kRandomButtonTag,
                                randomFrame, randomArt);
  frame->addView(randomizer);

  vst::CBitmap* aboutArt = bitmap(kAboutBitmap);
  // Centred in the window and then moved 30 to the right: artwork 300 wide on a background 640
  // wide starts at 170 + 30 = 200.
  const vst::CPoint aboutOrigin((background->getWidth() - aboutArt->getWidth()) / 2 + kAboutShiftRight,
                                (background->getHeight() - aboutArt->getHeight()) / 2);
  about = new AboutPanel(kAboutClickRect, this, kAboutPanelTag, aboutArt, placed(aboutOrigin, aboutArt));
  frame->addView(about);

  vst::CBitmap* learnArt = bitmap(kLearnButtonBitmap);
  learner = new LearnButton(placed(kLearnOrigin, learnArt->getWidth(), learnArt->getHeight() / kLearnFrames), this,
                            kLearnButtonTag, learnArt);
  frame->addView(learner);

  // A control remembered from an earlier window means nothing in this one. If a new control
  // happened to get the same address, controlPressed would take it as already focused and leave
  // the list colours as they are.
  focused = nullptr;
  return true;
}

// The tag is the bare column number, the same as for the slider and the other fields of the
// column; the size comes from the artwork.
ValueField* MachineEditor::makeNumberField(std::int32_t column, const vst::CPoint& origin, int art,
                                           const vst::CColor& textColour) {
  vst::CBitmap* background = bitmap(art);
  ValueField* created = new ValueField(placed(vst::CPoint(origin.x + kColumnStep * column, origin.y), background), this,
                                       column, background, nullptr, editStyle);
  created->setFont(vst::kNormalFontSmall);
  created->setFontColor(textColour);
  created->setHoriAlign(vst::kCenterText);
  created->setBackColor(kDarkFieldColour);
  return created;
}

// The caller must have stored `created` in its member array first: refreshField finds fields
// through field(kind, column) and would otherwise see null and leave the text unset.
void MachineEditor::finishField(std::int32_t kind, std::int32_t column, ValueField* created, int inactiveArt) {
  created->setInactiveBitmap(bitmap(inactiveArt));
  created->setActive(plugin->isSliderActive(column));
  refreshField(kind, column);
  frame->addView(created);
}

void MachineEditor::addColumn(std::int32_t column) {
  const int dx = kColumnStep * column;
  vst::CBitmap* track = bitmap(kTrackBitmap);
  vst::CBitmap* handle = bitmap(kHandleBitmap);
  // The lower end of the travel depends on the artwork: with a track 180 high and a handle 20 high
  // it is 180 - 20 + 80 = 240.
  SliderControl* slider = new SliderControl(
      placed(vst::CPoint(kSliderOrigin.x + dx, kSliderOrigin.y), track), this, column, kSliderTravelTop,
      track->getHeight() - handle->getHeight() + kSliderTravelBottom, handle, track, vst::CPoint(), vst::kBottom);
  slider->setValue(plugin->getParameter(column));
  slider->setWindowBackground(bitmap(kBackgroundBitmap));
  slider->setTransparency(true);
  slider->setInactiveTrack(bitmap(kInactiveTrackBitmap));
  slider->setActive(plugin->isSliderActive(column));
  sliders[column] = slider;
  frame->addView(slider);

  valueFields[column] = makeNumberField(column, kValueOrigin, kValueBitmap, kValueTextColour);
  finishField(kValueKind, column, valueFields[column], kInactiveValueBitmap);
  minimumFields[column] = makeNumberField(column, kMinimumOrigin, kMinimumBitmap, kRangeTextColour);
  finishField(kMinimumKind, column, minimumFields[column], kInactiveMinimumBitmap);
  maximumFields[column] = makeNumberField(column, kMaximumOrigin, kMaximumBitmap, kRangeTextColour);
  finishField(kMaximumKind, column, maximumFields[column], kInactiveMaximumBitmap);

  vst::CBitmap* nameArt = bitmap(kNameBitmap);
  nameFields[column] = new WrapField(placed(vst::CPoint(kNameOrigin.x + dx, kNameOrigin.y), nameArt), this, column,
                                     kNameLines, nameArt, nullptr, editStyle);
  nameFields[column]->setFont(vst::kNormalFontSmaller);
  nameFields[column]->setFontColor(kDarkTextColour);
  nameFields[column]->setHoriAlign(vst::kCenterText);
  nameFields[column]->setBackColor(kLightFieldColour);
  finishField(kNameKind, column, nameFields[column], kInactiveNameBitmap);
}

void MachineEditor::addBrowser() {
  vst::CBitmap* background = bitmap(kBackgroundBitmap);
  categoryList = new ListBox(kCategoryListRect, this, kCategoryListTag, 1, background);
  setListLook(categoryList);
  // Setting the row count empties the rows and clears the selection, so it has to come before the
  // names and the selection.
  categoryList->setRowCount(plugin->collectionCount());
  for (std::int32_t i = 0; i < plugin->collectionCount(); ++i) categoryList->setRow(i, plugin->collection(i).name);
  categoryList->select(plugin->currentCollection());
  frame->addView(categoryList);

  programList = new ListBox(kProgramListRect, this, kProgramListTag, 0, background);
  setListLook(programList);
  programList->setBackColor(kListBackColour);
  frame->addView(programList);

  vst::CBitmap* upArt = bitmap(kScrollUpBitmap);
  const int upFrame = upArt->getHeight() / kArrowFrames;
  scrollUp = new ArrowButton(placed(kScrollUpOrigin, upArt->getWidth(), upFrame), this, kScrollUpTag, upFrame, upArt);
  frame->addView(scrollUp);
  vst::CBitmap* downArt = bitmap(kScrollDownBitmap);
  const int downFrame = downArt->getHeight() / kArrowFrames;
  scrollDown = new ArrowButton(placed(kScrollDownOrigin, downArt->getWidth(), downFrame), this, kScrollDownTag,
                               downFrame, downArt);
  frame->addView(scrollDown);
  vst::CBitmap* thumb = bitmap(kScrollThumbBitmap);
  // The thumb's travel ends its own height above the bottom of the bar, so a thumb 20 high moves
  // between 121 and 375. Unlike the column sliders, this one counts from the top, so that value 0
  // is the first row.
  scrollBar = new SliderControl(kScrollBarRect, this, kScrollBarTag, kScrollBarRect.top,
                                kScrollBarRect.bottom - thumb->getHeight(), thumb, nullptr, vst::CPoint(), vst::kTop);
  scrollBar->setWindowBackground(background);
  scrollBar->setPageJump(true);
  frame->addView(scrollBar);

  // Runs last because it needs the selected category, the program list and the scroll bar. Any
  // earlier, the null check on the bar would skip setting whether it is active.
  rebuildProgramList();
}

// The base class closes the window first. The pointers are then nulled, because the methods that
// may still be called test them to see whether there is a window. The bitmaps are released last,
// since the controls were built on raw pointers to them.
void MachineEditor::close() {
  vst::AEffGUIEditor::close();
  sliders.fill(nullptr);
  valueFields.fill(nullptr);
  minimumFields.fill(nullptr);
  maximumFields.fill(nullptr);
  nameFields.fill(nullptr);
  categoryList = nullptr;
  programList = nullptr;
  scrollUp = nullptr;
  scrollDown = nullptr;
  scrollBar = nullptr;
  randomizer = nullptr;
  description = nullptr;
  learner = nullptr;
  about = nullptr;
  plugin->setLearnMode(false);
  for (std::unique_ptr<vst::CBitmap>& slot : bitmaps) slot.reset();
}

// Polls the learn state, which can change in the plug-in without a call to the editor. It sets the
// lamp and takes the learn handle off sliders that are no longer the target; putting that handle
// on is the work of showLearnTarget.
void MachineEditor::idle() {
  if (isOpen()) {
    bool changed = false;
    const bool armed = plugin->learnArmed();
    const bool lit = learner->getValue() >= 0.5f;
    if (lit != armed) {
      learner->setValue(armed ? 1.0f : 0.0f);
      changed = true;
    }
    const std::int32_t target = plugin->learnSlider();
    vst::CBitmap* learnHandle = bitmap(kLearnHandleBitmap);
    for (std::int32_t column = 0; column < kSliders; ++column) {
      // Skips the current target and any slider that already has its normal handle, so a redraw is
      // requested only when something changed.
      if (column == target || sliders[column]->getHandle() != learnHandle) continue;
      sliders[column]->setHandle(bitmap(kHandleBitmap));
      sliders[column]->setDirty();
      changed = true;
    }
    if (changed) postUpdate();
  }
  vst::AEffGUIEditor::idle();
}

// The handle follows `value`, but the text is read from the program record by refreshField, so the
// record must hold the new value by the time of this call. An inactive slider keeps its position
// and text.
void MachineEditor::setParameter(std::int32_t index, float value) {
  if (!isOpen() || !isColumn(index)) return;
  if (plugin->isSliderActive(index)) {
    sliders[index]->setValue(value);
    sliders[index]->setDirty();
    refreshField(kValueKind, index);
  }
  postUpdate();
}

// Expects an open window, as the controls are used without a null check. Just those whose state
// differs are marked for redrawing.
void MachineEditor::setColumnActive(std::int32_t column, bool active) {
  if (sliders[column]->isActive() != active) {
    sliders[column]->setActive(active);
    sliders[column]->setDirty();
  }
  // Relies on the four column kinds being consecutive numbers, from value to name.
  for (std::int32_t kind = kValueKind; kind <= kNameKind; ++kind) {
    ValueField* columnField = field(kind, column);
    if (columnField->isActive() == active) continue;
    columnField->setActive(active);
    columnField->setDirty();
  }
}

void MachineEditor::refreshAll() {
  if (!isOpen()) return;
  for (std::int32_t column = 0; column < kSliders; ++column) {
    refreshField(kMinimumKind, column);
    refreshField(kMaximumKind, column);
    refreshField(kNameKind, column);
    setParameter(column, plugin->getParameter(column));
    setColumnActive(column, plugin->isSliderActive(column));
  }
  refreshField(kDescriptionKind, 0);

  const std::int32_t before = categoryList->getSelection();
  categoryList->select(plugin->currentCollection());
  const std::int32_t entry = categoryList->getSelection();
  // With the same category as before and a filled list, moving the selection is enough: if the
  // collection starts at program 16 and program 18 is current, row 2 is selected. A changed
  // category or an empty list needs the rows built anew.
  if (entry == before && programList->getRowCount() >= 1) {
    if (entry >= 0) programList->select(plugin->currentProgramIndex() - plugin->collection(entry).firstProgram);
  } else {
    rebuildProgramList();
  }
}

void MachineEditor::programNameChanged(std::int32_t index, const char* name) {
  if (!categoryList || !programList) return;
  const std::int32_t entry = categoryList->getSelection();
  if (entry < 0 || entry >= plugin->collectionCount()) return;
  const ProgramCollection& collection = plugin->collection(entry);
  // `index` counts over all programs, while the list shows one collection. For a collection of 8
  // starting at 16, indices 16 to 23 pass and 18 becomes row 2; a name outside it is not on screen
  // and is picked up when its collection is next listed.
  if (index < collection.firstProgram || index >= collection.firstProgram + collection.programCount) return;
  programList->setRow(index - collection.firstProgram, name);
}

ValueField* MachineEditor::field(std::int32_t kind, std::int32_t column) const {
  // Tested before the column, because the description belongs to none and its `column` argument
  // carries no meaning.
  if (kind == kDescriptionKind) return description;
  if (!isColumn(column)) return nullptr;
  switch (kind) {
    case kValueKind:
      return valueFields[column];
    case kMinimumKind:
      return minimumFields[column];
    case kMaximumKind:
      return maximumFields[column];
    case kNameKind:
      return nameFields[column];
    default:
      return nullptr;
  }
}

// Takes the text from the program record and never from the field, which is how commitField makes
// a refused entry disappear. Does nothing while the window is closed or the field does not exist.
void MachineEditor::refreshField(std::int32_t kind, std::int32_t column) {
  ValueField* target = field(kind, column);
  if (!isOpen() || !target) return;
  // The name and the description are copied below as whole fixed-size arrays, so this buffer must
  // be no smaller than either of them.
  char text[kFieldTextSize] = {};
  ProgramRecord& record = plugin->currentProgram();
  const bool active = plugin->isSliderActive(column);
  switch (kind) {
    case kValueKind:
    case kMinimumKind:
    case kMaximumKind: {
      float* numbers =
          kind == kValueKind ? record.sliderValue : (kind == kMinimumKind ? record.sliderMin : record.sliderMax);
      if (active) {
        formatSliderNumber(loadRelaxed(numbers[column]), text, sizeof text);
      } else {
        std::strcpy(text, kInactiveText);
      }
      break;
    }
    case kNameKind:
      if (active) {
        std::memcpy(text, record.sliderName[column], kSliderNameSize);
      } else {
        std::strcpy(text, kInactiveText);
      }
      break;
    default:
      target->setFontColor(kDarkTextColour);
      target->setTxtFace(vst::kNormalFace);
      std::memcpy(text, record.description, kDescriptionSize);
      break;
  }
  target->setText(text);
}

void MachineEditor::valueChanged(vst::CDrawContext* context, vst::CControl* control) {
  if (!control) return;
  const std::int32_t tag = control->getTag();
  if (isColumn(tag)) {
    if (control == sliders[tag]) {
      plugin->setParameterAutomated(tag, control->getValue());
    } else {
      // The fields of a column share its tag, so the sender is found by comparing pointers.
      for (std::int32_t kind = kValueKind; kind <= kNameKind; ++kind) {
        if (control == field(kind, tag)) commitField(kind, tag);
      }
    }
  } else {
    switch (tag) {
      case kDescriptionTag:
        commitField(kDescriptionKind, 0);
        break;
      case kCategoryListTag:
        rebuildProgramList();
        break;
      case kProgramListTag:
        if (programList && programList->getSelection() >= 0) plugin->selectProgram(selectedProgram());
        break;
      case kScrollUpTag:
      case kScrollDownTag:
        // Acts on the press alone; when the button's value goes back to 0 nothing scrolls. No
        // origin is passed, so listScrolled moves the scroll bar along.
        if (programList && control->getValue() > 0.5f) {
          programList->scrollTo(programList->getFirstVisible() + (tag == kScrollUpTag ? -1 : 1), nullptr);
        }
        break;
      case kScrollBarTag:
        if (programList) {
          const std::int32_t range = std::max(programList->getRowCount() - programList->getVisibleRows(), 0);
          // The 0.03 makes up for float rounding before the cut to a whole row. Row 7 of a range
          // of 10 is held as 0.69999999, which times 10 would be cut to 6; with the addition it
          // gives 7. The bar is passed as the origin so that listScrolled does not write back to
          // it.
          programList->scrollTo(truncToInt32(static_cast<double>(control->getValue()) * range + 0.03), scrollBar);
        }
        break;
      case kRandomButtonTag:
        if (randomizer && control->getValue() > 0.5f) {
          // A press with the right button swaps the random slider values, any other randomizes
          // them.
          if (randomizer->isRightButtonMode()) {
            plugin->swapRandomSliders();
          } else {
            plugin->randomizeSliders();
          }
        }
        break;
      default:
        break;
    }
  }
  if (context && control->isDirty()) control->draw(context);
}

// Stores what was typed and then shows what the record holds. If no number can be read, nothing is
// stored, and the refresh at the end puts the old number back.
void MachineEditor::commitField(std::int32_t kind, std::int32_t column) {
  ValueField* source = field(kind, column);
  if (!source) return;
  const char* text = source->getText();
  ProgramRecord& record = plugin->currentProgram();
  float number = 0.0f;
  switch (kind) {
    case kValueKind:
      if (readNumber(text, number)) {
        const float min = loadRelaxed(record.sliderMin[column]);
        const float max = loadRelaxed(record.sliderMax[column]);
        // Limited in slider units before the conversion to the host's scale: in a range of 20 to
        // 2000, a typed 5000 becomes 2000.
        if (number < min) {
          number = min;
        } else if (number > max) {
          number = max;
        }
        plugin->setParameterAutomated(column, plugin->sliderToHost(column, number));
      }
      break;
    case kMinimumKind:
      if (readNumber(text, number)) plugin->setSliderMin(column, number);
      break;
    case kMaximumKind:
      if (readNumber(text, number)) plugin->setSliderMax(column, number);
      break;
    case kNameKind: {
      char kept[kSliderNameSize];
      // Written straight into the record, unlike the numbers, which go through the plug-in. The
      // host is therefore told separately to refresh its display.
      storeText(text, kMaxSliderName, record.sliderName[column], kSliderNameSize, kept);
      source->setText(kept);
      plugin->refreshHostDisplay();
      break;
    }
    default: {
      char kept[kDescriptionSize];
      storeText(text, kMaxDescription, record.description, kDescriptionSize, kept);
      source->setText(kept);
      break;
    }
  }
  refreshField(kind, column);
}

// Returns with the old rows in place when no valid category is selected. The rows are filled
// through the plug-in by overall program index, the collection's first program plus the row.
void MachineEditor::rebuildProgramList() {
  if (!categoryList || !programList) return;
  const std::int32_t entry = categoryList->getSelection();
  if (entry < 0 || entry >= plugin->collectionCount()) return;
  const ProgramCollection& collection = plugin->collection(entry);
  programList->setRowCount(collection.programCount);
  for (std::int32_t row = 0; row < collection.programCount; ++row) {
    char name[kProgramNameSize] = {};
    plugin->getProgramNameIndexed(collection.firstProgram + row, name);
    programList->setRow(row, name);
  }
  if (scrollBar) {
    // The new list starts at its top, and so must the bar. This has to precede the selection
    // below: select may scroll the current program into view and move the bar through
    // listScrolled, which a later reset would undo.
    scrollBar->setValue(0.0f);
    const bool scrolls = collection.programCount > programList->getVisibleRows();
    if (scrollBar->isActive() != scrolls) {
      scrollBar->setActive(scrolls);
      scrollBar->setDirty();
    }
  }
  // Another collection can be browsed without containing the current program; then no row is
  // selected.
  if (entry == plugin->currentCollection()) {
    programList->select(plugin->currentProgramIndex() - collection.firstProgram);
  }
}

// Turns the selected category and row into an overall program index: row 2 of a collection
// starting at 16 is program 18. With no valid selection it answers with the current program, so a
// caller that passes the result on selects the one already in use.
std::int32_t MachineEditor::selectedProgram() {
  if (categoryList && programList) {
    const std::int32_t entry = categoryList->getSelection();
    const std::int32_t row = programList->getSelection();
    if (entry >= 0 && entry < plugin->collectionCount() && row >= 0) {
      return row + plugin->collection(entry).firstProgram;
    }
  }
  return plugin->currentProgramIndex();
}

void MachineEditor::listScrolled(std::int32_t firstVisible, std::int32_t range, vst::CControl* origin) {
  // A scroll that came from the bar is not written back, as that would pull the thumb from where
  // the user holds it to the nearest row step. A range of 0 means that all rows fit, and it would
  // be a division by zero below.
  if (!scrollBar || origin == scrollBar || range <= 0) return;
  scrollBar->setValue(static_cast<float>(firstVisible) / static_cast<float>(range));
  scrollBar->setDirty();
}

// Remembers the control for the keyboard handling. The list pressed gets the focused selection
// colour and the other loses it; a press on any other control takes it from both.
void MachineEditor::controlPressed(vst::CControl* control) {
  if (control != focused && isOpen() && categoryList && programList) {
    categoryList->setSelectionColor(control == categoryList ? kFocusedSelectionColour : kSelectionColour);
    programList->setSelectionColor(control == programList ? kFocusedSelectionColour : kSelectionColour);
  }
  focused = control;
}

bool MachineEditor::onKeyDown(vst::VstKeyCode& key) {
  if (!isOpen()) return false;
  // While a field is being edited its edit box takes the keys, as a native edit control would.
  if (frame->getEditView()) return vst::AEffGUIEditor::onKeyDown(key);
  switch (key.virt) {
    // The numbers are the actions of keyAction: 0 and 1 move between the lists, 2 and 3 move the
    // selection up and down, and 4 switches lists. False means that the key was not used.
    case vst::VKEY_LEFT:
      return keyAction(0);
    case vst::VKEY_RIGHT:
      return keyAction(1);
    case vst::VKEY_UP:
      return keyAction(2);
    case vst::VKEY_DOWN:
      return keyAction(3);
    case vst::VKEY_TAB:
      return keyAction(4);
    default:
      return false;
  }
}

// Claims a key release only during text editing, matching the branch of onKeyDown that hands keys
// to the edit box.
bool MachineEditor::onKeyUp(vst::VstKeyCode& key) {
  return isOpen() && frame->getEditView() && vst::AEffGUIEditor::onKeyUp(key);
}

// Left and right work only from the opposite list, and up and down need a focused list, so without
// focus these four return false. Tab always works and goes to the categories unless they have the
// focus already.
bool MachineEditor::keyAction(std::int32_t action) {
  if (!categoryList || !programList) return false;
  const bool categoryFocused = focused == categoryList;
  const bool programFocused = focused == programList;
  switch (action) {
    case 0:
      if (!programFocused) return false;
      controlPressed(categoryList);
      return true;
    case 1:
      if (!categoryFocused) return false;
      controlPressed(programList);
      // Entering the program list with nothing selected chooses its first row and loads that
      // program at once. An existing selection is left alone, so changing focus does not reload
      // it.
      if (programList->getSelection() < 0) {
        programList->select(0);
        plugin->selectProgram(selectedProgram());
      }
      return true;
    case 2:
    case 3: {
      ListBox* list = categoryFocused ? categoryList : (programFocused ? programList : nullptr);
      if (!list) return false;
      // At either end of a list nothing moves, so no program is reloaded, yet the key still counts
      // as used.
      const bool moved = action == 2 ? list->selectPrevious() : list->selectNext();
      // Stepping through categories just lists their programs; a program is loaded once a step is
      // made in the program list.
      if (moved && categoryFocused) rebuildProgramList();
      if (moved && programFocused) plugin->selectProgram(selectedProgram());
      return true;
    }
    case 4:
      controlPressed(categoryFocused ? programList : categoryList);
      return true;
    default:
      return false;
  }
}

void MachineEditor::learnPressed(std::int32_t column) {
  // The toggle comes first, because showLearnTarget asks the plug-in for the target that results
  // from it.
  plugin->toggleLearn(column);
  showLearnTarget();
}

// Gives the learn handle to the target column and the normal one to the rest. If the plug-in's
// answer matches no column, all sliders end up with the normal handle.
void MachineEditor::showLearnTarget() {
  const std::int32_t target = plugin->learnSlider();
  for (std::int32_t column = 0; column < kSliders; ++column) {
    if (!sliders[column]) continue;
    vst::CBitmap* wanted = bitmap(column == target ? kLearnHandleBitmap : kHandleBitmap);
    if (sliders[column]->getHandle() == wanted) continue;
    sliders[column]->setHandle(wanted);
    sliders[column]->setDirty();
  }
}

void MachineEditor::learnErase() {
  // Nothing on screen is touched here; idle brings the lamp and the handles in line with the
  // plug-in's learn state.
  plugin->forgetLearned();
}

}  // namespace lumo
