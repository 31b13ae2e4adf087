// lumo-render: plays an audio file through a VST 2 plug-in, offline, and writes the result.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/render/audio_file.h"
#include "tools/render/effect_session.h"
#include "tools/render/midi_events.h"
#include "tools/render/parameter_units.h"
#include "tools/render/preset_file.h"
#include "tools/render/render_error.h"
#include "tools/render/render_job.h"
#include "tools/render/routing_option.h"

namespace lumo::render {
namespace {

constexpr const char* kHelp = R"(Usage: lumo-render [OPTIONS] INPUT OUTPUT
       lumo-render [OPTIONS] --list
       lumo-render [OPTIONS] --save FILE.fxp|FILE.fxb
       lumo-render [OPTIONS] --describe | --diagram FILE.svg

Plays an audio file through a VST 2 plug-in, offline, at the file's own sample rate, and writes the result.
INPUT is any file libsndfile reads (WAV, FLAC, AIFF, ...): a mono file feeds every plug-in input, otherwise file
channel n feeds input n and inputs beyond the file's channels get silence. OUTPUT holds the plug-in's first two
outputs as .wav, .aif or .aiff (32-bit float) or .flac (24-bit). It appears only when the render succeeded.

Options:
  -p, --plugin FILE      the VST 2 plug-in (.so); default: ZorvexLumo.so of this build, else the first found in
                         $VST_PATH (colon-separated), ~/.vst, /usr/lib/vst, /usr/local/lib/vst
  -l, --list             print the plug-in, its programs and its parameters (index, name, host value, display,
                         label)
      --program N|NAME   select program N, or the program with this name (exact, else ignoring case)
      --param I=VALUE    set parameter I to the host value VALUE, 0 to 1
      --param I=VALUEu   set parameter I in its own units, as its display shows them (--param 0=250u for 250 ms):
                         the host value whose display reads nearest VALUE is searched; VALUE must lie in the range
                         the display covers
      --tail SECONDS     keep rendering this long after the input ends (default: the tail the plug-in reports, or
                         2 s when it reports none)
      --block N          host block size in frames, 1 to 65536 (default 512)
      --load FILE        load a preset: .fxp (one program) or .fxb (bank), as a state chunk ('FPCh', 'FBCh') or
                         as parameter values ('FxCk', 'FxBk')
      --save FILE        save the state as .fxp (current program) or .fxb (bank): a state chunk when the plug-in
                         has chunks, parameter values otherwise
      --midi EVENT       send a MIDI event during the render (repeatable). EVENT is TIME:KIND:VALUES[:CHANNEL]:
                           TIME:on:NOTE:VELOCITY   TIME:off:NOTE:VELOCITY   TIME:cc:CONTROLLER:VALUE
                           TIME:pc:PROGRAM         TIME:bend:VALUE (0 to 16383, 8192 = centre)
                         TIME is a frame number, or seconds with a trailing s (1.5s); CHANNEL is 1 to 16 (default
                         1); values 0 to 127. Examples: --midi 44100:pc:5   --midi 0:cc:7:100:2
      --midi-file FILE   MIDI events from a text file, one EVENT per line; # starts a comment
      --describe         print the routing of the current program (ZorvexLumo only): its running modules with
                         their source, processor and settings, sends, outputs, loops and sliders
      --diagram FILE.svg write the same routing as an SVG diagram (ZorvexLumo only)
  -q, --quiet            no progress line and no summary
  -h, --help             print this text

The plug-in is opened, given the sample rate and block size, then --load, --program and each --param are applied
in this order; --list and --save show and save that state, before any audio is rendered. Each MIDI event reaches
the plug-in through effProcessEvents just before the block that holds it.

After a render one summary line goes to stdout: frames, duration, tail, latency, peak, and the real-time factor
(seconds of audio per second spent inside the plug-in's calls). A progress line is shown on a terminal for
long renders.

Exit status: 0 success; 1 runtime failure (a missing or unreadable file, not a VST 2 plug-in, a plug-in that
refuses, a preset that does not fit the plug-in, a write error, an interrupted render); 2 usage error (bad option
or value, unknown program name, parameter index out of range, bad MIDI event).
)";

constexpr vst::Int32 kMaxBlock = 65536;
constexpr const char* kDefaultPluginName = "ZorvexLumo.so";

struct ParameterSetting {
  vst::Int32 index = 0;
  double value = 0.0;
  bool inUnits = false;
};

struct Options {
  std::string plugin;
  bool list = false;
  bool quiet = false;
  std::optional<std::string> program;
  std::vector<ParameterSetting> parameters;
  std::optional<double> tail;
  vst::Int32 block = 512;
  std::optional<std::string> load;
  std::optional<std::string> save;
  std::vector<MidiEventSpec> events;
  std::vector<std::string> files;
  RoutingRequest routing;
};

bool parseNumber(std::string_view text, double& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

template <typename Integer>
bool parseWhole(std::string_view text, Integer& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

ParameterSetting parseParameter(const std::string& text) {
  const std::size_t equals = text.find('=');
  ParameterSetting setting;
  std::string_view value = equals == std::string::npos ? std::string_view() : std::string_view(text).substr(equals + 1);
  setting.inUnits = !value.empty() && value.back() == 'u';
  if (setting.inUnits) value.remove_suffix(1);
  if (equals == std::string::npos || !parseWhole(std::string_view(text).substr(0, equals), setting.index) ||
      setting.index < 0 || !parseNumber(value, setting.value)) {
    failUsage("bad --param '" + text + "' (expected INDEX=VALUE or INDEX=VALUEu)");
  }
  if (!setting.inUnits && (setting.value < 0.0 || setting.value > 1.0)) {
    failUsage("bad --param '" + text + "': host values run from 0 to 1 (append u for the parameter's own units)");
  }
  return setting;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      options.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::optional<std::string> attached;
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string::npos) {
      attached = arg.substr(equals + 1);
      arg.resize(equals);
    }
    const auto value = [&]() -> std::string {
      if (attached) return *attached;
      if (i + 1 >= argc) failUsage(arg + " needs a value");
      return argv[++i];
    };
    const auto noValue = [&] {
      if (attached) failUsage(arg + " takes no value");
    };
    if (arg == "-h" || arg == "--help") {
      noValue();
      std::fputs(kHelp, stdout);
      std::exit(kExitOk);
    } else if (arg == "-p" || arg == "--plugin") {
      options.plugin = value();
    } else if (arg == "-l" || arg == "--list") {
      noValue();
      options.list = true;
    } else if (arg == "-q" || arg == "--quiet") {
      noValue();
      options.quiet = true;
    } else if (arg == "--program") {
      options.program = value();
    } else if (arg == "--param") {
      options.parameters.push_back(parseParameter(value()));
    } else if (arg == "--tail") {
      const std::string text = value();
      double seconds = 0.0;
      if (!parseNumber(text, seconds) || seconds < 0.0) failUsage("bad --tail '" + text + "' (seconds, 0 or more)");
      options.tail = seconds;
    } else if (arg == "--block") {
      const std::string text = value();
      if (!parseWhole(text, options.block) || options.block < 1 || options.block > kMaxBlock) {
        failUsage("bad --block '" + text + "' (frames, 1 to " + std::to_string(kMaxBlock) + ")");
      }
    } else if (arg == "--load") {
      options.load = value();
    } else if (arg == "--save") {
      options.save = value();
      presetScopeFor(*options.save);  // a bad name fails now, before any work
    } else if (arg == "--describe") {
      noValue();
      options.routing.describe = true;
    } else if (arg == "--diagram") {
      options.routing.diagramPath = value();
    } else if (arg == "--midi") {
      options.events.push_back(parseMidiEvent(value()));
    } else if (arg == "--midi-file") {
      const std::vector<MidiEventSpec> events = readMidiEventFile(value());
      options.events.insert(options.events.end(), events.begin(), events.end());
    } else {
      failUsage("unknown option " + arg + " (see --help)");
    }
  }
  if (options.files.size() == 1 || options.files.size() > 2) failUsage("give INPUT and OUTPUT files (see --help)");
  if (options.files.empty() && !options.list && !options.save && !options.routing.wanted()) {
    failUsage("nothing to do: give INPUT and OUTPUT, --list, --save, --describe or --diagram (see --help)");
  }
  if (options.files.size() == 2) outputFormatFor(options.files[1]);  // likewise
  return options;
}

std::string defaultPlugin() {
  std::vector<std::filesystem::path> places = {std::filesystem::path(LUMO_BUILT_PLUGIN)};
  if (const char* list = std::getenv("VST_PATH")) {
    std::string_view folders(list);
    for (std::size_t start = 0; start <= folders.size();) {
      const std::size_t colon = std::min(folders.find(':', start), folders.size());
      if (colon > start) {
        places.push_back(std::filesystem::path(folders.substr(start, colon - start)) / kDefaultPluginName);
      }
      start = colon + 1;
    }
  }
  if (const char* home = std::getenv("HOME")) {
    places.push_back(std::filesystem::path(home) / ".vst" / kDefaultPluginName);
  }
  places.push_back(std::filesystem::path("/usr/lib/vst") / kDefaultPluginName);
  places.push_back(std::filesystem::path("/usr/local/lib/vst") / kDefaultPluginName);
  std::error_code ignored;
  for (const std::filesystem::path& place : places) {
    if (std::filesystem::is_regular_file(place, ignored)) return place.string();
  }
  failRuntime(std::string(kDefaultPluginName) + " not found in this build, $VST_PATH, ~/.vst, /usr/lib/vst or " +
              "/usr/local/lib/vst; name a plug-in with --plugin");
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

vst::Int32 resolveProgram(EffectSession& session, const std::string& wanted) {
  const vst::Int32 count = session.effect().numPrograms;
  vst::Int32 number = 0;
  if (parseWhole(wanted, number)) {
    if (number < 0 || number >= count) {
      failUsage("program " + wanted + " out of range (the plug-in has " + std::to_string(count) + " programs)");
    }
    return number;
  }
  std::optional<vst::Int32> loose;
  for (vst::Int32 i = 0; i < count; ++i) {
    const std::string name = session.programName(i);
    if (name == wanted) return i;
    if (!loose && lowerCase(name) == lowerCase(wanted)) loose = i;
  }
  if (!loose) failUsage("unknown program name '" + wanted + "' (see --list)");
  return *loose;
}

void applyParameter(EffectSession& session, const ParameterSetting& setting) {
  const vst::Int32 count = session.effect().numParams;
  if (setting.index >= count) {
    failUsage("parameter index " + std::to_string(setting.index) + " out of range (the plug-in has " +
              std::to_string(count) + " parameters)");
  }
  if (setting.inUnits) {
    setParameterInUnits(session, setting.index, setting.value);
  } else {
    session.setParameter(setting.index, static_cast<float>(setting.value));
  }
}

void printList(EffectSession& session) {
  const vst::AEffect& effect = session.effect();
  std::printf("plug-in     %s\n", session.path().c_str());
  std::printf("name        %s\n", session.effectName().c_str());
  std::printf("vendor      %s\n", session.vendorName().c_str());
  std::printf("product     %s\n", session.productName().c_str());
  std::printf("id          %s, version %d\n", fourCharText(effect.uniqueID).c_str(), effect.version);
  std::printf("channels    %d in, %d out\n", effect.numInputs, effect.numOutputs);
  std::printf("latency     %d samples\n", effect.initialDelay);
  const vst::Int32 current = session.currentProgram();
  std::printf("programs    %d, current %d\n", effect.numPrograms, current);
  for (vst::Int32 i = 0; i < effect.numPrograms; ++i) std::printf("%5d  %s\n", i, session.programName(i).c_str());
  std::printf("parameters  %d\n", effect.numParams);
  for (vst::Int32 i = 0; i < effect.numParams; ++i) {
    std::printf("%5d  %-24s %8.6f  %s %s\n", i, session.parameterName(i).c_str(), session.parameter(i),
                session.parameterDisplay(i).c_str(), session.parameterLabel(i).c_str());
  }
}

void printSummary(const RenderResult& result, double sampleRate) {
  const double seconds = static_cast<double>(result.frames) / sampleRate;
  std::printf("rendered %lld frames (%.3f s at %.0f Hz, tail %.3f s, reported tail %d samples), latency %d samples, ",
              static_cast<long long>(result.frames), seconds, sampleRate,
              static_cast<double>(result.tailFrames) / sampleRate, result.reportedTail, result.latency);
  if (result.peak > 0.0f) {
    std::printf("peak %.4f (%.1f dBFS), ", result.peak, 20.0 * std::log10(result.peak));
  } else {
    std::printf("peak 0 (silent), ");
  }
  if (result.pluginSeconds > 0.0) {
    std::printf("%.1fx real time\n", seconds / result.pluginSeconds);
  } else {
    std::printf("too fast to measure\n");
  }
}

int run(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  std::optional<AudioReader> input;
  if (!options.files.empty()) input.emplace(options.files[0]);
  const float sampleRate = input ? static_cast<float>(input->sampleRate()) : 44100.0f;

  EffectSession session(options.plugin.empty() ? defaultPlugin() : options.plugin, sampleRate, options.block);
  if (options.load) loadPreset(session, *options.load);
  if (options.program) session.setProgram(resolveProgram(session, *options.program));
  for (const ParameterSetting& setting : options.parameters) applyParameter(session, setting);
  if (options.list) printList(session);
  if (options.save) savePreset(session, *options.save);
  if (options.routing.wanted()) showRouting(session, options.routing, sampleRate, options.block);
  if (!input) return kExitOk;

  RenderRequest request;
  request.outputPath = options.files[1];
  request.blockSize = options.block;
  request.tailSeconds = options.tail;
  request.events = options.events;
  request.showProgress = !options.quiet && isatty(STDERR_FILENO) != 0;
  const RenderResult result = renderFile(session, *input, request);
  if (result.unsentEvents > 0) {
    std::fprintf(stderr, "lumo-render: warning: %zu MIDI event(s) after the end of the render were not sent\n",
                 result.unsentEvents);
  }
  if (!options.quiet) printSummary(result, sampleRate);
  return kExitOk;
}

}  // namespace
}  // namespace lumo::render

int main(int argc, char** argv) {
  try {
    return lumo::render::run(argc, argv);
  } catch (const lumo::render::RenderError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "lumo-render: %s\n", error.what());
    return error.exitCode();
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "lumo-render: %s\n", error.what());
    return lumo::render::kExitFailure;
  }
}
