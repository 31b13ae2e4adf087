// The "Lumo Collection": the 21 factory programs, as data.
#pragma once

#include <cstdint>

#include "engine/program_record.h"

namespace lumo {

constexpr const char* kFactoryCollectionName = "Lumo Collection";

// Writes the 21 factory programs into bank[firstSlot] onwards (the bank must hold them) and answers the slot after
// the last one written.
std::int32_t buildFactoryBank(ProgramRecord* bank, std::int32_t firstSlot);

}  // namespace lumo
