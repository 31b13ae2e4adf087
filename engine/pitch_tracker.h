// Average-magnitude-difference pitch tracking with median and smoothing stages.
#pragma once

#include "engine/modular_engine.h"

namespace lumo {

// Answers the output sample (frequency x 2 / sampleRate); `frequency` receives the tracked frequency in Hz that the
// module's frequency and time sends use. Without a line (lineStart null) the module holds its last frequency.
float pitchTrackerSample(ModularEngine& engine, int module, int channel, float x, float& frequency);

}  // namespace lumo
