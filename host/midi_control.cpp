// MIDI input: learned controllers move sliders, program changes select programs. The learn state and the map are
// shared with the window's thread; each is read and written in single relaxed stores.
#include "host/machine_core.h"
#include "host/shared_fields.h"

namespace lumo {

namespace {

constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kProgramChange = 0xC0;
// One over 127, so the controller range 0 to 127 spans the host range 0 to 1: 64 becomes about
// 0.504. setParameter clamps a result that rounding carries past 1.
constexpr float kControllerScale = 0.007874016f;

bool isSliderIndex(std::int32_t index) {
  return index >= 0 && index < kSliders;
}

}  // namespace

// The low four bits of the status hold the channel, so 0xB3 is a control change on channel 3.
// Masking the data bytes with 0x7F keeps them within 0 to 127; selectProgram still refuses numbers
// from kPrograms upwards.
void MachineCore::handleMidiMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  switch (status & 0xF0) {
    case kControlChange:
      handleController(status & 0x0F, data1 & 0x7F, data2 & 0x7F);
      break;
    case kProgramChange:
      selectProgram(data1 & 0x7F);
      break;
    default:
      break;
  }
}

void MachineCore::handleController(std::int32_t channel, std::int32_t controller, std::int32_t value) {
  // kNoController marks a slider without a mapping. Without this return, such a message would
  // match the unmapped sliders in the loop below and move them.
  if (controller == kNoController) return;
  if (learnArmed()) {
    const std::int32_t slider = learnSlider();
    // Learning can be armed with no slider chosen (-1), after setLearnMode(true). The message then
    // ends learning without storing a mapping.
    if (isSliderIndex(slider)) {
      storeMapping(slider, static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(channel));
    }
    setLearnMode(false);
  }
  const float hostValue = static_cast<float>(value) * kControllerScale;
  // The message just learned also runs through this loop, so it moves its new slider at once. One
  // controller may drive several sliders.
  for (std::int32_t s = 0; s < kSliders; ++s) {
    if (mappedController(s) == controller) setParameter(s, hostValue);
  }
}

void MachineCore::setLearnMode(bool on) {
  const bool previous = learnIsArmed.load(std::memory_order_relaxed);
  learnIsArmed.store(on, std::memory_order_relaxed);
  // The slider is kept in one case only: learning was already on and is switched on again.
  if (on != previous || !on) learnSliderIndex.store(-1, std::memory_order_relaxed);
}

// The first toggle arms learning, a second on the same slider disarms it, and one on a different
// slider moves the choice there while learning stays armed.
void MachineCore::toggleLearn(std::int32_t slider) {
  if (!isSliderIndex(slider)) return;
  if (!learnArmed()) {
    // The slider first, so a controller arriving in between never finds learning armed on no slider.
    learnSliderIndex.store(slider, std::memory_order_relaxed);
    learnIsArmed.store(true, std::memory_order_relaxed);
  } else if (learnSlider() == slider) {
    learnIsArmed.store(false, std::memory_order_relaxed);
    learnSliderIndex.store(-1, std::memory_order_relaxed);
  } else {
    learnSliderIndex.store(slider, std::memory_order_relaxed);
  }
}

void MachineCore::forgetLearned() {
  if (!learnArmed()) return;
  const std::int32_t slider = learnSlider();
  if (isSliderIndex(slider)) storeMapping(slider, kNoController, 0);
  setLearnMode(false);
}

bool MachineCore::learnArmed() const {
  return learnIsArmed.load(std::memory_order_relaxed);
}

std::int32_t MachineCore::learnSlider() const {
  return learnSliderIndex.load(std::memory_order_relaxed);
}

std::uint8_t MachineCore::mappedController(std::int32_t slider) const {
  return isSliderIndex(slider) ? loadRelaxed(chunkHeader.controller[slider]) : kNoController;
}

std::uint8_t MachineCore::mappedChannel(std::int32_t slider) const {
  return isSliderIndex(slider) ? loadRelaxed(chunkHeader.channel[slider]) : 0;
}

// Does not check the slider index; callers must have done so, as both callers here do.
void MachineCore::storeMapping(std::int32_t slider, std::uint8_t controller, std::uint8_t channel) {
  storeRelaxed(chunkHeader.controller[slider], controller);
  storeRelaxed(chunkHeader.channel[slider], channel);
}

}  // namespace lumo
