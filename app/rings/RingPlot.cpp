/*
 * Draws the ring widths of a run as one SVG picture: panels stacked downwards, one per core
 * height, with a legend below them. The cores are computed once, then walked twice for each panel,
 * first to find the largest width and so the y scale, then to draw. The time axis is fixed before
 * the first panel, so a year lies at the same x in all of them. Colour and dash follow from the
 * plant's index alone, which is what makes a line match its legend entry.
 */
#include "app/rings/RingSeriesOutputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/outputs/OutputText.h"
#include "app/rings/CoreStatistics.h"

using namespace outtext;

namespace {

constexpr double kWidth = 760, kPanel = 240, kLeft = 70, kRight = 20, kTop = 40, kPlotHeight = 170;

// Rounding to six decimals first turns a leftover such as 1e-17 into 0, which %g alone would print
// in full.
std::string label(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", std::round(v * 1e6) / 1e6);
  return buf;
}

// The dash changes once the palette is used up, so a pair of colour and dash comes back only after
// 3 * kPlantColours plants. The solid line is the empty string, which callers test for to leave
// the attribute out.
const char* dashOf(std::size_t plant) {
  static const char* const dashes[] = {"", "6 3", "2 2"};
  return dashes[(plant / kPlantColours) % 3];
}

}  // namespace

