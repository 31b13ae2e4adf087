#include "vst/audio_effect.h"
