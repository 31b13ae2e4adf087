/*
 * Finds the host value for a number in the parameter's own units by trial: it sets the parameter,
 * reads the display text back and compares. A coarse scan over 0 to 1 gives the displayed range
 * and the best region, a fine scan narrows that region, and the middle of the matching span is
 * used. Both scans really move the parameter of the session.
 */
#include "tools/render/parameter_units.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

#include "tools/render/render_error.h"

namespace lumo::render {
namespace {

// 1024 steps mean 1025 probes, as both ends are included.
constexpr int kCoarseSteps = 1024;
constexpr int kFineSteps = 256;

// The number at the start of the display ("250.00", "-6.0 dB"); NaN when there is none.
double displayedNumber(EffectSession& session, vst::Int32 index, double hostValue) {
  session.setParameter(index, static_cast<float>(hostValue));
  const std::string display = session.parameterDisplay(index);
  char* end = nullptr;
  const double number = std::strtod(display.c_str(), &end);
  // strtod also accepts infinity, so a display such as "-inf dB" is treated as having no number.
  return end == display.c_str() || !std::isfinite(number) ? std::numeric_limits<double>::quiet_NaN() : number;
}

struct Scan {
  std::vector<double> hostValues;
  std::vector<double> numbers;
};

Scan scan(EffectSession& session, vst::Int32 index, double low, double high, int steps) {
  Scan result;
  for (int step = 0; step <= steps; ++step) {
    // Computed from the step index rather than by repeated addition, so rounding errors do not
    // build up and the last probe lands on the upper end.
    const double hostValue = low + (high - low) * step / steps;
    result.hostValues.push_back(hostValue);
    result.numbers.push_back(displayedNumber(session, index, hostValue));
  }
  return result;
}

// First and last position of the run of positions around the best one that display the same number.
std::optional<std::pair<std::size_t, std::size_t>> bestRun(const Scan& found, double wanted) {
  std::size_t best = found.numbers.size();
  for (std::size_t i = 0; i < found.numbers.size(); ++i) {
    // A NaN taken as the best would never be replaced, since comparisons with it are false. The
    // strict comparison below keeps the earlier of two equally near positions.
    if (std::isnan(found.numbers[i])) continue;
    if (best == found.numbers.size() || std::abs(found.numbers[i] - wanted) < std::abs(found.numbers[best] - wanted)) {
      best = i;
    }
  }
  if (best == found.numbers.size()) return std::nullopt;
  std::size_t first = best;
  std::size_t last = best;
  while (first > 0 && found.numbers[first - 1] == found.numbers[best]) --first;
  while (last + 1 < found.numbers.size() && found.numbers[last + 1] == found.numbers[best]) ++last;
  return std::pair{first, last};
}

double middle(const Scan& found, std::pair<std::size_t, std::size_t> run) {
  return 0.5 * (found.hostValues[run.first] + found.hostValues[run.second]);
}

}  // namespace

float setParameterInUnits(EffectSession& session, vst::Int32 index, double wanted) {
  const Scan coarse = scan(session, index, 0.0, 1.0, kCoarseSteps);
  // With these starting values, lowest stays above highest exactly when no probe displayed a
  // number.
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -lowest;
  for (double number : coarse.numbers) {
    if (std::isnan(number)) continue;
    lowest = std::min(lowest, number);
    highest = std::max(highest, number);
  }
  const std::string label = session.parameterLabel(index);
  if (lowest > highest) failUsage("parameter " + std::to_string(index) + " does not display a number");
  // Slack of one coarse step's worth of the range, for displays rounded at the ends.
  const double slack = (highest - lowest) / kCoarseSteps;
  // For a display from 0 to 100 the slack is about 0.098, so 100.05 is accepted and ends up at the
  // nearest displayed number.
  if (wanted < lowest - slack || wanted > highest + slack) {
    std::ostringstream message;
    message << "parameter " << index << ": " << wanted << " is outside its range " << lowest << " to " << highest;
    if (!label.empty()) message << " " << label;
    failUsage(message.str());
  }
  // The optional holds a value here: the check above has ensured that at least one probe displayed
  // a number.
  const auto [first, last] = *bestRun(coarse, wanted);
  // Look again between the neighbours of that run, closely enough to land inside the displayed rounding.
  const double low = coarse.hostValues[first > 0 ? first - 1 : first];
  // If positions 300 to 303 share the best number, the fine scan runs from 299/1024 to 304/1024,
  // so both edges of the span lie inside it. At the ends of the range the run's own end is used.
  const double high = coarse.hostValues[last + 1 < coarse.hostValues.size() ? last + 1 : last];
  const Scan fine = scan(session, index, low, high, kFineSteps);
  const std::optional fineRun = bestRun(fine, wanted);
  const auto hostValue = static_cast<float>(fineRun ? middle(fine, *fineRun) : middle(coarse, {first, last}));
  // The fine scan has left the parameter at its upper end, so the result must be set again.
  session.setParameter(index, hostValue);
  return hostValue;
}

}  // namespace lumo::render
