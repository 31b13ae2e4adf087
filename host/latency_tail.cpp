#include "host/machine_plugin.h"
