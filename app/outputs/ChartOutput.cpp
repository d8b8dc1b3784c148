/*
 * Draws stem length and DBH against age as one SVG, with the plants split into panels of at most
 * kColours. writeChart takes one set of scales from all the runs, so that panels can be compared,
 * and adds up the panel heights first because the SVG's size is written before its content.
 * writePanel then draws frame, ticks, curves and legend; RunBuilder cuts a series at missing
 * figures and drawRuns turns the pieces into SVG.
 */
#include "app/outputs/Outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/outputs/OutputText.h"

using namespace outtext;

namespace {

// Each plant its own colour; a stand of more plants than colours is drawn
// as panels of twelve on shared axes, so that a dash pattern means one thing
// only: stem length solid, DBH dashed.
const char* const* const kPalette = kPlantPalette;
constexpr std::size_t kColours = kPlantColours;
const char* const kDbhDash = "6 4";

// An empty dash means a solid line and yields no attribute; the pointer itself must not be null.
std::string dashAttribute(const char* dash) {
  return *dash ? std::string(" stroke-dasharray=\"") + dash + "\"" : std::string();
}

std::string label(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", std::round(v * 1e6) / 1e6);
  return buf;
}

struct ChartPoint {
  double x, y;
};

// A line through runs of points; a run of one point is drawn as a dot, so a
// one-step run still shows.
void drawRuns(std::ostream& out, const std::vector<std::vector<ChartPoint>>& runs, const char* colour,
              const char* dash) {
  for (const auto& run : runs) {
    // RunBuilder starts with an empty run and leaves one behind after a trailing gap.
    if (run.empty()) continue;
    if (run.size() == 1) {
      out << "<circle cx=\"" << px(run[0].x) << "\" cy=\"" << px(run[0].y) << "\" r=\"3\" fill=\"" << colour
          << "\"/>\n";
      continue;
    }
    out << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\"" << dashAttribute(dash)
        << " points=\"";
    for (std::size_t i = 0; i < run.size(); ++i) out << (i ? " " : "") << px(run[i].x) << ',' << px(run[i].y);
    out << "\"/>\n";
  }
}

// Breaks a series where a figure is missing.
struct RunBuilder {
  // The one empty run to start with keeps runs.back() valid. A gap opens a new run only when the
  // last holds points: present, present, missing, missing, present gives runs of 2 and 1.
  std::vector<std::vector<ChartPoint>> runs{1};
  void add(bool present, double x, double y) {
    if (present) runs.back().push_back({x, y});
    else if (!runs.back().empty()) runs.emplace_back();
  }
};

}  // namespace