void writeRingPlot(std::ostream& out, const std::vector<PlantRun>& runs) {
  const CoreSettings& settings = coreSettingsOf(runs);
  const std::vector<Core> cores = runCores(runs);
  const std::size_t plants = runs.size();
  const std::size_t panels = settings.heightsCm.size();
  // The division rounds up to whole rows: 5 plants give 8 / 4 = 2 rows, 46 units high.
  const double legendHeight = 18.0 * static_cast<double>((plants + 3) / 4) + 10.0;
  const double height = kPanel * static_cast<double>(panels) + legendHeight + 36.0;
  // One time axis for every panel: the years of the whole run.
  long firstYear = settings.firstYear, lastYear = settings.firstYear;
  for (const Core& c : cores) {
    if (c.widthsCm.empty()) continue;
    // Steps count from 1, hence the first - 1; the second makes the last ring inclusive. With year
    // 2000 for step 1, a core of 5 rings from step 3 covers 2002 to 2006.
    lastYear = std::max(lastYear, settings.firstYear + c.firstStep - 1 + static_cast<long>(c.widthsCm.size()) - 1);
  }
  // At least 1, or xOf would divide by zero when the run covers a single year.
  const double span = std::max(1.0, static_cast<double>(lastYear - firstYear));
  const double plotWidth = kWidth - kLeft - kRight;
  auto xOf = [&](long year) { return kLeft + plotWidth * static_cast<double>(year - firstYear) / span; };
  out << svgStart(kWidth, height);
  for (std::size_t p = 0; p < panels; ++p) {
    const long h = settings.heightsCm[p];
    const double top = kPanel * static_cast<double>(p) + kTop;
    const double bottom = top + kPlotHeight;
    double largest = 0.0;
    for (const Core& c : cores) {
      if (c.heightCm != h) continue;
      for (double w : c.widthsCm) {
        // Widths are in cm, the axis in mm. An infinite width must not set the scale.
        if (std::isfinite(w)) largest = std::max(largest, w * 10.0);
      }
    }
    // Aims at about four ticks; a panel without any width still needs a step above zero.
    const double yStep = niceStep(largest > 0.0 ? largest / 4.0 : 0.25);
    // The axis ends on a whole step, and never at zero, since yOf divides by it: a largest width
    // of 3.4 with a step of 1 gives 4.
    const double yMax = yStep * std::max(1.0, std::ceil(largest / yStep));
    auto yOf = [&](double mm) { return bottom - kPlotHeight * std::min(mm, yMax) / yMax; };
    out << "<text x=\"" << px(kLeft) << "\" y=\"" << px(top - 12) << "\" font-size=\"14\">Ring width at " << h << " cm"
        << (h == kBreastHeightCm ? " (breast height)" : "") << ", pith to bark</text>\n";
    out << "<g stroke=\"#999\" stroke-width=\"1\" fill=\"none\"><rect x=\"" << px(kLeft) << "\" y=\"" << px(top)
        << "\" width=\"" << px(plotWidth) << "\" height=\"" << px(kPlotHeight) << "\"/></g>\n";
    // The half step of slack keeps the top tick when the repeated additions end slightly above
    // yMax.
    for (double v = 0.0; v <= yMax + yStep / 2; v += yStep) {
      out << "<line x1=\"" << px(kLeft - 4) << "\" y1=\"" << px(yOf(v)) << "\" x2=\"" << px(kLeft) << "\" y2=\""
          << px(yOf(v)) << "\" stroke=\"#999\"/><text x=\"" << px(kLeft - 6) << "\" y=\"" << px(yOf(v) + 4)
          << "\" text-anchor=\"end\">" << label(v) << "</text>\n";
    }
    const double xStep = niceStep(span / 8.0);
    // Starts at the first multiple of the step within the axis: from 2003 with a step of 5, at
    // 2005.
    for (double y = std::ceil(static_cast<double>(firstYear) / xStep) * xStep; y <= static_cast<double>(lastYear);
         y += xStep) {
      const double x = xOf(static_cast<long>(y));
      out << "<line x1=\"" << px(x) << "\" y1=\"" << px(bottom) << "\" x2=\"" << px(x) << "\" y2=\"" << px(bottom + 4)
          << "\" stroke=\"#999\"/><text x=\"" << px(x) << "\" y=\"" << px(bottom + 16) << "\" text-anchor=\"middle\">"
          << label(y) << "</text>\n";
    }
    out << "<text x=\"" << px(kLeft + plotWidth / 2) << "\" y=\"" << px(bottom + 32)
        << "\" text-anchor=\"middle\">year (step 1 is " << settings.firstYear << ")</text>\n"
        << "<text transform=\"translate(" << px(18) << ',' << px(top + kPlotHeight / 2)
        << ") rotate(-90)\" text-anchor=\"middle\">width (mm)</text>\n";
    for (const Core& c : cores) {
      if (c.heightCm != h || c.widthsCm.empty()) continue;
      const std::size_t plant = c.plantIndex - 1;
      const char* colour = kPlantPalette[plant % kPlantColours];
      const long first = settings.firstYear + c.firstStep - 1;
      // A polyline of one point draws nothing, so a single ring becomes a dot.
      if (c.widthsCm.size() == 1) {
        out << "<circle cx=\"" << px(xOf(first)) << "\" cy=\"" << px(yOf(c.widthsCm[0] * 10.0)) << "\" r=\"3\" fill=\""
            << colour << "\"/>\n";
        continue;
      }
      out << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.5\"";
      if (*dashOf(plant)) out << " stroke-dasharray=\"" << dashOf(plant) << "\"";
      out << " points=\"";
      for (std::size_t k = 0; k < c.widthsCm.size(); ++k) {
        // SVG coordinates cannot hold nan or inf, so such a width is drawn at zero.
        const double mm = std::isfinite(c.widthsCm[k]) ? c.widthsCm[k] * 10.0 : 0.0;
        out << (k ? " " : "") << px(xOf(first + static_cast<long>(k))) << ',' << px(yOf(mm));
      }
      out << "\"/>\n";
    }
  }
  // The legend, four plants a row; a plant whose stem reaches no core height
  // says so.
  const double legendTop = kPanel * static_cast<double>(panels) + 26.0;
  for (std::size_t p = 0; p < plants; ++p) {
    bool any = false;
    // plantIndex counts from 1, p from 0.
    for (const Core& c : cores) any = any || (c.plantIndex == p + 1 && !c.widthsCm.empty());
    const double x = kLeft + static_cast<double>(p % 4) * 170.0, y = legendTop + 18.0 * static_cast<double>(p / 4);
    out << "<line x1=\"" << px(x) << "\" y1=\"" << px(y) << "\" x2=\"" << px(x + 24) << "\" y2=\"" << px(y)
        << "\" stroke=\"" << kPlantPalette[p % kPlantColours] << "\" stroke-width=\"2\"";
    if (*dashOf(p)) out << " stroke-dasharray=\"" << dashOf(p) << "\"";
    // The name is cut before it is escaped, so the cut cannot split an entity.
    out << "/><text x=\"" << px(x + 30) << "\" y=\"" << px(y + 4) << "\">"
        << xmlEscape(runs[p].simulation->description().name.substr(0, 18)) << (any ? "" : " (no core)") << "</text>\n";
  }
  out << "</svg>\n";
}
