/*
 * Decodes the current program from the plug-in's chunk, prepares it for the given sample rate and
 * block size, and builds one routing model that serves both the text and the drawing. The text is
 * printed first, so it is already out if the diagram then fails.
 */
#include "tools/render/routing_option.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "host/machine_core.h"
#include "tools/diagram/program_chunk.h"
#include "tools/diagram/routing_model.h"
#include "tools/diagram/routing_svg.h"
#include "tools/diagram/routing_text.h"
#include "tools/render/render_error.h"

namespace lumo::render {

void showRouting(EffectSession& session, const RoutingRequest& request, float sampleRate, vst::Int32 blockSize) {
  std::optional<ProgramRecord> record;
  // The id is tested before the chunk is requested, so another plug-in's data never reaches the
  // decoder.
  if (session.effect().uniqueID == kUniqueId && session.hasChunks()) {
    record = diagram::decodeProgramChunk(session.chunk(true));
  }
  if (!record) {
    failRuntime(session.path() + " is not ZorvexLumo: only its programs can be described (--describe, --diagram)");
  }
  diagram::prepareForEngine(*record, sampleRate, blockSize);
  const diagram::RoutingModel model = diagram::readRouting(*record, blockSize);
  if (request.describe) std::fputs(diagram::describeRouting(model).c_str(), stdout);
  if (!request.diagramPath) return;
  std::string svg;
  try {
    svg = diagram::drawRouting(model);
  } catch (const std::runtime_error& error) {
    failRuntime(error.what());
  }
  std::ofstream file(*request.diagramPath, std::ios::binary | std::ios::trunc);
  file << svg;
  file.close();
  // One test after close covers a failed open, a failed write and a failed final flush.
  if (!file) failRuntime("cannot write the diagram " + *request.diagramPath);
}

}  // namespace lumo::render
