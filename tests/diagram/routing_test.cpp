// The description and the diagram of programs that use every kind of source, processor and send hold what the
// prepared record holds: its running modules with their settings, the sends the engine acts on, outputs and sliders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/program_preparation.h"
#include "factory/factory_bank.h"
#include "host/field_code.h"
#include "host/machine_core.h"
#include "tools/diagram/code_names.h"
#include "tools/diagram/program_chunk.h"
#include "tools/diagram/routing_model.h"
#include "tools/diagram/routing_svg.h"
#include "tools/diagram/routing_text.h"

namespace lumo::diagram {
namespace {

// Builds program records from the factory bank or by hand, prepares them for the engine, reads
// them into a routing model and renders that as text and as SVG. The parameterised tests take
// nearly all expected values from the prepared record, so both renderings are held to the record
// and not to the model between them. The drawing is queried by element id through xmllint, the
// text by line prefix. Separate tests look at the model's loops, scales and unread sends, and at
// decoding a program chunk. Preparation has to come before reading.
constexpr float kRate = 44100.0f;
// Large enough that no pitch tracker's lag bounds are cut by the block.
constexpr std::int32_t kBlock = 4096;

// Returns what the command writes to standard output; standard error is included only if the
// command redirects it. status becomes -1 if the pipe cannot be opened, otherwise the wait status
// from pclose, which is 0 for a successful exit but is not the plain exit code.
std::string commandOutput(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  status = pclose(pipe);
  return output;
}

// SVG keeps runs of spaces as no-break spaces.
std::string withPlainSpaces(std::string text) {
  // A no-break space is two bytes in UTF-8, so two bytes give way to one. This runs before the
  // collapsing below because a converted space may stand next to a plain one and form a new run.
  for (std::size_t at; (at = text.find("\xC2\xA0")) != std::string::npos;) text.replace(at, 2, " ");
  for (std::size_t at; (at = text.find("  ")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// A written diagram, parsed by xmllint; texts(id) are the texts of the element with that id.
class ParsedSvg {
 public:
  // The process id keeps test processes that share the temporary directory from overwriting each
  // other's files. The unnamed stream is destroyed at the end of its statement, so the file is
  // flushed and closed before xmllint opens it.
  explicit ParsedSvg(const std::string& svg, const std::string& name)
      : path(std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(getpid()) + ".svg")) {
    std::ofstream(path) << svg;
  }
  ~ParsedSvg() { std::filesystem::remove(path); }

  bool wellFormed() const {
    int status = 0;
    commandOutput("xmllint --noout '" + path.string() + "' 2>&1", status);
    return status == 0;
  }
  // An empty id drops the scope and gathers the texts of the whole drawing. local-name() is used
  // because an unprefixed name in XPath does not match elements in the SVG namespace. The status
  // is ignored and error output dropped, so an id without texts gives an empty string.
  std::string texts(const std::string& id) const {
    const std::string scope = id.empty() ? "" : "//*[@id='" + id + "']";
    int status = 0;
    return withPlainSpaces(commandOutput(
        "xmllint --xpath \"" + scope + "//*[local-name()='text']/text()\" '" + path.string() + "' 2>/dev/null",
        status));
  }
  // count() prints a number even when nothing matches, so a missing id reads as 0 and not as empty
  // output, on which stoi would throw.
  bool has(const std::string& id) const {
    int status = 0;
    return std::stoi(
               commandOutput("xmllint --xpath \"count(//*[@id='" + id + "'])\" '" + path.string() + "'", status)) > 0;
  }

 private:
  std::filesystem::path path;
};

// Collects numbers wherever they stand, including those in labels: "module 3: 25 ms" gives 3 and
// 25. A hyphen directly before a digit is taken as a minus sign, and exponents are not understood.
std::vector<double> numbersIn(const std::string& text) {
  static const std::regex number("-?[0-9]+(\\.[0-9]+)?");
  std::vector<double> numbers;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it) {
    numbers.push_back(std::stod(it->str()));
  }
  return numbers;
}

// Shown to four significant digits, or as a whole number from 1000 on.
bool holdsNumber(const std::string& text, double expected) {
  // Rounding to four significant digits is off by at most half a unit in the fourth, which is no
  // more than 5e-4 of the value: 159.78 shown as 159.8 differs by 0.02 and is allowed 0.08. The
  // floor of 1e-6 keeps an expected 0 from needing an exact match.
  const double tolerance = std::fabs(expected) >= 1000.0 ? 0.5 : std::max(5e-4 * std::fabs(expected), 1e-6);
  for (const double shown : numbersIn(text)) {
    if (std::fabs(shown - expected) <= tolerance) return true;
  }
  return false;
}

// The settings a module's source and processor read, in the units the record's fields turn into.
std::vector<double> expectedSettings(const ProgramRecord& record, int m) {
  const double rate = record.sampleRate;
  std::vector<double> values;
  const std::int16_t sourceCode = record.sourceType[m];
  if (isOscillatorSource(sourceCode)) values.push_back(record.oscFreq[m]);
  // The phase is stored as a fraction and shown times 100, so 0.1 is expected as 10.
  if (sourceCode == source::DelayLfo) values.push_back(record.startPhase[m] * 100.0);
  switch (record.procType[m]) {
    case proc::Delay:
    case proc::SampleHold:
    case proc::EnvelopeFollower:
      // Samples to milliseconds: 441 samples at 44100 Hz are 10 ms.
      values.push_back(record.timeSamples[m] * 1000.0 / rate);
      break;
    case proc::Lowpass:
    case proc::Highpass:
    case proc::Bandpass:
      values.push_back(record.filterFreq[m]);
      values.push_back(record.filterQ[m]);
      break;
    case proc::PowerShaper:
      values.push_back(record.exponent[m]);
      break;
    case proc::Offset:
      values.push_back(record.addend[m]);
      break;
    case proc::PhaseShaper:
      values.push_back(record.shapeAmount[m]);
      break;
    case proc::PitchQuantizer:
      values.push_back(record.quantStep[m]);
      break;
    case proc::PitchTracker:
      // A lag is a period in samples, so the longest lag gives the lowest frequency. At 44100 Hz,
      // lags of 276 and 147 samples stand for 159.8 and 300 Hz.
      values.push_back(rate / record.maxLag[m]);
      values.push_back(rate / record.minLag[m]);
      values.push_back(record.trackInterval[m] * 1000.0 / rate);
      break;
    default:
      break;
  }
  // Added to the processor's own setting from the switch, not in place of it. The line length is
  // one value for the whole record, not one per module.
  if (isDelayType(record.procType[m])) values.push_back(record.lineFrames);
  return values;
}

// The description's line of module m and the slot lines under it.
std::string moduleBlock(const std::string& description, int m) {
  const std::string start = "module " + std::to_string(m) + ": ";
  const std::size_t at = description.find("\n" + start);
  if (at == std::string::npos) return "";
  std::size_t end = at + 1;
  // Each pass moves end to the start of the next line and goes on while that line is indented by
  // two spaces. If no newline is left, npos + 1 wraps to 0; the loop then stops at the unindented
  // first line, and the oversized count makes substr return the rest of the text.
  do {
    end = description.find('\n', end) + 1;
  } while (description.compare(end, 2, "  ") == 0);
  return description.substr(at + 1, end - at - 1);
}

// Expects one module's block, since slot numbers repeat from module to module. Returns the line
// without its newline, or an empty string if the slot is not listed.
std::string slotLine(const std::string& block, int slot) {
  const std::size_t at = block.find("  slot " + std::to_string(slot) + ": ");
  return at == std::string::npos ? "" : block.substr(at, block.find('\n', at) - at);
}

// The bank is built once, on first use. Records are handed out by value, so a test may prepare or
// change its copy without affecting later tests.
ProgramRecord factoryProgram(int program) {
  static const std::vector<ProgramRecord> bank = [] {
    std::vector<ProgramRecord> records(kPrograms);
    buildFactoryBank(records.data(), 0);
    return records;
  }();
  return bank[program];
}

// A send is spread over three parallel arrays that share the indices [from][slot]; a second call
// for the same pair replaces the first.
void route(ProgramRecord& record, int from, int slot, int to, std::int16_t code, float amount) {
  record.modTarget[from][slot] = static_cast<std::int16_t>(to);
  record.modDest[from][slot] = code;
  record.modAmount[from][slot] = amount;
}

// The sources, processors and sends no factory program uses, sends the engine ignores, a module that runs but
// accepts no sends, and a slider target on a module that is off.
ProgramRecord everyOtherKind() {
  ProgramRecord record{};
  initProgram(record, 2, 44100, kEngineOptionWord, nullptr, nullptr);
  std::snprintf(record.programName, sizeof record.programName, "Fixture");
  const auto module = [&](int m, std::int16_t sourceCode, std::int16_t processorCode) {
    record.active[m] = 1;
    record.sourceType[m] = sourceCode;
    record.procType[m] = processorCode;
  };
  module(0, source::Square, proc::PitchQuantizer);
  record.oscFreq[0] = 220.0f;
  record.quantStep[0] = 2.0f;
  route(record, 0, 0, 1, send::OscFreq, 0.5f);
  module(1, source::Sine, proc::PhaseShaper);
  record.oscFreq[1] = 110.0f;
  record.shapeAmount[1] = 0.3f;
  route(record, 1, 0, 2, send::FilterQ, 0.25f);
  // The target is the sending module itself, so the fixture also has a module that modulates its
  // own setting.
  route(record, 1, 1, 1, send::ShapeAmount, 0.125f);
  module(2, source::InputMono, proc::Lowpass);
  record.filterFreq[2] = 800.0f;
  record.filterQ[2] = 2.5f;
  route(record, 2, 0, 3, send::SendAmount0, 0.2f);
  route(record, 2, 1, 3, send::SendAmount1, 0.3f);
  module(3, source::DelayLfo, proc::Delay);
  record.oscFreq[3] = 0.5f;
  record.startPhase[3] = 0.1f;
  record.timeSamples[3] = 441.0f;
  route(record, 3, 0, 4, send::Audio, 0.7f);
  route(record, 3, 1, 2, send::DelayTime, 0.4f);  // a filter reads no delay time
  module(4, source::None, proc::Offset);
  record.addend[4] = 0.25f;
  route(record, 4, 0, 6, send::AmpBipolar, 1.0f);  // module 6 accepts no sends
  module(6, source::Noise, proc::Thru);
  // Has to follow the call above, which stores 1. The tests take any nonzero value as running but
  // only 1 as accepting sends.
  record.active[6] = 2;
  module(7, source::InputLeft, proc::Thru);
  route(record, 7, 0, 5, send::Audio, 1.0f);  // module 5 is off
  route(record, 7, 1, kNoTarget, send::Audio, 1.0f);
  // Gives the module that is off a processor, which must show up in neither the text nor the
  // drawing.
  record.procType[5] = proc::Bandpass;
  for (int m = 0; m < kModules; ++m) {
    // Only odd modules feed the right output, so both routings occur. The left gains run from 0.5
    // for module 0 to 2.25 for module 7, all different, so a gain shown for the wrong module is
    // noticed.
    record.outSend[m][1] = static_cast<std::int16_t>(m % 2);
    record.outGain[m][0] = 0.5f + 0.25f * m;
  }
  std::snprintf(record.sliderName[0], kSliderNameSize, "Rate hz");
  record.sliderMin[0] = 0.0f;
  record.sliderMax[0] = 10.0f;
  record.sliderValue[0] = 2.0f;
  const FieldCode targets[] = {makeFieldCode(0, FieldFrequency), makeFieldCode(3, FieldTime),
                               makeFieldCode(5, FieldTime)};
  for (int t = 0; t < 3; ++t) {
    record.sliderTarget[0][t] = targets[t];
    // Only the second target is scaled, which exercises both the case where the text must show a
    // scale and the case where none is required.
    record.targetScale[0][t] = t == 1 ? 1.5f : 1.0f;
  }
  return record;
}

// Holds a function and not a finished record, so the program is built when its test runs and not
// while static data is initialised. The name also becomes part of the test's name and of the SVG
// file's name, so it must be unique and made of letters and digits.
struct Case {
  const char* name;
  std::function<ProgramRecord()> record;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name for the
// parameter instead of the bytes of the struct.
void PrintTo(const Case& routingCase, std::ostream* out) {
  *out << routingCase.name;
}

// Between them: every source, processor and send code, sends from a pitch tracker, loops, pans and silent outputs.
const Case kCases[] = {
    {"BackwardsFragment", [] { return factoryProgram(0); }},
    {"PanByPowerShapedSine", [] { return factoryProgram(1); }},
    {"KestrelEchoLeftAndRight", [] { return factoryProgram(7); }},
    {"RezavOvaTriangle", [] { return factoryProgram(9); }},
    {"PitchTrackerToFilter", [] { return factoryProgram(11); }},
    {"StutterSilentDelays", [] { return factoryProgram(14); }},
    {"EnvelopeToExponent", [] { return factoryProgram(16); }},
    {"RecordSampleHold", [] { return factoryProgram(19); }},
    {"EveryOtherKind", everyOtherKind},
};

class RoutingTest : public ::testing::TestWithParam<Case> {
 protected:
  // The order matters: preparing changes the record in place, the model is read from the result
  // with the same block size, and both renderings come from that one model. The tests compare
  // against the prepared record, not the one the case returned.
  void SetUp() override {
    record = GetParam().record();
    prepareForEngine(record, kRate, kBlock);
    model = readRouting(record, kBlock);
    description = describeRouting(model);
    svg = std::make_unique<ParsedSvg>(drawRouting(model), GetParam().name);
  }

  ProgramRecord record{};
  RoutingModel model;
  std::string description;
  // A pointer because a ParsedSvg can only be made from a finished drawing; its destruction with
  // the fixture deletes the file.
  std::unique_ptr<ParsedSvg> svg;
};

TEST_P(RoutingTest, DiagramIsWellFormedSvg) {
  EXPECT_TRUE(svg->wellFormed());
  EXPECT_TRUE(svg->has("host-output"));
}

TEST_P(RoutingTest, RunningModulesWithTheirSourceProcessorAndSettings) {
  for (int m = 0; m < kModules; ++m) {
    SCOPED_TRACE("module " + std::to_string(m));
    const std::string id = "module-" + std::to_string(m);
    const std::string block = moduleBlock(description, m);
    if (record.active[m] == 0) {
      EXPECT_FALSE(svg->has(id));
      EXPECT_TRUE(block.empty()) << block;
      continue;
    }
    const std::string node = svg->texts(id);
    // Only the module's own line is searched, so that a number in one of its slot lines cannot
    // pass for a setting.
    const std::string line = block.substr(0, block.find('\n'));
    for (const std::string& text : {node, line}) {
      EXPECT_NE(text.find(sourceName(record.sourceType[m])), std::string::npos) << text;
      EXPECT_NE(text.find(processorName(record.procType[m])), std::string::npos) << text;
      for (const double value : expectedSettings(record, m))
        EXPECT_TRUE(holdsNumber(text, value)) << value << " in " << text;
    }
    EXPECT_EQ(svg->has("input-" + std::to_string(m)), isInputSource(record.sourceType[m]));
    // The right channel is needed if it feeds the output or if either slot has a send code,
    // whatever that send's target. In the fixture, module 4 has no right output but sends from
    // slot 0, so it must not be marked as left only.
    const bool rightRuns =
        record.outSend[m][1] != 0 || record.modDest[m][0] != send::None || record.modDest[m][1] != send::None;
    EXPECT_EQ(line.find("left channel only") == std::string::npos, rightRuns) << line;
    EXPECT_EQ(node.find("left channel only") == std::string::npos, rightRuns) << node;
  }
  const std::size_t off = description.find("\noff: ");
  EXPECT_EQ(off != std::string::npos, model.offModules.size() > 0);
}

TEST_P(RoutingTest, SendsAsTheEngineActsOnThem) {
  for (int m = 0; m < kModules; ++m) {
    if (record.active[m] == 0) continue;
    for (int slot = 0; slot < kSendSlots; ++slot) {
      const std::int16_t code = record.modDest[m][slot];
      if (code == send::None) continue;
      SCOPED_TRACE("module " + std::to_string(m) + " slot " + std::to_string(slot));
      const int target = record.modTarget[m][slot];
      // isModuleIndex comes first because it guards the array access: a target that is no module
      // must not be used as an index.
      const bool accepted = isModuleIndex(target) && record.active[target] == 1;
      const std::string id = "send-" + std::to_string(m) + "-" + std::to_string(slot);
      const std::string line = slotLine(moduleBlock(description, m), slot);
      ASSERT_FALSE(line.empty());
      EXPECT_NE(line.find(sendName(code)), std::string::npos) << line;
      EXPECT_TRUE(holdsNumber(line, record.modAmount[m][slot])) << line;
      EXPECT_NE(line.find("to module " + std::to_string(target)), std::string::npos) << line;
      EXPECT_EQ(line.find("ignored") == std::string::npos, accepted) << line;
      // An ignored send keeps its line in the text, marked as such, but gets no edge in the
      // drawing. A send whose target runs but does not read the setting counts as accepted here
      // and is drawn.
      ASSERT_EQ(svg->has(id), accepted);
      if (!accepted) continue;
      const std::string edge = svg->texts(id);
      EXPECT_NE(edge.find(sendName(code)), std::string::npos) << edge;
      EXPECT_TRUE(holdsNumber(edge, record.modAmount[m][slot])) << edge;
    }
  }
}

TEST_P(RoutingTest, OutputsWithTheirGains) {
  for (int m = 0; m < kModules; ++m) {
    if (record.active[m] == 0) continue;
    SCOPED_TRACE("module " + std::to_string(m));
    const std::string id = "output-" + std::to_string(m);
    const bool feeds = record.outSend[m][0] != 0 || record.outSend[m][1] != 0;
    // One edge stands for both channels, so it exists as soon as either is routed. Gains are
    // looked for only on routed channels, because the gain of an unused one need not appear.
    ASSERT_EQ(svg->has(id), feeds);
    const std::string edge = feeds ? svg->texts(id) : "";
    for (int c = 0; c < kChannels; ++c) {
      if (record.outSend[m][c] != 0) {
        EXPECT_TRUE(holdsNumber(edge, record.outGain[m][c])) << edge;
      }
    }
  }
}

TEST_P(RoutingTest, SlidersAndTheFieldsTheyMove) {
  const std::string all = svg->texts("");
  for (int s = 0; s < kSliders; ++s) {
    const std::string letter = sliderLetter(s) + " ";
    // A zero code ends the target list, so a slider whose first target is zero moves nothing and
    // must not be listed.
    const bool active = record.sliderTarget[s][0] != 0;
    // The length is bounded because a name that fills the whole field has no terminating zero.
    const std::string name(record.sliderName[s], strnlen(record.sliderName[s], kSliderNameSize));
    const std::size_t at = description.find("\nslider " + letter + name + " = ");
    ASSERT_EQ(at != std::string::npos, active) << description;
    if (!active) continue;
    SCOPED_TRACE("slider " + letter);
    const std::string line = description.substr(at + 1, description.find('\n', at + 1) - at - 1);
    // Both sides have their spaces normalised; otherwise a name with repeated spaces would never
    // match the drawing's text.
    EXPECT_NE(all.find(withPlainSpaces(letter + name)), std::string::npos) << all;
    for (const double value : {record.sliderValue[s], record.sliderMin[s], record.sliderMax[s]}) {
      EXPECT_TRUE(holdsNumber(line, value)) << line;
    }
    for (int t = 0; t < kTargetsPerSlider && record.sliderTarget[s][t] != 0; ++t) {
      const int m = fieldModule(record.sliderTarget[s][t]);
      EXPECT_TRUE(holdsNumber(line, m)) << line;
      if (record.targetScale[s][t] != 1.0f) {
        EXPECT_TRUE(holdsNumber(line, record.targetScale[s][t])) << line;
      }
      // A slider may still point at a module that is off, as the fixture's third target does; the
      // text must say that the value has no reader.
      if (record.active[m] == 0) {
        EXPECT_NE(line.find("(not read)"), std::string::npos) << line;
      }
    }
  }
}

// The generator puts the case's name in the test name where GoogleTest would otherwise put an
// index.
INSTANTIATE_TEST_SUITE_P(Programs, RoutingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(RoutingModelTest, LoopsAreTheAudioFeedbackTheEngineRuns) {
  // Kestrel Echo: 1 -> 2 -> 3 -> 1 and 4 -> 5 -> 6 -> 4; module 0 only feeds the first loop.
  ProgramRecord kestrel = factoryProgram(7);
  prepareForEngine(kestrel, kRate, kBlock);
  const RoutingModel model = readRouting(kestrel, kBlock);
  ASSERT_EQ(model.loops.size(), 2u);
  EXPECT_EQ(model.loops[0], (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(model.loops[1], (std::vector<int>{4, 5, 6}));
  // Switching module 2 off opens the first loop.
  kestrel.active[2] = 0;
  EXPECT_EQ(readRouting(kestrel, kBlock).loops.size(), 1u);
}

// The engine scales a module's summed inputs by one over their number and each output channel's mix by one over the
// module channels routed to it; a short block limits what a pitch tracker can search.
TEST(RoutingModelTest, WhatTheEngineMakesOfEachBlock) {
  const struct {
    int program;
    int module;
    double inputDivisor;  // source and audio sends summed
    double mixDivisor;
  } cases[] = {
      {4, 1, 2.0, 3.0},   // InputStereo plus the feedback from module 2; modules 0, 1 and 2 reach the output
      {5, 1, 4.0, 2.0},   // no source, audio from modules 4, 5, 6 and 7
      {20, 1, 1.0, 2.0},  // the silent dry module still counts in the mix
      {3, 0, 3.0, 4.0},
  };
  // The table holds divisors and the model holds factors: program 4 expects an input scale of 1/2
  // for module 1 and a mix scale of 1/3 on both channels, while the text must show the divisor
  // itself, "L ÷ 3".
  for (const auto& expected : cases) {
    SCOPED_TRACE("program " + std::to_string(expected.program));
    ProgramRecord record = factoryProgram(expected.program);
    prepareForEngine(record, kRate, kBlock);
    const RoutingModel model = readRouting(record, kBlock);
    for (int c = 0; c < kChannels; ++c) EXPECT_FLOAT_EQ(model.mixScale[c], 1.0 / expected.mixDivisor);
    for (const ModuleView& module : model.modules) {
      if (module.index == expected.module) {
        EXPECT_FLOAT_EQ(module.inputScale, 1.0 / expected.inputDivisor);
      }
    }
    const std::string description = describeRouting(model);
    EXPECT_NE(description.find("L ÷ " + formatNumber(expected.mixDivisor)), std::string::npos) << description;
  }

  ProgramRecord tracker = factoryProgram(11);
  // With 512 frames the longest lag expected is 256 samples, or 172.3 Hz; with 4096 it is 276
  // samples, or 159.8 Hz. The upper end stays at 300 Hz. Both passes prepare the same record,
  // shorter block first, so the cut bound must widen again on the second.
  for (const auto& [block, lowest] : {std::pair{512, 44100.0 / 256}, std::pair{4096, 44100.0 / 276}}) {
    SCOPED_TRACE("block " + std::to_string(block));
    prepareForEngine(tracker, kRate, block);
    const std::string line = moduleBlock(describeRouting(readRouting(tracker, block)), 0);
    EXPECT_TRUE(holdsNumber(line, lowest)) << line;
    EXPECT_TRUE(holdsNumber(line, 44100.0 / 147)) << line;
  }
}

TEST(RoutingModelTest, SendsTheTargetDoesNotReadAreToldApart) {
  ProgramRecord record = everyOtherKind();
  prepareForEngine(record, kRate, kBlock);
  const RoutingModel model = readRouting(record, kBlock);
  int notRead = 0;
  for (const SendView& view : model.sends) {
    // The fixture also has sends to a module that is off, to one that accepts none and to no
    // module at all. These must carry another effect, which is why exactly one send, from module
    // 3, may be left.
    if (view.effect != SendEffect::NotRead) continue;
    ++notRead;
    EXPECT_EQ(view.from, 3);
    EXPECT_EQ(view.code, send::DelayTime);
  }
  EXPECT_EQ(notRead, 1);
}

TEST(ProgramChunkTest, DecodesOnlyAProgramChunkOfThisPlugin) {
  const ProgramRecord kestrel = factoryProgram(7);
  std::vector<unsigned char> chunk(kProgramChunkSize);
  const std::int32_t header[] = {kUniqueId, kVendorVersion, kChunkHeaderSize, 1,
                                 static_cast<std::int32_t>(kRecordSize)};
  for (std::size_t i = 0; i < std::size(header); ++i) {
    // The header is written with the most significant byte first, whatever the host's byte order:
    // the fourth field, 1, becomes the bytes 0, 0, 0, 1 at offsets 12 to 15.
    for (int b = 0; b < 4; ++b) chunk[4 * i + b] = static_cast<unsigned char>(header[i] >> (24 - 8 * b));
  }
  std::memcpy(chunk.data() + kChunkHeaderSize, &kestrel, kRecordSize);
  // The record is swapped inside the chunk, after copying, so kestrel keeps its host order and can
  // be compared with the decoded record byte for byte.
  swapRecordByteOrder(chunk.data() + kChunkHeaderSize);
  const std::optional<ProgramRecord> decoded = decodeProgramChunk(chunk);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::memcmp(&*decoded, &kestrel, kRecordSize), 0);

  std::vector<unsigned char> otherPlugin = chunk;
  // Inverting the first byte changes the unique id and nothing else, so the id alone must cause
  // the refusal.
  otherPlugin[0] ^= 0xFF;
  EXPECT_FALSE(decodeProgramChunk(otherPlugin));
  // One byte short of the full size, with an intact header, must be refused too.
  EXPECT_FALSE(decodeProgramChunk(std::span(chunk).first(kProgramChunkSize - 1)));
}

}  // namespace
}  // namespace lumo::diagram
