// What a render tells when it is done: warnings on stderr (MIDI events never sent, clipped samples) and, unless
// quiet, one summary line on stdout. In a batch each line starts with the file's name.
#pragma once

#include <string>

#include "tools/render/render_job.h"

namespace lumo::render {

// `label`: empty for the one-file form, else the input's name.
void reportRender(const std::string& label, const RenderResult& result, double sampleRate, bool quiet);

}  // namespace lumo::render
