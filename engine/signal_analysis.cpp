#include "engine/modular_engine.h"
