// lumo-render: plays an audio file through a VST 2 plug-in, offline, and writes the result.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/render/audio_file.h"
#include "tools/render/batch_plan.h"
#include "tools/render/batch_render.h"
#include "tools/render/command_text.h"
#include "tools/render/effect_session.h"
#include "tools/render/midi_events.h"
#include "tools/render/output_format.h"
#include "tools/render/plugin_setup.h"
#include "tools/render/preset_file.h"
#include "tools/render/render_error.h"
#include "tools/render/render_job.h"
#include "tools/render/render_report.h"
#include "tools/render/status_line.h"
#include "tools/render/routing_option.h"

namespace lumo::render {
namespace {

// Printed as it stands by fputs, so percent signs need no doubling. Limits and defaults such as "1
// to 65536 (default 512)" are typed in by hand and do not follow the constants and fields below;
// change both together.
constexpr const char* kHelp = R"(Usage: lumo-render [OPTIONS] INPUT OUTPUT
       lumo-render [OPTIONS] INPUT... --out-dir DIR
       lumo-render [OPTIONS] --list
       lumo-render [OPTIONS] --save FILE.fxp|FILE.fxb
       lumo-render [OPTIONS] --describe | --diagram FILE.svg

Plays an audio file through a VST 2 plug-in, offline, at the file's own sample rate, and writes the result.
INPUT is any file libsndfile reads (WAV, FLAC, AIFF, ...): a mono file feeds every plug-in input, otherwise file
channel n feeds input n and inputs beyond the file's channels get silence. OUTPUT holds the plug-in's first two
outputs as .wav, .aif or .aiff (32-bit float) or .flac (24-bit), or as --bits says. It appears only when the
render succeeded.

With --out-dir, every INPUT (a folder stands for the audio files in it) is rendered to DIR/NAME.TYPE: the input's
name with the type of --type, or else its own. Several files are rendered at a time (--jobs), each through a
plug-in instance of its own with the same options, preset and MIDI events, and each output is the same, to the
byte, as a render of that file alone. A file that fails is reported with its name and the others go on.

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
      --out-dir DIR      render every INPUT into the folder DIR (made when missing)
      --type TYPE        type of the outputs with --out-dir: wav, flac, aif or aiff (default: each input's own)
  -j, --jobs N           files rendered at a time with --out-dir, 1 to 256 (default: the processors available)
      --bits 16|24|32    sample format: 16- or 24-bit integers, or 32-bit float (not in FLAC); default 32 for
                         .wav and .aif, 24 for .flac
      --no-dither        round 16-bit samples as they are, without the triangular (TPDF) dither of up to one step
                         added by default (the same on every run)
      --gain DB          change the level by DB decibels before writing (and before clipping and dither)
      --compensate-latency
                         drop as many frames as the plug-in's reported latency from the start of the output and
                         render as many more at the end: the output lines up sample for sample with the input
      --describe         print the routing of the current program (ZorvexLumo only): its running modules with
                         their source, processor and settings, sends, outputs, loops and sliders
      --diagram FILE.svg write the same routing as an SVG diagram (ZorvexLumo only)
  -q, --quiet            no progress line and no summary
  -h, --help             print this text

The plug-in is opened, given the sample rate and block size, then --load, --program and each --param are applied
in this order; --list and --save show and save that state, before any audio is rendered. Each MIDI event reaches
the plug-in through effProcessEvents just before the block that holds it.

After a render one summary line goes to stdout: frames, duration, tail, latency, peak, and the real-time factor
(seconds of audio per second spent inside the plug-in's calls); in a batch one per file, after the input's name.
A progress line is shown on a terminal for long renders; in a batch one for all files: files done, seconds of
input rendered per second, time left.

Integer samples (16 and 24 bits, so every FLAC file) hold -1 to 1 only: louder samples are clipped to full scale,
and a warning tells how many and the peak. Float samples keep them as they are (the summary shows the peak).

Exit status: 0 success; 1 runtime failure (a missing or unreadable file, not a VST 2 plug-in, a plug-in that
refuses, a preset that does not fit the plug-in, a write error, an interrupted render or batch); 2 usage error (bad
option or value, unknown program name, parameter index out of range, bad MIDI event, two inputs of a batch with
one output name); 3 a batch ran to its end and some of its files failed (each is named on stderr; the others were
written).
)";

// renderFile multiplies the block size by a channel count in int arithmetic; this bound keeps the
// product small, for example 65536 frames of 8 channels make 524288.
constexpr vst::Int32 kMaxBlock = 65536;
// At this limit the factor computed by outputFormatFor is 10^10, or 10^-10 for a cut, both within
// the range of a float.
constexpr int kMaxGainDb = 200;
constexpr const char* kDefaultPluginName = "ZorvexLumo.so";

// The parsed command line, filled by parseOptions and constant from then on. A single-valued
// option given twice keeps its last value, while parameters, events and files pile up in the order
// given. An unset optional means the option was absent, and the default is then chosen where the
// value is used.
struct Options {
  // Empty: run asks defaultPlugin for a path.
  std::string plugin;
  bool list = false;
  bool quiet = false;
  PluginSetup setup;
  std::optional<double> tail;
  vst::Int32 block = 512;
  std::optional<std::string> save;
  std::vector<MidiEventSpec> events;
  // Without outDir this holds either nothing or exactly INPUT and OUTPUT, in that order; with
  // outDir every entry is an input.
  std::vector<std::string> files;
  std::optional<std::string> outDir;
  // Already in lower case and known to isOutputType.
  std::optional<std::string> type;
  int jobs = 0;  // 0: as many as processors
  SampleOptions samples;
  bool compensateLatency = false;
  RoutingRequest routing;
};

// Reads INDEX=VALUE with an optional trailing u: "3=0.5" sets parameter 3 to host value 0.5, and
// "0=250u" asks for 250 in the units of parameter 0. The plug-in is not loaded yet, so an index
// that is too high is only found later, by applyParameter.
ParameterSetting parseParameter(const std::string& text) {
  const std::size_t equals = text.find('=');
  ParameterSetting setting;
  // Without '=' the value is left empty: npos + 1 wraps to 0, and substr would return the whole
  // text as the value.
  std::string_view value = equals == std::string::npos ? std::string_view() : std::string_view(text).substr(equals + 1);
  setting.inUnits = !value.empty() && value.back() == 'u';
  // The suffix comes off before the number is parsed, so parseNumber is handed 250 rather than
  // 250u.
  if (setting.inUnits) value.remove_suffix(1);
  // The test for '=' has to come first, because substr(0, npos) would offer the whole text as an
  // index. The sign is checked only after parseWhole has filled the index in.
  if (equals == std::string::npos || !parseWhole(std::string_view(text).substr(0, equals), setting.index) ||
      setting.index < 0 || !parseNumber(value, setting.value)) {
    failUsage("bad --param '" + text + "' (expected INDEX=VALUE or INDEX=VALUEu)");
  }
  // Host values have a fixed range that can be checked here. The range in units depends on the
  // plug-in's display, so setParameterInUnits checks that one.
  if (!setting.inUnits && (setting.value < 0.0 || setting.value > 1.0)) {
    failUsage("bad --param '" + text + "': host values run from 0 to 1 (append u for the parameter's own units)");
  }
  return setting;
}

// Goes through the arguments once, then checks how they combine. The first bad argument throws, so
// a --help after it is not reached, while a --help before it prints and exits. All of this happens
// before the plug-in is loaded.
Options parseOptions(int argc, char** argv) {
  Options options;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-" and an empty argument count as file names. After "--" everything does, so a file
    // called -take.wav can be given.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      options.files.push_back(arg);
      continue;
    }
    // Only the first "--" gets here; a second one is taken as a file name by the test above.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::optional<std::string> attached;
    // Only long options take an attached value, split at the first '=': "--param=0=250u" becomes
    // "--param" with "0=250u". A short form such as "-j=4" stays whole and is refused as unknown.
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string::npos) {
      attached = arg.substr(equals + 1);
      arg.resize(equals);
    }
    // Gives the attached value or else takes the next argument, moving the loop's own index. Call
    // it once per option and keep the text, since a second call would swallow another argument.
    // The next argument is taken whatever it looks like, so "--gain -6" works.
    const auto value = [&]() -> std::string {
      if (attached) return *attached;
      if (i + 1 >= argc) failUsage(arg + " needs a value");
      return argv[++i];
    };
    // Makes a flag written as "--list=yes" an error instead of dropping the value silently.
    const auto noValue = [&] {
      if (attached) failUsage(arg + " takes no value");
    };
    if (arg == "-h" || arg == "--help") {
      noValue();
      std::fputs(kHelp, stdout);
      // std::exit flushes stdout but does not unwind the stack. No plug-in has been loaded yet, so
      // none misses its teardown.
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
      options.setup.program = value();
    } else if (arg == "--param") {
      // The order is kept up to applySetup, so when an index is given twice the later value is
      // applied last.
      options.setup.parameters.push_back(parseParameter(value()));
    } else if (arg == "--tail") {
      const std::string text = value();
      double seconds = 0.0;
      if (!parseNumber(text, seconds) || seconds < 0.0) failUsage("bad --tail '" + text + "' (seconds, 0 or more)");
      // An explicit 0 differs from leaving the option out: it renders no tail, while an unset
      // value lets the plug-in's reported tail or the default decide.
      options.tail = seconds;
    } else if (arg == "--block") {
      const std::string text = value();
      // The number is parsed straight into the options. A failure throws, so a value out of range
      // is never used.
      if (!parseWhole(text, options.block) || options.block < 1 || options.block > kMaxBlock) {
        failUsage("bad --block '" + text + "' (frames, 1 to " + std::to_string(kMaxBlock) + ")");
      }
    } else if (arg == "--load") {
      options.setup.preset = value();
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
      // Appended, so --midi and --midi-file can be mixed and repeated. The list is in command-line
      // order and is not sorted by time here.
      options.events.insert(options.events.end(), events.begin(), events.end());
    } else if (arg == "--out-dir") {
      options.outDir = value();
    } else if (arg == "--type") {
      // Lowered before the check because isOutputType compares exactly: "--type WAV" is stored as
      // "wav".
      options.type = lowerCase(value());
      if (!isOutputType(*options.type)) failUsage("bad --type '" + *options.type + "' (wav, flac, aif or aiff)");
    } else if (arg == "-j" || arg == "--jobs") {
      const std::string text = value();
      // Zero is refused here although the field starts at 0, where it means that no count was
      // given.
      if (!parseWhole(text, options.jobs) || options.jobs < 1 || options.jobs > kMaxPendingFiles) {
        failUsage("bad --jobs '" + text + "' (1 to " + std::to_string(kMaxPendingFiles) + ")");
      }
    } else if (arg == "--bits") {
      const std::string text = value();
      int bits = 0;
      // Only the depth itself is checked. Whether the container can hold 32-bit float is decided
      // by outputFormatFor, once the output type is known.
      if (!parseWhole(text, bits) || (bits != 16 && bits != 24 && bits != 32)) {
        failUsage("bad --bits '" + text + "' (16, 24, or 32 for float)");
      }
      options.samples.bits = bits;
    } else if (arg == "--no-dither") {
      noValue();
      options.samples.dither = false;
    } else if (arg == "--gain") {
      const std::string text = value();
      // The parse runs first, so the absolute value, which covers both ends of the range, is taken
      // from the new number.
      if (!parseNumber(text, options.samples.gainDb) || std::abs(options.samples.gainDb) > kMaxGainDb) {
        failUsage("bad --gain '" + text + "' (decibels, -" + std::to_string(kMaxGainDb) + " to " +
                  std::to_string(kMaxGainDb) + ")");
      }
    } else if (arg == "--compensate-latency") {
      noValue();
      options.compensateLatency = true;
    } else {
      failUsage("unknown option " + arg + " (see --help)");
    }
  }
  // A batch returns early: the rules on the number of files below are for the one-file form, and
  // --list, --save and the routing options may accompany a batch.
  if (options.outDir) {
    if (options.files.empty()) failUsage("give the INPUT files to render into " + *options.outDir + " (see --help)");
    return options;
  }
  if (options.type) failUsage("--type goes with --out-dir (an OUTPUT's name gives its type)");
  if (options.files.size() == 1) failUsage("give INPUT and OUTPUT files, or INPUT... --out-dir DIR (see --help)");
  // With 1 and more than 2 ruled out, 0 or 2 files remain. run and renderOneFile rely on this when
  // they read files[0] and files[1].
  if (options.files.size() > 2) failUsage("give --out-dir DIR to render several inputs (see --help)");
  if (options.files.empty() && !options.list && !options.save && !options.routing.wanted()) {
    failUsage(
        "nothing to do: give INPUT and OUTPUT, INPUT... --out-dir DIR, --list, --save, --describe or --diagram "
        "(see --help)");
  }
  // Called only for its checks; the result is dropped, and renderOneFile works it out again.
  if (options.files.size() == 2) outputFormatFor(options.files[1], options.samples);  // likewise
  return options;
}

