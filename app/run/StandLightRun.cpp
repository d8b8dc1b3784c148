/*
 * Prepares the light model's view of the stand from the plot option and the plants' places.
 * parsePlot reads the option, checkInsidePlot refuses given places outside the plot, and
 * standLightFor builds the model with one member per run, in the runs' order. standLightFor does
 * not repeat the bounds check, so that has to come before it.
 */
#include "app/run/StandLightRun.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "app/run/PipesimRun.h"
#include "hostsim/core/InputFile.h"

namespace {

// A length in cm written as a plain decimal number.
bool plotLength(const std::string& text, double& value) {
  // Refuses signs, exponents, spaces and hexadecimal, which strtod would accept. "1.2.3" gets
  // through here, but strtod stops at the second point and the end check refuses it.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(value) && value > 0.0 && value <= 1e6;
}

std::string cm(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

}  // namespace

StandPlot parsePlot(const std::string& text) {
  StandPlot plot;
  if (text.empty()) return plot;
  const std::size_t comma = text.find(',');
  // Split at the first comma: "300,200" gives width 300 and depth 200, while "1,2,3" leaves "2,3"
  // as the depth, which is refused.
  if (comma == std::string::npos || !plotLength(text.substr(0, comma), plot.width) ||
      !plotLength(text.substr(comma + 1), plot.depth)) {
    throw BadInput("--plot " + Orvex::printable(text) + ": must be WIDTH,DEPTH in cm, each a number > 0, at most 1e6");
  }
  return plot;
}

void checkInsidePlot(const std::vector<PlantDescription>& plants, const std::vector<StandPosition>& given,
                     const StandPlot& plot) {
  if (!plot.periodic()) return;
  for (std::size_t k = 0; k < given.size() && k < plants.size(); ++k) {
    const StandPosition& p = given[k];
    // The upper edge is excluded because in a periodic plot it is the same place as 0: with width
    // 300, x = 300 is refused.
    if (!p.given || (p.x >= 0.0 && p.x < plot.width && p.y >= 0.0 && p.y < plot.depth)) continue;
    throw BadInput("--plot " + cm(plot.width) + "," + cm(plot.depth) + ": plant " + std::to_string(k + 1) + " (" +
                   plants[k].name + ") stands at (" + cm(p.x) + ", " + cm(p.y) + "), outside the plot (0 <= x < " +
                   cm(plot.width) + ", 0 <= y < " + cm(plot.depth) + ")");
  }
}

std::unique_ptr<StandLight> standLightFor(const std::vector<PlantRun>& runs, const std::vector<StandPosition>& given,
                                          const StandPlot& plot) {
  std::vector<StandLight::Member> members;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    StandLight::Member m;
    m.simulation = runs[k].simulation;
    m.geometry = runs[k].geometry;
    if (k < given.size() && given[k].given) {
      m.x = given[k].x;
      m.y = given[k].y;
    } else if (plot.periodic()) {
      // The cell depends on the plant's index among all runs, so giving one plant a place does not
      // move the others.
      const StandPosition at = plotGridPosition(k, runs.size(), plot.width, plot.depth);
      m.x = at.x;
      m.y = at.y;
    } else {
      m.alone = true;
    }
    members.push_back(m);
  }
  return std::make_unique<StandLight>(std::move(members), plot);
}
