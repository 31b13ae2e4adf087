// PLACEHOLDER until the module-algorithms work lands: replace this whole file.
#include "engine/oscillators.h"
namespace lumo {
float oscillatorSample(ModularEngine&, int, int) { return 0.0f; }
float noiseSample(ModularEngine&) { return 0.0f; }
}  // namespace lumo
