// The C library's sinf, replaced in a Windows build: the linker takes this one before mingw-w64's.
#include "engine/float_sine.h"

extern "C" float sinf(float x) {
  return lumo::floatSine(x);
}
