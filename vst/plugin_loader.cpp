#include "vst/plugin_loader.h"
