// The oscillators are inline in oscillators.h; this unit keeps them compiled on their own.
#include "engine/oscillators.h"

namespace lumo {

// Compiled for any processor: the jump tables' lookups stay scalar loads, which are quicker here than gathers.
void noiseBlock(ModularEngine& engine, float* out, int count) {
  engine.noise.generate(count, [out](int i, std::int32_t r) { out[i] = noiseValue(r); });
}

}  // namespace lumo
