// Nearly memoryless processors: envelope follower, signed power law and offset, per sample and block-wise.
#pragma once

#include <cstdint>

#include "engine/modular_engine.h"

namespace lumo {

float envelopeSample(ModularEngine& engine, int module, int channel, float x);
void envelopeBlock(ModularEngine& engine, int module, int channel, float* buffer, std::uint32_t frames);
float powerShaperSample(ModularEngine& engine, int module, int channel, float x);
void powerShaperBlock(ModularEngine& engine, int module, int channel, float* buffer, std::uint32_t frames);
float offsetSample(ModularEngine& engine, int module, float x);
void offsetBlock(ModularEngine& engine, int module, float* buffer, std::uint32_t frames);

}  // namespace lumo
