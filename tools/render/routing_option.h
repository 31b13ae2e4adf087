// --describe and --diagram: the routing of our plug-in's current program, as text on stdout or as an SVG file.
#pragma once

#include <optional>
#include <string>

#include "tools/render/effect_session.h"

namespace lumo::render {

struct RoutingRequest {
  bool describe = false;
  std::optional<std::string> diagramPath;

  bool wanted() const { return describe || diagramPath.has_value(); }
};

// Reads the current program through the plug-in's program chunk. A plug-in other than ZorvexLumo cannot be
// described: that, and a diagram that cannot be written, throw a RenderError.
void showRouting(EffectSession& session, const RoutingRequest& request, float sampleRate, vst::Int32 blockSize);

}  // namespace lumo::render
