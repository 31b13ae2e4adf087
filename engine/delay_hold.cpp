// PLACEHOLDER until the module-algorithms work lands: replace this whole file.
#include "engine/delay_hold.h"
namespace lumo {
float delaySample(ModularEngine&, int, int, float x) { return x; }
void delayBlock(ModularEngine&, int, int, float*, std::uint32_t) {}
float sampleHoldSample(ModularEngine&, int, int, float x) { return x; }
void sampleHoldBlock(ModularEngine&, int, int, float*, std::uint32_t) {}
}  // namespace lumo
