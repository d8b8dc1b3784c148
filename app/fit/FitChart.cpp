/*
 * Draws the observations and the fitted curves as one SVG picture. It first collects the observed
 * variables, which fixes the number of panels and so the picture's width, then draws each panel
 * with scales of its own, and the legend last. Curves are indexed by plant, then step, then
 * variable; a plant's index also picks its colour, so panels and legend agree. SVG paints in
 * document order, so circles lie over the curve of their plant.
 */
#include "app/fit/FitChart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/outputs/OutputText.h"

using namespace outtext;

namespace {

const char* const kPalette[] = {"#1f5fa8", "#c0392b", "#2e8b57", "#8e44ad", "#d68910", "#17a589"};
// With more plants than colours the palette starts again, so the seventh plant has the colour of
// the first.
constexpr std::size_t kColours = sizeof kPalette / sizeof kPalette[0];

const char* axisTitle(Variable v) {
  switch (v) {
    case Variable::height: return "stem height (cm)";
    case Variable::dbh: return "DBH (cm)";
    case Variable::woodVolume: return "wood volume (m\xc2\xb3)";
    case Variable::ringWidth: return "ring width at breast height (mm)";
  }
  return "";
}

// Six significant digits hide the rounding error that builds up in the tick loops, so
// 0.30000000000000004 reads 0.3.
std::string label(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

void writeFitChart(std::ostream& out, const FitSetup& setup, const ModelCurves& curves) {
  std::vector<Variable> panels;
  // The outer loop runs over the variables, so panels stand in enum order whatever the order of
  // the rows, and the break adds each variable once.
  for (std::size_t v = 0; v < kVariableCount; ++v) {
    for (const Observation& o : setup.observations.rows) {
      if (static_cast<std::size_t>(o.variable) == v) {
        panels.push_back(o.variable);
        break;
      }
    }
  }
  const double panelW = 420, left = 70, right = 20, top = 50, plotH = 260, gap = 20;
  const double plotW = panelW - left - right;
  const double legendTop = top + plotH + 60;
  // One legend line for the caption and one for each four plants, rounded up: 6 plants give (6 +
  // 3) / 4 = 2, so 3 lines of 18 and a height of 370 + 54 + 10 = 434.
  const double height = legendTop + 18.0 * static_cast<double>(1 + (setup.plants.size() + 3) / 4) + 10;
  const double width = panelW * static_cast<double>(panels.size()) + gap;
  out << svgStart(width, height, "Observations against the fitted model");
  // Ages are whole steps, so ticks are never closer than 1 apart.
  const double ageStep = std::max(niceStep(static_cast<double>(setup.steps) / 6.0), 1.0);
  // The axis ends on a tick: 45 steps with ticks 10 apart give an axis to 50.
  const double ageTop = std::ceil(static_cast<double>(setup.steps) / ageStep) * ageStep;
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const Variable v = panels[p];
    const std::size_t vi = static_cast<std::size_t>(v);
    double maxY = 0.0;
    for (const Observation& o : setup.observations.rows) {
      // The top of the bar counts, not just the circle, so that the bar stays inside the frame.
      if (o.variable == v) maxY = std::max(maxY, o.value + o.sd);
    }
    for (const auto& plant : curves) {
      for (const auto& figures : plant) {
        if (std::isfinite(figures[vi])) maxY = std::max(maxY, figures[vi]);
      }
    }
    // The floor of 1e-9 keeps the scale above zero when all figures are 0; yOf divides by yTop.
    const double yStep = niceStep(std::max(maxY, 1e-9) / 5.0);
    const double yTop = std::ceil(std::max(maxY, 1e-9) / yStep) * yStep;
    const double x0 = static_cast<double>(p) * panelW + left;
    const double bottom = top + plotH;
    auto xOf = [&](double age) { return x0 + age / ageTop * plotW; };
    // SVG's y grows downwards, hence the subtraction: with yTop 50, a value of 25 lies at 310 -
    // 130 = 180.
    auto yOf = [&](double y) { return bottom - y / yTop * plotH; };
    out << "<text x=\"" << px(x0 + plotW / 2) << "\" y=\"28\" font-size=\"14\" text-anchor=\"middle\">"
        << xmlEscape(axisTitle(v)) << "</text>\n"
        << "<rect x=\"" << px(x0) << "\" y=\"" << px(top) << "\" width=\"" << px(plotW) << "\" height=\""
        << px(plotH) << "\" fill=\"none\" stroke=\"black\"/>\n";
    for (double a = 0; a <= ageTop + 1e-9; a += ageStep) {
      out << "<text x=\"" << px(xOf(a)) << "\" y=\"" << px(bottom + 16) << "\" text-anchor=\"middle\">" << label(a)
          << "</text>\n";
    }
    // The margin keeps the last tick despite summed rounding; it is relative because yTop may
    // itself be tiny.
    for (double y = 0; y <= yTop * (1 + 1e-9); y += yStep) {
      out << "<text x=\"" << px(x0 - 6) << "\" y=\"" << px(yOf(y) + 4) << "\" text-anchor=\"end\">" << label(y)
          << "</text>\n";
    }
    out << "<text x=\"" << px(x0 + plotW / 2) << "\" y=\"" << px(bottom + 36)
        << "\" text-anchor=\"middle\">" << (v == Variable::ringWidth ? "step laid down" : "age (steps)")
        << "</text>\n";
    // The curves must be in the order of setup.plants, and no more than those, as k indexes both.
    for (std::size_t k = 0; k < curves.size(); ++k) {
      const char* colour = kPalette[k % kColours];
      std::string points;
      for (std::size_t a = 0; a < curves[k].size(); ++a) {
        const double y = curves[k][a][vi];
        // A figure that is not finite is left out, and the line joins its neighbours directly.
        if (!std::isfinite(y)) continue;
        // Entry 0 holds the figures of age 1.
        points += (points.empty() ? "" : " ") + px(xOf(static_cast<double>(a + 1))) + "," + px(yOf(y));
      }
      if (!points.empty()) {
        out << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\" points=\"" << points
            << "\"/>\n";
      }
      for (const Observation& o : setup.observations.rows) {
        if (o.variable != v || o.plant != setup.plants[k].name) continue;
        const double x = xOf(static_cast<double>(o.age));
        if (o.sd > 0) {
          // The bar is cut at 0, the bottom of the frame, when the sd exceeds the value.
          out << "<line x1=\"" << px(x) << "\" y1=\"" << px(yOf(std::max(0.0, o.value - o.sd))) << "\" x2=\""
              << px(x) << "\" y2=\"" << px(yOf(o.value + o.sd)) << "\" stroke=\"" << colour << "\"/>\n";
        }
        out << "<circle cx=\"" << px(x) << "\" cy=\"" << px(yOf(o.value)) << "\" r=\"3.5\" fill=\"white\" stroke=\""
            << colour << "\" stroke-width=\"1.5\"/>\n";
      }
    }
  }
  out << "<text x=\"" << px(left) << "\" y=\"" << px(legendTop)
      << "\">circles: observations, bars: their sd; lines: the fitted model</text>\n";
  // Four plants to a row, below the caption: plant 5, counted from 0, stands in column 1 at x =
  // 250 and two lines down at y = 370 + 36 = 406.
  for (std::size_t k = 0; k < setup.plants.size(); ++k) {
    const double x = left + 180.0 * static_cast<double>(k % 4);
    const double y = legendTop + 18.0 * static_cast<double>(1 + k / 4);
    out << "<line x1=\"" << px(x) << "\" y1=\"" << px(y - 4) << "\" x2=\"" << px(x + 26) << "\" y2=\"" << px(y - 4)
        << "\" stroke=\"" << kPalette[k % kColours] << "\" stroke-width=\"2\"/>\n"
        << "<text x=\"" << px(x + 32) << "\" y=\"" << px(y) << "\">" << xmlEscape(setup.plants[k].name)
        << "</text>\n";
  }
  out << "</svg>\n";
}
