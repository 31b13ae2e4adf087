/*
 * Builds a dot description of a RoutingModel as a string, then has graphviz parse it, lay it out
 * and render it to SVG. The small helpers each return a fragment of dot or of graphviz's HTML-like
 * label markup, and routingGraph joins them: graph label and defaults first, then the host boxes,
 * the module tables with their input edges, the sends and the outputs. drawRouting takes that text
 * through one or two layouts and picks the direction by the measured width. Plain text must pass
 * through html() exactly once on its way into a label.
 */
#include "tools/diagram/routing_svg.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <mutex>
#include <stdexcept>

#include "tools/diagram/code_names.h"
#include "tools/diagram/routing_labels.h"

namespace lumo::diagram {
namespace {

// Liberation Sans has the metrics of Arial, which browsers elsewhere fall back to.
constexpr const char* kFont = "Liberation Sans,Arial,sans-serif";
constexpr const char* kAudioColour = "#1f5fbf";
// Takes the place of the audio colour for audio sends that lie on a feedback loop.
constexpr const char* kLoopColour = "#c0392b";
constexpr const char* kModulationColour = "#c77800";
// Shared by sends that the target does not read and by outputs whose gains are all zero.
constexpr const char* kUnusedColour = "#a0a0a0";
// Compared with the width of the layout's bounding box, which graphviz gives in points of 1/72
// inch, so about 15 inches.
constexpr double kPageWidthPoints = 1100.0;

// Graphviz parses labels between angle brackets as XML, so a bare & or < in a name would break the
// label. "A<B" becomes "A&lt;B"; escaping that a second time would show the entity itself in the
// diagram.
std::string html(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// A header colour per family of processor, so that delays, filters and control modules stand apart.
const char* headerColour(std::int16_t processorCode) {
  // Tested before the filters, so a code that both predicates accept gets the delay colour.
  if (isDelayType(processorCode)) return "#f6e3a1";
  if (isFilterProcessor(processorCode)) return "#c9e8c2";
  switch (processorCode) {
    case proc::EnvelopeFollower:
    case proc::PitchQuantizer:
    case proc::PhaseShaper:
      return "#e3d4f2";
    case proc::PowerShaper:
    case proc::Offset:
    case proc::SampleHold:
      return "#f6cfc4";
    default:
      return "#dfe6ef";
  }
}

// The cell goes in as markup, so its text must be escaped already. Attributes follow a closing
// quote directly and need a leading space. BALIGN keeps the lines after a <BR/> to the left, which
// ALIGN alone does not do.
std::string row(const std::string& cell, const std::string& attributes = "") {
  return "<TR><TD ALIGN=\"LEFT\" BALIGN=\"LEFT\"" + attributes + ">" + cell + "</TD></TR>";
}

// The name in bold on its own line: graphviz measures bold text as if it were regular.
std::string nameAndSettings(const std::string& name, const std::vector<Setting>& settings) {
  const std::string text = settingsText(settings);
  return "<B>" + html(name) + "</B>" + (text.empty() ? "" : "<BR/>" + html(text));
}

// A table with one row each for the header, the source and the processor, then optional rows for
// sliders, input scale and the left-channel note. The node itself has shape=plain, so this table
// is the whole visible box.
std::string moduleLabel(const ModuleView& module, std::int32_t sampleRate) {
  std::string label = "<TABLE BORDER=\"0\" CELLBORDER=\"1\" CELLSPACING=\"0\" CELLPADDING=\"4\" BGCOLOR=\"white\">";
  label += "<TR><TD BGCOLOR=\"" + std::string(headerColour(module.processorCode)) + "\"><B>module " +
           std::to_string(module.index) + "</B></TD></TR>";
  label += row(nameAndSettings(sourceName(module.sourceCode), module.sourceSettings));
  std::string processor = nameAndSettings(processorName(module.processorCode), module.processorSettings);
  // The delay line shares the processor's cell instead of getting a row of its own.
  if (const std::string line = lineText(module, sampleRate); !line.empty()) processor += "<BR/>" + html(line);
  label += row(processor);
  if (!module.sliders.empty()) {
    std::string sliders = "sliders";
    for (const int slider : module.sliders) sliders += " " + sliderLetter(slider);
    label += row("<I>" + sliders + "</I>");
  }
  if (const std::string scale = inputScaleText(module); !scale.empty()) label += row("<I>" + html(scale) + "</I>");
  if (!module.rightEvaluated) label += row(std::string("<I>") + kLeftChannelOnly + "</I>");
  return label + "</TABLE>";
}

// A table of two columns: the title and the facts span both, while each slider row puts the slider
// on the left and its targets on the right.
std::string graphLabel(const RoutingModel& model) {
  std::string label = "<TABLE BORDER=\"0\" CELLBORDER=\"0\" CELLSPACING=\"2\" CELLPADDING=\"2\">";
  label +=
      "<TR><TD ALIGN=\"LEFT\" COLSPAN=\"2\"><FONT POINT-SIZE=\"15\"><B>" + html(model.name) + "</B></FONT></TD></TR>";
  std::string facts = "latency " + latencyText(model) + ", tail " + tailText(model);
  // Only the first loop brings the introduction: two loops read "; feedback loops through ... and
  // ...".
  for (std::size_t i = 0; i < model.loops.size(); ++i) {
    facts += (i == 0 ? "; feedback loops through " : " and ") + moduleListText(model.loops[i]);
  }
  if (!model.offModules.empty()) facts += "; off: " + moduleListText(model.offModules);
  label += "<TR><TD ALIGN=\"LEFT\" COLSPAN=\"2\">" + html(facts) + "</TD></TR>";
  for (const SliderView& slider : model.sliders) {
    std::string targets;
    for (const std::string& group : sliderTargetGroups(slider))
      targets += (targets.empty() ? "" : "<BR/>") + html(group);
    label += "<TR><TD ALIGN=\"LEFT\" VALIGN=\"TOP\"><B>" + html(sliderText(slider)) +
             "</B></TD><TD ALIGN=\"LEFT\" BALIGN=\"LEFT\">" + targets + "</TD></TR>";
  }
  return label + "</TABLE>";
}

// Escapes the label, so callers pass plain text. The id and style go in as they are and must
// already be valid dot.
std::string edge(const std::string& from, const std::string& to, const std::string& id, const std::string& label,
                 const std::string& style) {
  return "  " + from + " -> " + to + " [id=\"" + id + "\", label=<" + html(label) + ">, " + style + "];\n";
}

// Node statements and edges must both take the name from here, since dot matches them by name. The
// letter is needed because an unquoted dot name cannot mix a leading digit with letters.
std::string moduleNode(int index) {
  return "m" + std::to_string(index);
}

// The effect is checked before the kind of send, so an audio send that is not read is dotted grey
// even on a loop.
std::string sendStyle(const SendView& send) {
  if (send.effect == SendEffect::NotRead) return std::string("color=\"") + kUnusedColour + "\", style=dotted";
  if (send.code == send::Audio) {
    return std::string("color=\"") + (send.inLoop ? kLoopColour : kAudioColour) + "\", fontcolor=\"" +
           (send.inLoop ? kLoopColour : kAudioColour) + "\", penwidth=" + (send.inLoop ? "2.2" : "1.6");
  }
  return std::string("color=\"") + kModulationColour + "\", fontcolor=\"" + kModulationColour +
         "\", style=dashed, arrowhead=empty";
}

// Must outlive every graph laid out with it, because freeing a layout needs the context.
// drawRouting therefore declares it before the graphs, and it is destroyed after them.
struct GraphvizContext {
  GVC_t* context = gvContext();
  ~GraphvizContext() { gvFreeContext(context); }
};

// Owns a parsed graph together with its layout. A constructed object has both, so width() and
// svg() need no checks of their own.
class LaidOutGraph {
 public:
  LaidOutGraph(GVC_t* context, const std::string& dot) : context(context), graph(agmemread(dot.c_str())) {
    if (graph == nullptr) throw std::runtime_error("graphviz could not read the routing graph");
    if (gvLayout(context, graph, "dot") != 0) {
      // The destructor does not run when the constructor throws, so the graph has to be closed
      // here.
      agclose(graph);
      throw std::runtime_error("graphviz could not lay out the routing graph");
    }
  }
  ~LaidOutGraph() {
    // The layout data hangs on the graph, so it goes first.
    gvFreeLayout(context, graph);
    agclose(graph);
  }
  // A copy would free the same layout and graph twice.
  LaidOutGraph(const LaidOutGraph&) = delete;
  LaidOutGraph& operator=(const LaidOutGraph&) = delete;

  // Points, from the bounding box of the layout.
  double width() const { return GD_bb(graph).UR.x - GD_bb(graph).LL.x; }

  std::string svg() const {
    char* data = nullptr;
    unsigned int length = 0;
    const int rendered = gvRenderData(context, graph, "svg", &data, &length);
    // Copied by length before graphviz's buffer is freed; a failed render leaves the text empty,
    // and the buffer is released before the throw.
    std::string text = rendered == 0 && data != nullptr ? std::string(data, length) : std::string();
    gvFreeRenderData(data);
    if (text.empty()) throw std::runtime_error("graphviz could not write SVG (is its svg plug-in configured?)");
    return text;
  }

 private:
  GVC_t* context;
  Agraph_t* graph;
};

}  // namespace

std::string routingGraph(const RoutingModel& model, Flow flow) {
  std::string dot = "digraph program {\n";
  dot += std::string("  graph [rankdir=") + (flow == Flow::LeftToRight ? "LR" : "TB") +
         ", nodesep=0.35, ranksep=0.7, pad=0.25, labelloc=t, labeljust=l, fontname=\"" + kFont +
         "\", fontsize=11, label=<" + graphLabel(model) + ">];\n";
  dot += std::string("  node [shape=plain, fontname=\"") + kFont + "\", fontsize=11];\n";
  dot += std::string("  edge [fontname=\"") + kFont + "\", fontsize=10, arrowsize=0.8];\n";
  const std::string terminal = "shape=box, style=\"rounded,filled\", fillcolor=\"#eeeeee\", margin=\"0.15,0.08\"";
  bool anyInput = false;
  for (const ModuleView& module : model.modules) anyInput = anyInput || module.input != HostInput::None;
  // The input box exists only if some module reads the host input; the output box is always there.
  if (anyInput) dot += "  input [id=\"host-input\", label=\"host input\", " + terminal + "];\n";
  const std::string mix = mixText(model);
  dot += "  output [id=\"host-output\", label=<host output" + (mix.empty() ? "" : "<BR/><I>mix " + html(mix) + "</I>") +
         ">, " + terminal + "];\n";
  // These groups pin the host boxes to the two ends of the flow. Without an input the first group
  // is empty, which dot accepts.
  dot += "  { rank=source; " + std::string(anyInput ? "input" : "") + " }\n  { rank=sink; output }\n";

  for (const ModuleView& module : model.modules) {
    dot += "  " + moduleNode(module.index) + " [id=\"module-" + std::to_string(module.index) + "\", label=<" +
           moduleLabel(module, model.sampleRate) + ">];\n";
    if (module.input != HostInput::None) {
      dot += edge("input", moduleNode(module.index), "input-" + std::to_string(module.index),
                  hostInputText(module.input), "color=\"#606060\"");
    }
  }
  for (const SendView& send : model.sends) {
    // Dot makes a node for any name an edge mentions, so an ignored send to a module without a
    // node would add a stray one.
    if (send.effect == SendEffect::Ignored) continue;
    std::string label = sendText(send);
    if (send.effect == SendEffect::NotRead) label += " (not read)";
    dot += edge(moduleNode(send.from), moduleNode(send.to),
                "send-" + std::to_string(send.from) + "-" + std::to_string(send.slot), label, sendStyle(send));
  }
  for (const ModuleView& module : model.modules) {
    // Skipped before the silence test, which would hold trivially for an empty list.
    if (module.outputs.empty()) continue;
    bool silent = true;
    // One gain other than zero is enough for a normal edge: 0 and 0.5 is not silent, 0 and 0 is.
    for (const OutputFeed& feed : module.outputs) silent = silent && feed.gain == 0.0f;
    dot += edge(moduleNode(module.index), "output", "output-" + std::to_string(module.index),
                outputText(module) + (silent ? " (silent)" : ""),
                silent ? std::string("color=\"") + kUnusedColour + "\", style=dotted" : "penwidth=1.4");
  }
  return dot + "}\n";
}

std::string drawRouting(const RoutingModel& model) {
  // graphviz keeps global state in its parser and layout; one diagram at a time.
  static std::mutex graphvizLock;
  std::lock_guard<std::mutex> guard(graphvizLock);
  GraphvizContext graphviz;
  const LaidOutGraph across(graphviz.context, routingGraph(model, Flow::LeftToRight));
  // A layout of exactly 1100 points still fits, and the second layout is then never made.
  if (across.width() <= kPageWidthPoints) return across.svg();
  const LaidOutGraph down(graphviz.context, routingGraph(model, Flow::TopToBottom));
  // Too wide at 1400 points, the graph is drawn downwards if that takes 900, but stays left to
  // right if that takes 1500.
  return down.width() < across.width() ? down.svg() : across.svg();
}

}  // namespace lumo::diagram
