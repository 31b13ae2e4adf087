// Making a record ready for the engine: the fresh program, the running-state reset, the division of the delay
// memory, the sample-rate rescale and the full preparation. The plug-in object calls these with its own members.
#pragma once

#include <cstdint>

#include "engine/modular_engine.h"
#include "engine/program_record.h"

namespace lumo {

// Writes the fresh program (module 0 passing the left input to both outputs) into record; resets the running state
// of `current` when a state exists.
void initProgram(ProgramRecord& record, std::int32_t channels, std::int32_t integerSampleRate,
                 std::uint16_t optionWord, ProgramRecord* current, EngineState* state);

// Does nothing while no state exists.
void resetRunningState(ProgramRecord& current, EngineState* state);

// Frames per delay line for the record's running delay-type modules (two lines each): the largest power of two that
// fits all their lines into the delay memory, or 1 when none runs.
std::int32_t lineFramesFor(const ProgramRecord& record);

// Sets lineFrames (and the engine's lineMask when an engine exists) and limits delay times to the line minus one
// host block.
void sizeDelayMemory(ProgramRecord& current, ModularEngine* engine, std::int32_t hostBlockSize);

// Brings the record's sample-count fields to the rate in use; integerSampleRate is the plug-in's, updated here.
void rescaleToSampleRate(ProgramRecord& record, float sampleRateInUse, std::int32_t& integerSampleRate);

// The full preparation of the current record except the slider curves, which the plug-in chooses afterwards.
void prepareRecord(ProgramRecord& current, EngineState* state, ModularEngine* engine, std::uint16_t optionWord,
                   float sampleRateInUse, std::int32_t& integerSampleRate, std::int32_t hostBlockSize);

}  // namespace lumo
