// The names of the record's source, processor and send codes, as the engine calls them.
#pragma once

#include <cstdint>
#include <string>

namespace lumo::diagram {

// A code without a name answers "code N".
std::string sourceName(std::int16_t code);
std::string processorName(std::int16_t code);
std::string sendName(std::int16_t code);

bool isOscillatorSource(std::int16_t code);
bool isFilterProcessor(std::int16_t code);

}  // namespace lumo::diagram
