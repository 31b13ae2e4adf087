// Generated sources: the oscillator waveforms (with the quantiser and phase shaper acting on them), the delay LFO
// and noise.
#pragma once

#include "engine/modular_engine.h"

namespace lumo {

// Sine, Triangle, Square, Saw and DelayLfo (which feeds its module's delayTimeMod and answers 0).
float oscillatorSample(ModularEngine& engine, int module, int channel);
float noiseSample(ModularEngine& engine);

}  // namespace lumo
