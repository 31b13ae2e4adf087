// The current program of our plug-in as the engine runs it: decoded from the plug-in's program chunk and prepared
// with the engine's own preparation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/program_record.h"

namespace lumo::diagram {

// Nothing when the bytes are not a program chunk of this plug-in.
std::optional<ProgramRecord> decodeProgramChunk(std::span<const unsigned char> chunk);

// The full preparation at this sample rate and host block size, without running state.
void prepareForEngine(ProgramRecord& record, float sampleRate, std::int32_t hostBlockSize);

}  // namespace lumo::diagram
