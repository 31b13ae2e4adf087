// The plug-in's preparation operations: the engine's preparation applied to the plug-in's own record, state, engine
// and rates.
#include "engine/program_preparation.h"
#include "host/machine_core.h"

namespace lumo {

// The lumo:: prefix is needed here and below: an unqualified name would find the member function,
// which hides the free one.
void MachineCore::initProgram(ProgramRecord& record, std::int32_t channels) {
  lumo::initProgram(record, channels, integerSampleRate, engineOptionWord, currentRecord(), state.get());
}

void MachineCore::resetRunningState() {
  lumo::resetRunningState(*currentRecord(), state.get());
}

void MachineCore::sizeDelayMemory() {
  lumo::sizeDelayMemory(*currentRecord(), engine.get(), engineBlockSize);
}

void MachineCore::rescaleToSampleRate(ProgramRecord& record) {
  lumo::rescaleToSampleRate(record, sampleRateInUse(), integerSampleRate);
}

// Works on the current record, so the caller must switch to the new program first. Clearing the
// random flags keeps swapRandomSliders from putting values saved from the previous program into
// this one.
void MachineCore::prepareProgram() {
  prepareRecord(*currentRecord(), state.get(), engine.get(), engineOptionWord, sampleRateInUse(), integerSampleRate,
                engineBlockSize);
  for (std::atomic<std::uint8_t>& flag : sliderRandom) flag.store(0, std::memory_order_relaxed);
  updateSliderCurves();
}

}  // namespace lumo
