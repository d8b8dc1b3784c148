/*
 * Draws the light maps of a stand as one SVG page: for each scene a vertical section on the left
 * and the floor from above on the right, then a single colour key at the foot. A first pass over
 * the maps fixes one scale and the page height, which the opening tag needs before a scene can be
 * drawn; a second pass writes the scenes down the page. Cells of both panels go through the same
 * row routine, which takes its colours from the table the key shows.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/outputs/LightScale.h"
#include "app/outputs/OutputText.h"
#include "app/outputs/Outputs.h"

using outtext::px;
using outtext::xmlEscape;

namespace {

constexpr double kMargin = 40.0;
// Taken out of kPanelWidth, not added to it: the two panels share 1100 - 60 = 1040 px.
constexpr double kGap = 60.0;
constexpr double kPanelWidth = 1100.0;  // px for a scene's two panels side by side
constexpr double kMaxPanelHeight = 520.0;

std::string number(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// A row of cells as rectangles, each run of one colour class as one.
void row(std::ostream& out, const std::vector<float>& values, std::size_t from, int n, double x, double y, double w,
         double h) {
  int i = 0;
  while (i < n) {
    const int c = lightscale::classOf(values[from + static_cast<std::size_t>(i)]);
    int j = i + 1;
    while (j < n && lightscale::classOf(values[from + static_cast<std::size_t>(j)]) == c) ++j;
    if (c >= 0) {
      out << "<rect x=\"" << px(x + i * w) << "\" y=\"" << px(y) << "\" width=\"" << px((j - i) * w)
          << "\" height=\"" << px(h) << "\" fill=\"" << lightscale::kColours[c] << "\"/>\n";
    }
    i = j;
  }
}

void key(std::ostream& out, double x, double y) {
  out << "<text x=\"" << px(x) << "\" y=\"" << px(y - 8) << "\">relative irradiance (1: the open overcast sky)</text>\n";
  const double w = 36.0;
  for (std::size_t c = 0; c < lightscale::kClasses; ++c) {
    out << "<rect x=\"" << px(x + static_cast<double>(c) * w) << "\" y=\"" << px(y) << "\" width=\"" << px(w)
        << "\" height=\"14\" fill=\"" << lightscale::kColours[c] << "\" stroke=\"#555\" stroke-width=\"0.5\"/>\n";
  }
  // Labels stand under the edges between boxes, at every second one; the bound is inclusive
  // because the right edge of the last box can carry a label too.
  for (std::size_t c = 0; c <= lightscale::kClasses; c += 2) {
    out << "<text x=\"" << px(x + static_cast<double>(c) * w) << "\" y=\"" << px(y + 28)
        << "\" text-anchor=\"middle\">" << number(static_cast<double>(c) / lightscale::kClasses, 1) << "</text>\n";
  }
}

}  // namespace

// Throws before anything is written to `out` if there is no light to draw. The first run's stand
// supplies the maps for all runs, and the plant indices in a map are used both for `runs` and for
// the light's members, so the two must keep the same order.
void writeLightMap(std::ostream& out, const std::vector<PlantRun>& runs) {
  const StandLight* light = runs.empty() || !runs.front().stand ? nullptr : runs.front().stand->light;
  if (!light || light->maps().empty()) throw std::runtime_error("the run computed no light to map");
  const std::vector<StandLight::Map>& maps = light->maps();

  // One scale for every scene: the widest scene's section and floor fill
  // the width, the tallest section at most its height.
  double widest = 0.0, tallest = 0.0;
  for (const StandLight::Map& m : maps) {
    widest = std::max(widest, m.frame.nx * m.frame.dx * 2);
    tallest = std::max({tallest, m.frame.nz * m.frame.dz, m.frame.ny * m.frame.dy});
  }
  // The tighter of the two limits wins. A single scene 400 cm wide and 200 cm tall gives min(1040
  // / 800, 520 / 200) = 1.3, so each panel is 520 px wide and 260 px high.
  const double scale = std::min((kPanelWidth - kGap) / widest, kMaxPanelHeight / tallest);  // px per cm
  const double top = 70.0;
  std::vector<double> heights;
  double height = top;
  for (const StandLight::Map& m : maps) {
    // The 90 px hold the names above the panels (24) and the captions and scale bar below them
    // (down to 40), with the rest as space before the next scene. Changing those offsets means
    // changing this sum.
    heights.push_back(std::max(m.frame.nz * m.frame.dz, m.frame.ny * m.frame.dy) * scale + 90.0);
    height += heights.back();
  }
  height += 70.0;
  const double width = kPanelWidth + 2 * kMargin;
  // The age in the last entry of the series, rounded; at 0 the title leaves the step out.
  const long step = runs.front().simulation ? static_cast<long>(std::lround(runs.front().series.empty()
                                                                                  ? 0.0
                                                                                  : runs.front().series.back().age))
                                            : 0;
  out << outtext::svgStart(width, height, "Relative irradiance in the stand")
      << "<text x=\"" << px(width / 2) << "\" y=\"28\" font-size=\"15\" text-anchor=\"middle\">"
      << "Relative irradiance under a standard overcast sky"
      << (step > 0 ? " after step " + std::to_string(step) : std::string()) << "</text>\n"
      << "<text x=\"" << px(width / 2) << "\" y=\"48\" text-anchor=\"middle\">"
      << xmlEscape(light->plot().periodic()
                       ? "a periodic plot of " + number(light->plot().width / 100, 2) + " x " +
                             number(light->plot().depth / 100, 2) + " m, one tile of an endless stand"
                       : std::string("an open field"))
      << ", cells of " << number(light->cell(), 0) << " cm</text>\n";

  double y = top;
  for (std::size_t s = 0; s < maps.size(); ++s) {
    const StandLight::Map& m = maps[s];
    const CanopyGrid::Frame& f = m.frame;
    const double cw = f.dx * scale, ch = f.dy * scale, lh = f.dz * scale;
    const double sectionH = f.nz * lh, floorH = f.ny * ch;
    // Both panels stand on the same bottom line, py + panelH; the lower one starts further down.
    const double panelH = std::max(sectionH, floorH);
    const double x0 = kMargin, x1 = kMargin + f.nx * cw + kGap;
    std::string names;
    for (std::size_t p : m.plants) {
      // Tested before a name is added, so names are never cut, and the list can run somewhat past
      // 80 characters.
      if (names.size() > 80) {
        names += ", ...";
        break;
      }
      names += (names.empty() ? "" : ", ") + runs[p].simulation->description().name;
    }
    out << "<g>\n<text x=\"" << px(x0) << "\" y=\"" << px(y + 14) << "\">" << xmlEscape(names) << "</text>\n";
    const double py = y + 24;
    // The section, from the top layer down.
    out << "<text x=\"" << px(x0) << "\" y=\"" << px(py + panelH + 18) << "\">vertical section at y = "
        << number(m.sectionY, 0) << " cm, x from " << number(f.x0, 0) << " to " << number(f.x0 + f.nx * f.dx, 0)
        << " cm</text>\n";
    // Without this, smoothed edges could leave faint seams between touching rectangles.
    out << "<g shape-rendering=\"crispEdges\">\n";
    // Layer 0 lies on the ground line; the + 1 is there because a rectangle is placed by its top
    // edge.
    for (int k = f.nz - 1; k >= 0; --k) {
      row(out, m.section, static_cast<std::size_t>(k) * static_cast<std::size_t>(f.nx), f.nx, x0,
          py + panelH - (k + 1) * lh, cw, lh);
    }
    out << "</g>\n";
    out << "<rect x=\"" << px(x0) << "\" y=\"" << px(py + panelH - sectionH) << "\" width=\"" << px(f.nx * cw)
        << "\" height=\"" << px(sectionH) << "\" fill=\"none\" stroke=\"#333\"/>\n";
    out << "<line x1=\"" << px(x0) << "\" y1=\"" << px(py + panelH) << "\" x2=\"" << px(x0 + f.nx * cw) << "\" y2=\""
        << px(py + panelH) << "\" stroke=\"#5d4037\" stroke-width=\"2\"/>\n";
    // The floor, seen from above: y up the page.
    double floorSum = 0.0;
    for (float v : m.floor) floorSum += v;
    out << "<text x=\"" << px(x1) << "\" y=\"" << px(py + panelH + 18) << "\">the floor from above (mean "
        << number(floorSum / static_cast<double>(m.floor.size()), 3) << "); the section's row dashed, stems as dots</text>\n";
    out << "<g shape-rendering=\"crispEdges\">\n";
    for (int j = 0; j < f.ny; ++j) {
      row(out, m.floor, static_cast<std::size_t>(j) * static_cast<std::size_t>(f.nx), f.nx, x1,
          py + panelH - (j + 1) * ch, cw, ch);
    }
    out << "</g>\n";
    out << "<rect x=\"" << px(x1) << "\" y=\"" << px(py + panelH - floorH) << "\" width=\"" << px(f.nx * cw)
        << "\" height=\"" << px(floorH) << "\" fill=\"none\" stroke=\"#333\"/>\n";
    const double sy = py + panelH - (m.sectionY - f.y0) / f.dy * ch;
    out << "<line x1=\"" << px(x1) << "\" y1=\"" << px(sy) << "\" x2=\"" << px(x1 + f.nx * cw) << "\" y2=\"" << px(sy)
        << "\" stroke=\"white\" stroke-width=\"1\" stroke-dasharray=\"4 3\"/>\n";
    for (std::size_t p : m.plants) {
      const StandLight::Member& member = light->members()[p];
      double mx = member.x - f.x0, my = member.y - f.y0;
      if (f.periodic) {
        // Folds a stem into the tile drawn. The inner fmod keeps the sign, hence the added width
        // and the second fmod: in a tile of 400 cm, -50 becomes 350 and 450 becomes 50.
        mx = std::fmod(std::fmod(mx, f.nx * f.dx) + f.nx * f.dx, f.nx * f.dx);
        my = std::fmod(std::fmod(my, f.ny * f.dy) + f.ny * f.dy, f.ny * f.dy);
      }
      out << "<circle cx=\"" << px(x1 + mx / f.dx * cw) << "\" cy=\"" << px(py + panelH - my / f.dy * ch)
          << "\" r=\"2.5\" fill=\"white\" stroke=\"black\" stroke-width=\"0.8\"/>\n";
    }
    // About a quarter of the scene's width, rounded by niceStep. The label is in metres: 50 cm
    // reads 0.50 m, 200 cm reads 2 m.
    const double bar = outtext::niceStep(f.nx * f.dx / 4);
    out << outtext::scaleBar(x0, py + panelH + 40, bar * scale, number(bar / 100, bar < 100 ? 2 : 0) + " m");
    out << "</g>\n";
    y += heights[s];
  }
  key(out, kMargin, height - 50);
  out << "</svg>\n";
}
