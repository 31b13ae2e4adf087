// lumo-lv2-describe: writes the LV2 bundle's Turtle files (manifest, plug-in and window description, factory
// presets) from the tables the plug-in itself uses, so the description cannot drift from the code.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/modular_engine.h"
#include "formats/lv2/lv2_plugin.h"
#include "formats/lv2/lv2_ports.h"
#include "host/machine_core.h"

namespace {

using namespace lumo;
using namespace lumo::lv2;

constexpr const char* kUsage =
    "Usage: lumo-lv2-describe BUNDLE_DIRECTORY\n"
    "Writes manifest.ttl, ZorvexLumo.ttl (plug-in and window) and presets.ttl of the Zorvex Lumo LV2 bundle into\n"
    "BUNDLE_DIRECTORY.\n"
    "Exit status: 0 written, 1 a file could not be written, 2 wrong arguments.\n";

// Put at the top of all three files; Turtle allows a prefix that a file does not use. Only the
// plug-in description writes rdf:value, so pluginDescription adds the rdf prefix itself.
constexpr const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// The rates the description is taken at; the tables do not depend on them.
class DescriptionHost final : public HostLink {
 public:
  float hostSampleRate() const override { return kFallbackSampleRate; }
  std::int32_t hostBlockSize() const override { return kDefaultBlockLength; }
  void automate(std::int32_t, float) override {}
  void refreshDisplay() override {}
  void latencyChanged(std::int32_t) override {}
};

// Puts a backslash before quotes and backslashes, so say "hi" comes out as "say \"hi\"". Other
// characters pass unchanged, and since a Turtle string in single double quotes may not contain a
// raw line break, the text must not have one.
std::string literal(const char* text) {
  std::string quoted = "\"";
  for (const char* c = text; *c != 0; ++c) {
    if (*c == '"' || *c == '\\') quoted += '\\';
    quoted += *c;
  }
  return quoted + "\"";
}

std::string uri(const std::string& text) {
  return "<" + text + ">";
}

// The manifest and the presets file both build their subjects here. The two must match exactly, or
// a host could not connect a preset listed in the manifest with its values.
std::string presetUri(std::int32_t program) {
  return uri(kPresetUriPrefix + std::to_string(program));
}

// Looks the name up by index on a const core, so listing the names does not need selectProgram.
// The returned string is a copy that outlives the local buffer.
std::string programName(const MachineCore& core, std::int32_t program) {
  char name[kMaxTextAnswer];
  core.getProgramNameIndexed(program, name);
  return name;
}

// Host values with every digit a float needs, so a preset gives back exactly the value it was taken from.
std::ostringstream turtle() {
  std::ostringstream out;
  // Nine significant digits are enough to tell any two 32-bit floats apart; 0.1f, for example, is
  // written as 0.100000001.
  out.precision(9);
  return out;
}

// Needs no core, as it only names things and points to the other two files with rdfs:seeAlso. The
// plug-in and its window share one binary.
std::string manifest() {
  std::ostringstream out = turtle();
  out << kPrefixes;
  out << uri(kPluginUri) << "\n  a lv2:Plugin ;\n  lv2:binary <" << kBinaryName << "> ;\n  rdfs:seeAlso <"
      << kDescriptionFile << "> .\n\n";
  out << uri(kWindowUri) << "\n  a ui:X11UI ;\n  ui:binary <" << kBinaryName << "> ;\n  rdfs:seeAlso <"
      << kDescriptionFile << "> .\n\n";
  for (std::int32_t p = 0; p < kPrograms; ++p) {
    out << presetUri(p) << "\n  a pset:Preset ;\n  lv2:appliesTo " << uri(kPluginUri) << " ;\n  rdfs:seeAlso <"
        << kPresetsFile << "> .\n\n";
  }
  return out.str();
}

// Writes the inside of one port's brackets; pluginDescription adds the brackets. Each case starts
// with a semicolon that continues the statement before it and leaves its last value open, so a new
// property must be added in the same way.
void describePort(std::ostringstream& out, const PortDescription& port, MachineCore& core) {
  out << "    lv2:index " << port.index << " ;\n    lv2:symbol " << literal(port.symbol) << " ;\n    lv2:name "
      << literal(port.name);
  switch (port.kind) {
    case PortKind::AudioInput:
      out << " ;\n    a lv2:AudioPort, lv2:InputPort";
      break;
    case PortKind::AudioOutput:
      out << " ;\n    a lv2:AudioPort, lv2:OutputPort";
      break;
    case PortKind::Slider:
      // The default is whatever the core holds at this moment, so the description has to be
      // written before presets() selects other programs. Subtracting PortFirstSlider turns the
      // port number into a slider number, giving 0 for the first slider port.
      out << " ;\n    a lv2:ControlPort, lv2:InputPort ;\n    lv2:default "
          << core.getParameter(static_cast<std::int32_t>(port.index - PortFirstSlider))
          << " ;\n    lv2:minimum 0.0 ;\n    lv2:maximum 1.0";
      break;
    case PortKind::Program:
      out << " ;\n    a lv2:ControlPort, lv2:InputPort ;\n    lv2:portProperty lv2:integer, lv2:enumeration ;\n"
          << "    lv2:default " << core.currentProgramIndex() << " ;\n    lv2:minimum 0 ;\n    lv2:maximum "
          << kPrograms - 1;
      for (std::int32_t p = 0; p < kPrograms; ++p) {
        // The first program opens the lv2:scalePoint property and the later ones join it with
        // commas, which makes them a single list of values.
        out << (p == 0 ? " ;\n    lv2:scalePoint " : " , ") << "[\n      rdfs:label "
            << literal(programName(core, p).c_str()) << " ;\n      rdf:value " << p << "\n    ]";
      }
      break;
    case PortKind::Latency:
      out << " ;\n    a lv2:ControlPort, lv2:OutputPort ;\n    lv2:portProperty lv2:reportsLatency, lv2:integer ;\n"
          << "    lv2:minimum 0 ;\n    lv2:maximum " << kDelayMemoryFrames;
      break;
    case PortKind::MidiInput:
      // Optional, so that a host without atom ports (lv2apply) runs the plug-in all the same.
      out << " ;\n    a atom:AtomPort, lv2:InputPort ;\n    atom:bufferType atom:Sequence ;\n"
          << "    atom:supports midi:MidiEvent ;\n    lv2:designation lv2:control ;\n"
          << "    lv2:portProperty lv2:connectionOptional";
      break;
  }
}

std::string pluginDescription(MachineCore& core) {
  std::ostringstream out = turtle();
  out << kPrefixes << "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n\n";
  // The version is taken apart by bytes: bits 8 to 15 give the minor and bits 0 to 7 the micro
  // version, so 0x0102 would give 1 and 2. Requiring lv2:inPlaceBroken tells hosts not to use one
  // buffer for both input and output.
  out << uri(kPluginUri) << "\n  a lv2:Plugin ;\n  doap:name " << literal(kEffectName)
      << " ;\n  doap:maintainer [ foaf:name " << literal(kVendorName) << " ] ;\n  lv2:minorVersion "
      << ((kVendorVersion >> 8) & 0xFF) << " ;\n  lv2:microVersion " << (kVendorVersion & 0xFF) << " ;\n"
      << "  lv2:requiredFeature lv2:inPlaceBroken ;\n"
      << "  lv2:optionalFeature urid:map, opts:options ;\n"
      << "  opts:supportedOption bufsz:nominalBlockLength, bufsz:maxBlockLength ;\n"
      << "  lv2:extensionData state:interface ;\n  ui:ui " << uri(kWindowUri) << " ;\n  lv2:port ";
  for (std::uint32_t i = 0; i < PortCount; ++i) {
    out << (i == 0 ? "[\n" : " , [\n");
    describePort(out, kPorts[i], core);
    out << "\n  ]";
  }
  out << " .\n\n";
  // The window opens on the plug-in's own instance, in the host's parent window, driven by idle calls.
  out << uri(kWindowUri) << "\n  a ui:X11UI ;\n"
      << "  lv2:requiredFeature <http://lv2plug.in/ns/ext/instance-access>, ui:parent, ui:idleInterface ;\n"
      << "  lv2:optionalFeature ui:resize, ui:noUserResize ;\n  lv2:extensionData ui:idleInterface .\n";
  return out.str();
}

// Changes the core it is given and leaves it on the last program. Each preset sets the program
// port as well as the slider ports.
std::string presets(MachineCore& core) {
  std::ostringstream out = turtle();
  out << kPrefixes;
  for (std::int32_t p = 0; p < kPrograms; ++p) {
    // Must come before the sliders are read, because getParameter takes no program number and
    // would otherwise repeat the same values in each preset.
    core.selectProgram(p);
    out << presetUri(p) << "\n  a pset:Preset ;\n  lv2:appliesTo " << uri(kPluginUri) << " ;\n  rdfs:label "
        << literal(programName(core, p).c_str()) << " ;\n  lv2:port [\n    lv2:symbol "
        << literal(kPorts[PortProgram].symbol) << " ;\n    pset:value " << p << "\n  ]";
    for (std::int32_t s = 0; s < kSliders; ++s) {
      out << " , [\n    lv2:symbol " << literal(kPorts[PortFirstSlider + s].symbol) << " ;\n    pset:value "
          << core.getParameter(s) << "\n  ]";
    }
    out << " .\n\n";
  }
  return out.str();
}

// Replaces an existing file but does not create the directory. Binary mode keeps the line ends the
// same on each platform.
bool writeFile(const std::string& directory, const char* name, const std::string& text) {
  const std::string path = directory + "/" + name;
  std::ofstream file(path, std::ios::binary);
  file << text;
  // Closing flushes the buffered text, so the test comes afterwards: a failed open, write or flush
  // all leave the stream in a failed state that this one check sees.
  file.close();
  if (!file) {
    std::fprintf(stderr, "lumo-lv2-describe: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A lone argument starting with a dash is taken for a mistyped option, not for a directory; such
  // a directory can still be given as ./-name.
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  DescriptionHost host;
  MachineCore core(host);
  const std::string directory = argv[1];
  // The && runs the writers from left to right and stops at the first failure, leaving the later
  // files unwritten. The order also matters for the content: the description takes its defaults
  // from the untouched core, which presets() then changes.
  const bool written = writeFile(directory, "manifest.ttl", manifest()) &&
                       writeFile(directory, kDescriptionFile, pluginDescription(core)) &&
                       writeFile(directory, kPresetsFile, presets(core));
  return written ? 0 : 1;
}
