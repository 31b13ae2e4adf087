// Preset files, the hosts' exchange format for plug-in state: .fxp holds one program, .fxb the whole bank, each
// as the plug-in's opaque state chunk ('FPCh', 'FBCh') or as parameter values ('FxCk', 'FxBk'). Integers and
// floats are stored big-endian.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "tools/render/effect_session.h"
#include "vst/vst2_abi.h"

namespace lumo::render {

enum class PresetScope { Program, Bank };

struct ProgramValues {
  std::string name;
  std::vector<float> values;
};

struct PresetFile {
  PresetScope scope = PresetScope::Program;
  bool opaque = true;  // a state chunk rather than parameter values
  vst::Int32 fxId = 0;
  vst::Int32 fxVersion = 0;
  vst::Int32 count = 0;            // numParams of a program file, numPrograms of a bank file
  vst::Int32 currentProgram = -1;  // bank files of version 2; -1 when absent
  std::string programName;         // program files
  std::vector<unsigned char> chunk;
  std::vector<ProgramValues> programs;  // parameter forms; exactly one in a program file
};

std::vector<unsigned char> encodePreset(const PresetFile& preset);
// Throws a RenderError (exit code 1) telling what is wrong with the bytes.
PresetFile decodePreset(std::span<const unsigned char> bytes);

// .fxp or .fxb; any other name is a usage error.
PresetScope presetScopeFor(const std::string& path);

void loadPreset(EffectSession& session, const std::string& path);
void savePreset(EffectSession& session, const std::string& path);

// The four characters of an identifier such as uniqueID, or its hexadecimal value when they are not printable.
std::string fourCharText(vst::Int32 code);

}  // namespace lumo::render