namespace {

// Tick distance and top of each axis, length in m and DBH in cm. Each top is a whole multiple of
// its step, so the last tick sits at the axis end.
struct Scales {
  double ageStep, ageTop, hStep, hTop, dStep, dTop;
};

Scales scalesOf(const std::vector<PlantRun>& runs) {
  // maxAge starts at 1 so that ageTop, a divisor in xOf, is above 0.
  double maxAge = 1.0, maxHeightM = 0.0, maxDbh = 0.0;
  for (const PlantRun& run : runs) {
    for (const SeriesRow& row : run.series) {
      maxAge = std::max(maxAge, row.age);
      if (std::isfinite(row.figures.height)) maxHeightM = std::max(maxHeightM, row.figures.height / 100.0);
      if (std::isfinite(row.figures.dbh)) maxDbh = std::max(maxDbh, static_cast<double>(row.figures.dbh));
    }
  }
  Scales s{};
  // Steps are whole: no tick between two of them.
  s.ageStep = std::max(niceStep(maxAge / 6.0), 1.0);
  // Rounds up to a whole step: a last age of 32 with a step of 10 gives 40.
  s.ageTop = std::ceil(maxAge / s.ageStep) * s.ageStep;
  // The floor of 0.01 keeps the axis from shrinking to nothing when there is no finite height
  // above 0; the DBH axis does the same.
  s.hStep = niceStep(std::max(maxHeightM, 0.01) / 5.0);
  s.hTop = std::ceil(std::max(maxHeightM, 0.01) / s.hStep) * s.hStep;
  s.dStep = niceStep(std::max(maxDbh, 0.01) / 5.0);
  s.dTop = std::ceil(std::max(maxDbh, 0.01) / s.dStep) * s.dStep;
  return s;
}

constexpr double kWidth = 760;
constexpr double kLeft = 80, kRight = 80, kTop = 50, kPlotH = 340;

// A panel's height: the plot, then its legend, four plants to a row.
double panelHeight(std::size_t plants) {
  // One row for the key to the line styles, then the plants rounded up to fours: 5 plants make 3
  // rows and a height of 50 + 340 + 60 + 54 + 16 = 520.
  const std::size_t legendRows = 1 + (plants + 3) / 4;
  return kTop + kPlotH + 60 + 18.0 * static_cast<double>(legendRows) + 16;
}

// The plot of plants [first, first + count) on the shared scales.
void writePanel(std::ostream& out, const std::vector<PlantRun>& runs, std::size_t first, std::size_t count,
                const Scales& sc) {
  const double width = kWidth;
  const double left = kLeft, right = kRight, top = kTop, plotH = kPlotH;
  const double plotW = width - left - right;
  const double legendTop = top + plotH + 60;
  auto xOf = [&](double age) { return left + age / sc.ageTop * plotW; };
  // SVG's y grows downward, so values are taken off the plot's bottom: 0 lands at 390, hTop at 50.
  auto yH = [&](double m) { return top + plotH - m / sc.hTop * plotH; };
  auto yD = [&](double cm) { return top + plotH - cm / sc.dTop * plotH; };
  const double plotBottom = top + plotH;
  const double plotRight = left + plotW;
  // The frame: the length axis solid on the left, the DBH axis dashed on
  // the right, as their lines are drawn.
  out << "<g stroke=\"black\" fill=\"none\">\n"
      << "<line x1=\"" << px(left) << "\" y1=\"" << px(top) << "\" x2=\"" << px(plotRight) << "\" y2=\"" << px(top)
      << "\" stroke=\"#bbbbbb\"/>\n"
      << "<line x1=\"" << px(left) << "\" y1=\"" << px(plotBottom) << "\" x2=\"" << px(plotRight) << "\" y2=\""
      << px(plotBottom) << "\"/>\n"
      << "<line x1=\"" << px(left) << "\" y1=\"" << px(top) << "\" x2=\"" << px(left) << "\" y2=\""
      << px(plotBottom) << "\" stroke-width=\"1.5\"/>\n"
      << "<line x1=\"" << px(plotRight) << "\" y1=\"" << px(top) << "\" x2=\"" << px(plotRight) << "\" y2=\""
      << px(plotBottom) << "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n"
      << "</g>\n";
  // The 1e-9 lets the top tick through when the sum of steps overshoots by a rounding error.
  for (double a = 0; a <= sc.ageTop + 1e-9; a += sc.ageStep) {
    out << "<line x1=\"" << px(xOf(a)) << "\" y1=\"" << px(plotBottom) << "\" x2=\"" << px(xOf(a)) << "\" y2=\""
        << px(plotBottom + 5) << "\" stroke=\"black\"/>\n"
        << "<text x=\"" << px(xOf(a)) << "\" y=\"" << px(plotBottom + 19) << "\" text-anchor=\"middle\">"
        << label(a) << "</text>\n";
  }
  for (double m = 0; m <= sc.hTop + 1e-9; m += sc.hStep) {
    out << "<line x1=\"" << px(left - 5) << "\" y1=\"" << px(yH(m)) << "\" x2=\"" << px(left) << "\" y2=\""
        << px(yH(m)) << "\" stroke=\"black\"/>\n"
        << "<text x=\"" << px(left - 8) << "\" y=\"" << px(yH(m) + 4) << "\" text-anchor=\"end\">" << label(m)
        << "</text>\n";
  }
  for (double d = 0; d <= sc.dTop + 1e-9; d += sc.dStep) {
    out << "<line x1=\"" << px(plotRight) << "\" y1=\"" << px(yD(d)) << "\" x2=\"" << px(plotRight + 5)
        << "\" y2=\"" << px(yD(d)) << "\" stroke=\"black\"/>\n"
        << "<text x=\"" << px(plotRight + 8) << "\" y=\"" << px(yD(d) + 4) << "\" font-style=\"italic\">"
        << label(d) << "</text>\n";
  }
  out << "<text x=\"" << px(left + plotW / 2) << "\" y=\"" << px(plotBottom + 40)
      << "\" text-anchor=\"middle\">age (steps)</text>\n"
      << "<text transform=\"translate(" << px(24) << ' ' << px(top + plotH / 2)
      << ") rotate(-90)\" text-anchor=\"middle\">stem length (m), solid</text>\n"
      << "<text transform=\"translate(" << px(width - 20) << ' ' << px(top + plotH / 2)
      << ") rotate(90)\" text-anchor=\"middle\" font-style=\"italic\">DBH (cm), dashed</text>\n";

  for (std::size_t k = first; k < first + count; ++k) {
    // k counts over all runs, and panels begin at multiples of kColours, so no palette entry is
    // used twice within a panel.
    const char* colour = kPalette[k % kColours];
    RunBuilder heights, dbhs;
    for (const SeriesRow& row : runs[k].series) {
      // A figure that is not a number leaves a gap rather than a point no
      // viewer can draw; below breast height there is no DBH, not a DBH of 0.
      const float h = row.figures.height;
      const float d = row.figures.dbh;
      heights.add(std::isfinite(h), xOf(row.age), std::isfinite(h) ? yH(h / 100.0) : 0.0);
      // A DBH of 0 counts as missing while the height is below 130 cm or not a number: h = 120, d
      // = 0 leaves a gap, h = 150, d = 0 is drawn at 0.
      const bool hasDbh = std::isfinite(d) && !(d == 0.0f && !(h >= 130.0f));
      dbhs.add(hasDbh, xOf(row.age), hasDbh ? yD(d) : 0.0);
    }
    drawRuns(out, heights.runs, colour, "");
    drawRuns(out, dbhs.runs, colour, kDbhDash);
  }

  // Legend.
  auto sample = [&](double x, double y, const char* colour, const char* dash) {
    out << "<line x1=\"" << px(x) << "\" y1=\"" << px(y - 4) << "\" x2=\"" << px(x + 26) << "\" y2=\"" << px(y - 4)
        << "\" stroke=\"" << colour << "\" stroke-width=\"2\"" << dashAttribute(dash) << "/>\n";
  };
  sample(left, legendTop, "black", "");
  out << "<text x=\"" << px(left + 32) << "\" y=\"" << px(legendTop) << "\">stem length (m, left axis)</text>\n";
  sample(left + plotW / 2, legendTop, "black", kDbhDash);
  out << "<text x=\"" << px(left + plotW / 2 + 32) << "\" y=\"" << px(legendTop)
      << "\" font-style=\"italic\">DBH (cm, right axis)</text>\n";
  for (std::size_t k = first; k < first + count; ++k) {
    const std::size_t j = k - first;
    // Slots are 150 wide, four to a row: j = 5 sits at x = 230, y = 450 + 36 = 486. panelHeight
    // must allow for the same rows.
    const double x = left + plotW / 4 * static_cast<double>(j % 4);
    const double y = legendTop + 18.0 * static_cast<double>(1 + j / 4);
    sample(x, y, kPalette[k % kColours], "");
    // The name is free text, so an ampersand or angle bracket in it must be escaped to keep the
    // SVG well-formed.
    out << "<text x=\"" << px(x + 32) << "\" y=\"" << px(y) << "\">"
        << xmlEscape(runs[k].simulation->description().name) << "</text>\n";
  }
}

}  // namespace