// Builds the list of candidates in order of preference and returns the first that is a regular
// file. An unset VST_PATH or HOME just adds no candidate.
std::string defaultPlugin() {
  std::vector<std::filesystem::path> places = {std::filesystem::path(LUMO_BUILT_PLUGIN)};
  if (const char* list = std::getenv("VST_PATH")) {
    std::string_view folders(list);
    // Splits at colons and skips empty entries. For "/a::/b" (6 characters) start goes 0, 3, 4, 7:
    // it adds /a, skips the empty part, adds /b, and ends as 7 is past the size. The last entry
    // has no colon, so min turns npos into the end of the string.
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
  // The overload with an error code does not throw, so a place that is missing or cannot be
  // examined counts as not found and the search goes on.
  std::error_code ignored;
  for (const std::filesystem::path& place : places) {
    if (std::filesystem::is_regular_file(place, ignored)) return place.string();
  }
  failRuntime(std::string(kDefaultPluginName) + " not found in this build, $VST_PATH, ~/.vst, /usr/lib/vst or " +
              "/usr/local/lib/vst; name a plug-in with --plugin");
}

// Reads everything from the live session after applySetup, so the values listed include what
// --load, --program and --param have changed.
void printList(EffectSession& session) {
  const vst::AEffect& effect = session.effect();
  std::printf("plug-in     %s\n", session.path().c_str());
  std::printf("name        %s\n", session.effectName().c_str());
  std::printf("vendor      %s\n", session.vendorName().c_str());
  std::printf("product     %s\n", session.productName().c_str());
  std::printf("id          %s, version %d\n", fourCharText(effect.uniqueID).c_str(), effect.version);
  std::printf("channels    %d in, %d out\n", effect.numInputs, effect.numOutputs);
  // Read before renderFile starts the session, whereas the render summary takes the latency after
  // the start; a plug-in that sets its delay on starting can show two different numbers.
  std::printf("latency     %d samples\n", effect.initialDelay);
  const vst::Int32 current = session.currentProgram();
  std::printf("programs    %d, current %d\n", effect.numPrograms, current);
  for (vst::Int32 i = 0; i < effect.numPrograms; ++i) std::printf("%5d  %s\n", i, session.programName(i).c_str());
  std::printf("parameters  %d\n", effect.numParams);
  for (vst::Int32 i = 0; i < effect.numParams; ++i) {
    // The index and the host value are in the form --param takes, so a row such as 3 and 0.500000
    // can be given back as --param 3=0.500000.
    std::printf("%5d  %-24s %8.6f  %s %s\n", i, session.parameterName(i).c_str(), session.parameter(i),
                session.parameterDisplay(i).c_str(), session.parameterLabel(i).c_str());
  }
}

// Fills in what the one-file form and a batch share. The output path and format depend on the
// single file and keep their defaults here; renderOneFile sets them itself.
RenderRequest requestFor(const Options& options) {
  RenderRequest request;
  request.blockSize = options.block;
  request.tailSeconds = options.tail;
  request.events = options.events;
  request.compensateLatency = options.compensateLatency;
  return request;
}

// The one-file form: INPUT through the session that --list and --save have seen, into OUTPUT.
void renderOneFile(EffectSession& session, AudioReader& input, const Options& options) {
  RenderRequest request = requestFor(options);
  request.outputPath = options.files[1];
  request.format = outputFormatFor(request.outputPath, options.samples);
  const double sampleRate = input.sampleRate();
  // Progress goes to stderr, so stdout carries just the results and can be redirected. The line is
  // enabled only when stderr is a terminal and --quiet is absent.
  StatusLine status(!options.quiet && isatty(STDERR_FILENO) != 0);
  // The callback holds references to locals of this function, which is sound because renderFile
  // calls it only while it runs, before they go out of scope.
  request.progress = [&](std::int64_t done, std::int64_t total) {
    // renderFile calls this after every block, so the text is formatted only when an update is
    // due.
    if (!status.due()) return;
    char text[96];
    // The percentage is rounded down in 64-bit integers: 44100 of 132300 frames give 33. Taking
    // the total as at least 1 avoids a division by zero.
    std::snprintf(text, sizeof text, "lumo-render: %3d%%  %.1f of %.1f s",
                  static_cast<int>(100 * done / std::max<std::int64_t>(total, 1)),
                  static_cast<double>(done) / sampleRate, static_cast<double>(total) / sampleRate);
    status.show(text);
  };
  const RenderResult result = renderFile(session, input, request);
  // The progress line goes before the summary is printed, so that the two do not run together on a
  // terminal.
  status.clear();
  reportRender("", result, sampleRate, options.quiet);
}

// Makes the output folder, hands the shared settings to renderBatch and turns its outcome into an
// exit code. Files that failed give a code of their own, while an interruption is thrown as a
// runtime failure.
int renderInBatch(const vst::PluginLibrary& library, const Options& options, const std::vector<BatchFile>& files) {
  std::error_code error;
  std::filesystem::create_directories(*options.outDir, error);
  // An existing folder is no error, although create_directories returns false for it, so the error
  // code is tested and not the return value.
  if (error) failRuntime("cannot make the folder " + *options.outDir + ": " + error.message());
  BatchSettings settings;
  settings.setup = options.setup;
  settings.request = requestFor(options);
  // The default is held to the same upper limit that parseOptions puts on --jobs.
  settings.jobs = options.jobs > 0 ? options.jobs : std::min(availableProcessors(), kMaxPendingFiles);
  settings.quiet = options.quiet;
  settings.showProgress = !options.quiet && isatty(STDERR_FILENO) != 0;
  const BatchOutcome outcome = renderBatch(library, files, settings);
  // Tested before the failures, so an interrupted batch exits with 1 even when some of its files
  // had failed as well.
  if (outcome.interrupted) {
    failRuntime("interrupted; " + std::to_string(outcome.rendered) + " of " + std::to_string(files.size()) +
                " files rendered");
  }
  return outcome.failed > 0 ? kExitSomeFailed : kExitOk;
}

// Orders the work so that what can fail cheaply comes first: options, then the batch plan or the
// input file, then the plug-in. One session serves the setup, the listing, the saving and the
// single render.
int run(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  const bool batch = options.outDir.has_value();
  const std::vector<BatchFile> batchFiles =
      batch ? planBatch(options.files, *options.outDir, options.type, options.samples) : std::vector<BatchFile>();
  // Opened before the session, whose constructor needs the sample rate. It stays empty for a batch
  // and when only a listing, saving or routing was asked for.
  std::optional<AudioReader> input;
  if (!batch && !options.files.empty()) input.emplace(options.files[0]);
  // Without a single input there is no rate to follow, so 44100 serves for listing, saving,
  // routing and the instance that checks a batch's setup.
  const float sampleRate = input ? static_cast<float>(input->sampleRate()) : 44100.0f;

  const std::unique_ptr<vst::PluginLibrary> library =
      openPluginLibrary(options.plugin.empty() ? defaultPlugin() : options.plugin);
  {
    // In a batch this instance only shows that the setup fits the plug-in, and serves --list and --save.
    EffectSession session(*library, sampleRate, options.block);
    // Comes before the steps below because each of them shows, saves or renders the state it
    // leaves.
    applySetup(session, options.setup);
    if (options.list) printList(session);
    if (options.save) savePreset(session, *options.save);
    if (options.routing.wanted()) showRouting(session, options.routing, sampleRate, options.block);
    // Comes last, so --list, --save and the routing see the state before any audio has passed
    // through the instance.
    if (input) renderOneFile(session, *input, options);
  }
  // The session's scope has closed, so the checking instance is gone before the batch starts. The
  // library outlives both, as the batch renders through it too.
  return batch ? renderInBatch(*library, options, batchFiles) : kExitOk;
}

}  // namespace
}  // namespace lumo::render

// Turns exceptions into an exit code and one line on stderr.
int main(int argc, char** argv) {
  try {
    return lumo::render::run(argc, argv);
  } catch (const lumo::render::RenderError& error) {
    // Pushes out what was already printed, such as a --list, so that it comes ahead of the error
    // when both streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "lumo-render: %s\n", error.what());
    return error.exitCode();
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "lumo-render: %s\n", error.what());
    return lumo::render::kExitFailure;
  }
}
