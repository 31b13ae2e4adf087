#include "vst/audio_effect_x.h"
