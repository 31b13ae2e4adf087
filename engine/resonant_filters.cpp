// PLACEHOLDER until the module-algorithms work lands: replace this whole file.
#include "engine/resonant_filters.h"
namespace lumo {
float filterSample(ModularEngine&, int, int, float x) { return x; }
void filterBlock(ModularEngine&, int, int, float*, std::uint32_t) {}
}  // namespace lumo
