// The oscillators are inline in oscillators.h; this unit keeps them compiled on their own.
#include "engine/oscillators.h"
