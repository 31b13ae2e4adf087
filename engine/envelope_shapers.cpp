// PLACEHOLDER until the module-algorithms work lands: replace this whole file.
#include "engine/envelope_shapers.h"
namespace lumo {
float envelopeSample(ModularEngine&, int, int, float x) { return x; }
void envelopeBlock(ModularEngine&, int, int, float*, std::uint32_t) {}
float powerShaperSample(ModularEngine&, int, int, float x) { return x; }
void powerShaperBlock(ModularEngine&, int, int, float*, std::uint32_t) {}
float offsetSample(ModularEngine&, int, float x) { return x; }
void offsetBlock(ModularEngine&, int, float*, std::uint32_t) {}
}  // namespace lumo