void writeChart(std::ostream& out, const std::vector<PlantRun>& runs) {
  const Scales sc = scalesOf(runs);
  // Rounds up, with at least one panel so that no runs still give an empty frame: 25 runs at 12
  // colours make 3 panels.
  const std::size_t panels = std::max<std::size_t>(1, (runs.size() + kColours - 1) / kColours);
  double height = 0;
  // Panels of 12, 12 and 1 plants add up to 538 + 538 + 502 = 1578.
  for (std::size_t p = 0; p < panels; ++p) height += panelHeight(std::min(kColours, runs.size() - p * kColours));
  if (runs.empty()) height = panelHeight(0);
  out << svgStart(kWidth, height, "Stem length and DBH against age")
      << "<text x=\"" << px(kWidth / 2) << "\" y=\"28\" font-size=\"15\" text-anchor=\"middle\">"
      << "Stem length and DBH against age</text>\n";
  if (panels == 1) {
    writePanel(out, runs, 0, runs.size(), sc);
  } else {
    double y = 0;
    for (std::size_t p = 0; p < panels; ++p) {
      const std::size_t first = p * kColours;
      const std::size_t count = std::min(kColours, runs.size() - first);
      out << "<g transform=\"translate(0 " << px(y) << ")\">\n";
      // The first panel's title is already written with the SVG's head.
      if (p > 0) {
        out << "<text x=\"" << px(kWidth / 2) << "\" y=\"28\" font-size=\"15\" text-anchor=\"middle\">"
            << "Stem length and DBH against age</text>\n";
      }
      out << "<text x=\"" << px(kWidth / 2) << "\" y=\"44\" text-anchor=\"middle\">plants " << first + 1 << " to "
          << first + count << " of " << runs.size() << "</text>\n";
      writePanel(out, runs, first, count, sc);
      out << "</g>\n";
      // This must be the same panelHeight as in the sum above, or panels would overlap or run off
      // the canvas.
      y += panelHeight(count);
    }
  }
  out << "</svg>\n";
}
