// The program's routing as plain text, one line per module, send, loop and slider.
#pragma once

#include <string>

#include "tools/diagram/routing_model.h"

namespace lumo::diagram {

std::string describeRouting(const RoutingModel& model);

}  // namespace lumo::diagram
