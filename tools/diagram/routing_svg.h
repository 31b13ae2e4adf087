// The program's routing as an SVG diagram: graphviz lays out the graph of modules, host input and output, and
// sends that we describe, and writes the SVG.
#pragma once

#include <string>

#include "tools/diagram/routing_model.h"

namespace lumo::diagram {

enum class Flow { LeftToRight, TopToBottom };

// The graph in graphviz's dot language. Nodes and edges carry ids: host-input, host-output, module-M, input-M,
// send-M-SLOT, output-M.
std::string routingGraph(const RoutingModel& model, Flow flow);

// The SVG document, flowing left to right unless that is too wide for a page and top to bottom is narrower;
// throws std::runtime_error when graphviz fails.
std::string drawRouting(const RoutingModel& model);

}  // namespace lumo::diagram
