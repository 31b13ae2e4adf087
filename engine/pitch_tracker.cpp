// PLACEHOLDER until the module-algorithms work lands: replace this whole file.
#include "engine/pitch_tracker.h"
namespace lumo {
float pitchTrackerSample(ModularEngine&, int, int, float, float& frequency) { frequency = 15.0f; return 0.0f; }
}  // namespace lumo
