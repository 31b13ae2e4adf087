// What the loader tests and their fixture plug-in libraries agree on.
#pragma once

#include "vst/vst2_abi.h"

namespace vst::test {

// Host answers to audioMasterVersion that make the fixture misbehave; any other nonzero answer gets an effect.
constexpr IntPtr kFixtureRefuses = 0;
constexpr IntPtr kFixtureBadMagic = 1;

// Private host opcodes the fixture's effect sends from open() and close().
constexpr Int32 kFixtureOpened = 1000;
constexpr Int32 kFixtureClosed = 1001;

}  // namespace vst::test
