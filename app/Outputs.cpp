/*
 * Writes a run's results as CSV rows (writeTable, writeSeries) and as SVG pictures (writeDrawing,
 * writeChart). Each writer goes through the runs and streams to `out`, sharing no state with the
 * others. Plant names pass through csvField or xmlEscape. Both pictures first go over all runs for
 * the largest extent and only then draw, because one scale serves every plant. The side view gets
 * its lines from layOut, which places each lateral from its already placed bearer.
 */
#include "app/Outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "handlers/Records.h"
#include "host/BrancDUVE.h"
#include "host/GeomManager.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Numbers in CSV files: nine significant digits give every float back exactly.
std::string num(double v) {
  // Also catches H/D in writeSeries when DBH is zero: the quotient is infinite or not a number,
  // and its cell stays empty.
  if (!std::isfinite(v)) return "";
  // The longest result, such as -1.23456789e-308, has 16 characters.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// Coordinates in SVG files: two decimals are finer than any screen.
std::string px(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  if (s == "-0.00") s = "0.00";
  return s;
}

std::string xmlEscape(const std::string& text) {
  std::string out;
  // Works on the input one character at a time, so the ampersands of the inserted entities are not
  // escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    // A quote inside a quoted field is written twice, which is how CSV tells it from the closing
    // one.
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// 1, 2 or 5 times a power of ten, the smallest not below `raw`.
double niceStep(double raw) {
  // Written as a negated comparison so that not-a-number ends here too; callers divide by the
  // result, which must not be zero.
  if (!(raw > 0.0)) return 1.0;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  // Scales raw to its own decade: 0.03 has the power 0.01, and 5 times that, 0.05, is the first
  // candidate to reach it.
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw * (1.0 - 1e-9)) return m * power;
  }
  return 10.0 * power;
}

struct Point {
  double x = 0.0;
  double y = 0.0;
};

// One element of an axis as a straight line; `leaf` decides in which pass writeDrawing draws it.
struct Segment {
  Point from;
  Point to;
  double width;  // cm
  bool leaf;
};

// A segment whose length or width is not a number cannot be drawn; it is
// left out, and out of the drawing's extent.
bool drawable(const Segment& s) {
  return std::isfinite(s.from.x) && std::isfinite(s.from.y) && std::isfinite(s.to.x) && std::isfinite(s.to.y) &&
         std::isfinite(s.width);
}

// Lays a plant out in the plane, in cm, y up: the stem stands upright at the
// origin, every lateral leaves the top of its bearing internode at its class's
// angle, alternately to either side.
std::vector<Segment> layOut(GrowthSimulation& sim) {
  std::vector<Segment> segments;
  // `nodes` has one entry more than the axis has elements: element i runs from node i to node i +
  // 1.
  struct Placed {
    std::vector<Point> nodes;  // internode ends, base first
    double angle;
  };
  // Laterals look their bearer up here, so the walk has to bring a bearer before the axes it
  // bears.
  std::unordered_map<const BrancDUVE*, Placed> placed;
  GeomManager& geom = sim.assembly().geomManager();
  for (BrancDUVE* axis : sim.assembly().topoManager().axesInWalkOrder()) {
    const GrowthSimulation::AxisInfo* info = sim.infoOf(axis);
    const GeomBranc* record = geom.findGeomBranc(axis);
    if (!info || !record) continue;
    Placed p;
    p.angle = kPi / 2.0;
    Point base;
    BrancDUVE* bearer = axis->getBearer();
    // An axis that is its own bearer is the stem; it keeps the upright angle and the base at the
    // origin.
    if (bearer != axis) {
      const auto it = placed.find(bearer);
      // Without a placed bearer there is no point to start from; the axis is left out, and so are
      // the axes it bears.
      if (it == placed.end()) continue;
      const std::vector<Point>& nodes = it->second.nodes;
      // The top of internode i is node i + 1, held to the last node. A bearer of three elements
      // has nodes 0 to 3: index 1 gives node 2, index 5 gives node 3. `nodes` holds at least the
      // base, so size() - 1 does not wrap.
      const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(axis->hierarc->bearerIndex) + 1,
                                                   nodes.size() - 1);
      base = nodes[at];
      // Relative to the bearer's own direction: from an upright bearer at 90 degrees, a class
      // angle of 30 gives 60 degrees, leaning right, for side 1 and 120, leaning left, for side
      // -1.
      p.angle = it->second.angle - info->side * info->cls->angle * kPi / 180.0;
    }
    p.nodes.push_back(base);
    const bool leaf = info->cls->isLeaf();
    for (const GeomElem& e : record->elements) {
      // Copied, not referenced, since the push_back below may move the nodes. A length that is not
      // a number carries on into all later nodes of the axis, and drawable() then leaves those
      // segments out.
      const Point from = p.nodes.back();
      const Point to{from.x + e.length * std::cos(p.angle), from.y + e.length * std::sin(p.angle)};
      p.nodes.push_back(to);
      segments.push_back({from, to, e.diameter, leaf});
    }
    // Stored even when the axis has no elements: its laterals can still start from its base.
    placed.emplace(axis, std::move(p));
  }
  return segments;
}

const char* const kPalette[] = {"#1f5fa8", "#c0392b", "#2e8b57", "#8e44ad", "#d68910", "#17a589"};

}  // namespace

// Keeps what follows the last slash: "a/b/c" gives "c", and a name without a slash stays whole.
std::string shortName(const std::string& plantName) {
  const auto slash = plantName.rfind('/');
  return slash == std::string::npos ? plantName : plantName.substr(slash + 1);
}

// One row per element, axes in walk order. The index column counts from 0 along the axis, so index
// 0 is the internode that writeMtg calls I1.
void writeTable(std::ostream& out, const std::vector<PlantRun>& runs) {
  out << "plant,axis,class,order,index,length_cm,diameter_cm,volume_cm3,rings,youngest_ring_surface_cm2\n";
  for (const PlantRun& run : runs) {
    GrowthSimulation& sim = *run.simulation;
    const std::string plant = csvField(sim.description().plantName);
    GeomManager& geom = sim.assembly().geomManager();
    for (BrancDUVE* axis : sim.assembly().topoManager().axesInWalkOrder()) {
      const GrowthSimulation::AxisInfo* info = sim.infoOf(axis);
      const GeomBranc* record = geom.findGeomBranc(axis);
      // An axis without info or a geometry record has nothing to fill a row with.
      if (!info || !record) continue;
      for (std::size_t i = 0; i < record->elements.size(); ++i) {
        const GeomElem& e = record->elements[i];
        // Each record is looked up by itself and may be missing; its cell is then empty while the
        // rest of the row is written.
        const float* volume = findRecord(e.element, records::kVolume);
        const auto* rings = findRecord(e.element, records::kRingNumber);
        // The youngest ring is the last entry. The test for an empty list further down is needed
        // because back() on one is undefined.
        const auto* surfaces = findRecord(e.element, records::kRingSurface);
        out << plant << ',' << info->id << ',' << csvField(axis->getClassType()) << ',' << info->order << ',' << i
            << ',' << num(e.length) << ',' << num(e.diameter) << ',' << (volume ? num(*volume) : "") << ','
            << (rings ? std::to_string(*rings) : "") << ','
            << (surfaces && !surfaces->empty() ? num(surfaces->back()) : "") << '\n';
      }
    }
  }
}

void writeSeries(std::ostream& out, const std::vector<PlantRun>& runs) {
  out << "plant,age,stem_length_cm,dbh_cm,h_over_d,wood_volume_m3,added_wood_volume_cm3\n";
  for (const PlantRun& run : runs) {
    const std::string plant = csvField(run.simulation->description().plantName);
    for (const SeriesRow& row : run.series) {
      const StemFigures& f = row.figures;
      // As in the report: H/D in float, the volume in cubic metres.
      const float hd = f.height / f.dbh;
      // 1,000,000 cubic centimetres make a cubic metre: 250000 becomes 0.25. The added volume
      // stays in cubic centimetres, as its column name says.
      const float m3 = f.woodVolume / 1000000.0f;
      out << plant << ',' << num(row.age) << ',' << num(f.height) << ',' << num(f.dbh) << ',' << num(hd) << ','
          << num(m3) << ',' << num(f.addedWoodVolume) << '\n';
    }
  }
}

// Lays out every plant first, then derives the scale, offsets and page size, and only then writes:
// the svg element at the top already needs the width and height.
void writeDrawing(std::ostream& out, const std::vector<PlantRun>& runs) {
  struct Laid {
    std::vector<Segment> segments;
    // Starting from zero keeps the stem's base inside the extent, so minX is at most 0 and maxX at
    // least 0.
    double minX = 0, maxX = 0, maxY = 0;
    std::string name;
  };
  std::vector<Laid> plants;
  double tallest = 0.0;
  for (const PlantRun& run : runs) {
    Laid l;
    l.segments = layOut(*run.simulation);
    l.name = shortName(run.simulation->description().plantName);
    for (const Segment& s : l.segments) {
      // Must be the same test as in the drawing loop: a coordinate that is infinite would spoil
      // the scale for all plants.
      if (!drawable(s)) continue;
      for (const Point& p : {s.from, s.to}) {
        l.minX = std::min(l.minX, p.x);
        l.maxX = std::max(l.maxX, p.x);
        l.maxY = std::max(l.maxY, p.y);
      }
    }
    tallest = std::max(tallest, l.maxY);
    plants.push_back(std::move(l));
  }
  // With no plant, or none that rises above the ground, the divisions below would be by zero.
  if (!(tallest > 0.0)) tallest = 1.0;
  // The same scale for every plant, so that a stand compares at a glance.
  const double scale = 600.0 / tallest;  // px per cm
  const double margin = 40.0;
  const double gap = 40.0;
  double x = margin;
  std::vector<double> offsets;
  for (const Laid& l : plants) {
    // An offset is where the stem's base stands, set so that the plant's leftmost point falls on
    // x. With x 40, minX -50, maxX 100 and scale 0.4 the base is at 60 and the next plant starts
    // at 140.
    offsets.push_back(x - l.minX * scale);
    x += (l.maxX - l.minX) * scale + gap;
  }
  // A scale bar of a round length near a fifth of the tallest plant; the
  // drawing is wide enough for it and its label.
  const double barCm = niceStep(tallest / 5.0);
  const double barPx = barCm * scale;
  // Takes back the gap added after the last plant and puts the right margin in its place. The
  // other two values keep a narrow plant's page wide enough.
  const double width = std::max({x - gap + margin, margin + barPx + 60.0, 260.0});
  // SVG counts y downwards, so the ground lies below the tallest plant's top, which lands on the
  // margin. The 80 px under it hold the names and the scale bar.
  const double groundY = margin + tallest * scale;
  const double height = groundY + 80.0;

  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << px(width) << "\" height=\"" << px(height)
      << "\" viewBox=\"0 0 " << px(width) << ' ' << px(height) << "\">\n"
      << "<title>Side view</title>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<line x1=\"0\" y1=\"" << px(groundY) << "\" x2=\"" << px(width) << "\" y2=\"" << px(groundY)
      << "\" stroke=\"#8a7f6a\" stroke-width=\"1\"/>\n";
  for (std::size_t k = 0; k < plants.size(); ++k) {
    const Laid& l = plants[k];
    out << "<g>\n";
    // Wood first, leaves over it.
    for (int pass = 0; pass < 2; ++pass) {
      // Later shapes cover earlier ones in SVG, so the order of the passes decides what is seen on
      // top.
      const bool leaves = pass == 1;
      out << "<g stroke=\"" << (leaves ? "#3c9a3c" : "#6b4423") << "\" stroke-linecap=\"round\""
          << (leaves ? " stroke-opacity=\"0.85\"" : "") << ">\n";
      for (const Segment& s : l.segments) {
        if (s.leaf != leaves || !drawable(s)) continue;
        // Subtracting from groundY turns the layout's upward y into the page's downward one. A
        // twig of 0.1 cm at 0.4 px per cm would be 0.04 px wide and is drawn at 0.3 px instead.
        out << "<line x1=\"" << px(offsets[k] + s.from.x * scale) << "\" y1=\"" << px(groundY - s.from.y * scale)
            << "\" x2=\"" << px(offsets[k] + s.to.x * scale) << "\" y2=\"" << px(groundY - s.to.y * scale)
            << "\" stroke-width=\"" << px(std::max(s.width * scale, 0.3)) << "\"/>\n";
      }
      out << "</g>\n";
    }
    // Centred under the stem's base, not under the middle of the crown.
    out << "<text x=\"" << px(offsets[k]) << "\" y=\"" << px(groundY + 20) << "\" font-family=\"sans-serif\""
        << " font-size=\"13\" text-anchor=\"middle\">" << xmlEscape(l.name) << "</text>\n</g>\n";
  }
  const double barY = groundY + 50.0;
  char label[64];
  // The bar's length is in cm; from 100 on it reads in metres, so 500 gives "5 m".
  if (barCm >= 100.0) std::snprintf(label, sizeof label, "%g m", barCm / 100.0);
  else std::snprintf(label, sizeof label, "%g cm", barCm);
  out << "<g stroke=\"black\" stroke-width=\"2\">\n"
      << "<line x1=\"" << px(margin) << "\" y1=\"" << px(barY) << "\" x2=\"" << px(margin + barPx) << "\" y2=\""
      << px(barY) << "\"/>\n"
      << "<line x1=\"" << px(margin) << "\" y1=\"" << px(barY - 5) << "\" x2=\"" << px(margin) << "\" y2=\""
      << px(barY + 5) << "\"/>\n"
      << "<line x1=\"" << px(margin + barPx) << "\" y1=\"" << px(barY - 5) << "\" x2=\"" << px(margin + barPx)
      << "\" y2=\"" << px(barY + 5) << "\"/>\n</g>\n"
      << "<text x=\"" << px(margin + barPx + 8) << "\" y=\"" << px(barY + 4)
      << "\" font-family=\"sans-serif\" font-size=\"12\">" << label << "</text>\n"
      << "</svg>\n";
}

// Draws two curves per plant over a common age axis: stem length against the left scale, DBH
// against the right one. The page size is fixed, so the data only set the range of the three axes.
void writeChart(std::ostream& out, const std::vector<PlantRun>& runs) {
  const double width = 760, height = 460;
  const double left = 80, right = 80, top = 50, bottom = 70;
  const double plotW = width - left - right, plotH = height - top - bottom;
  // Age starts from 1 so that an empty series still gives an axis of some length to divide by.
  double maxAge = 1.0, maxHeightM = 0.0, maxDbh = 0.0;
  for (const PlantRun& run : runs) {
    for (const SeriesRow& row : run.series) {
      maxAge = std::max(maxAge, row.age);
      // An infinite figure would leave the axis without a usable top; such values are kept out
      // here and again when the points are written.
      if (std::isfinite(row.figures.height)) maxHeightM = std::max(maxHeightM, row.figures.height / 100.0);
      if (std::isfinite(row.figures.dbh)) maxDbh = std::max(maxDbh, static_cast<double>(row.figures.dbh));
    }
  }
  // Aims at about six intervals and rounds the end up to a whole one: a highest age of 37 gives
  // steps of 10 and an axis to 40.
  const double ageStep = niceStep(maxAge / 6.0);
  const double ageTop = std::ceil(maxAge / ageStep) * ageStep;
  // The floor of 0.01 keeps the axis from having no length when every height is zero. For 12.3 m
  // the step is 5 and the top 15.
  const double hStep = niceStep(std::max(maxHeightM, 0.01) / 5.0);
  const double hTop = std::ceil(std::max(maxHeightM, 0.01) / hStep) * hStep;
  const double dStep = niceStep(std::max(maxDbh, 0.01) / 5.0);
  const double dTop = std::ceil(std::max(maxDbh, 0.01) / dStep) * dStep;
  // The plot is 600 by 340 px: age 20 on an axis to 40 is at x 380, and a height runs from y 390
  // at zero up to y 50 at hTop.
  auto xOf = [&](double age) { return left + age / ageTop * plotW; };
  auto yH = [&](double m) { return top + plotH - m / hTop * plotH; };
  auto yD = [&](double cm) { return top + plotH - cm / dTop * plotH; };
  auto label = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", std::round(v * 1e6) / 1e6);
    return std::string(buf);
  };

  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << px(width) << "\" height=\"" << px(height)
      << "\" viewBox=\"0 0 " << px(width) << ' ' << px(height) << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<title>Stem length and DBH against age</title>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << px(width / 2) << "\" y=\"28\" font-size=\"15\" text-anchor=\"middle\">"
      << "Stem length and DBH against age</text>\n"
      << "<rect x=\"" << px(left) << "\" y=\"" << px(top) << "\" width=\"" << px(plotW) << "\" height=\""
      << px(plotH) << "\" fill=\"none\" stroke=\"black\"/>\n";
  // The small allowance keeps the last tick, which adding up steps like 0.1 may put slightly above
  // ageTop. The two loops below do the same.
  for (double a = 0; a <= ageTop + 1e-9; a += ageStep) {
    out << "<line x1=\"" << px(xOf(a)) << "\" y1=\"" << px(top + plotH) << "\" x2=\"" << px(xOf(a)) << "\" y2=\""
        << px(top + plotH + 5) << "\" stroke=\"black\"/>\n"
        << "<text x=\"" << px(xOf(a)) << "\" y=\"" << px(top + plotH + 19) << "\" text-anchor=\"middle\">"
        << label(a) << "</text>\n";
  }
  for (double m = 0; m <= hTop + 1e-9; m += hStep) {
    out << "<line x1=\"" << px(left - 5) << "\" y1=\"" << px(yH(m)) << "\" x2=\"" << px(left) << "\" y2=\""
        << px(yH(m)) << "\" stroke=\"black\"/>\n"
        << "<text x=\"" << px(left - 8) << "\" y=\"" << px(yH(m) + 4) << "\" text-anchor=\"end\">" << label(m)
        << "</text>\n";
  }
  // The DBH ticks stand on the right edge and have their own step, so they need not line up with
  // those on the left.
  for (double d = 0; d <= dTop + 1e-9; d += dStep) {
    out << "<line x1=\"" << px(left + plotW) << "\" y1=\"" << px(yD(d)) << "\" x2=\"" << px(left + plotW + 5)
        << "\" y2=\"" << px(yD(d)) << "\" stroke=\"black\"/>\n"
        << "<text x=\"" << px(left + plotW + 8) << "\" y=\"" << px(yD(d) + 4) << "\">" << label(d) << "</text>\n";
  }
  out << "<text x=\"" << px(left + plotW / 2) << "\" y=\"" << px(height - 20)
      << "\" text-anchor=\"middle\">age (steps)</text>\n"
      << "<text transform=\"translate(" << px(24) << ' ' << px(top + plotH / 2)
      << ") rotate(-90)\" text-anchor=\"middle\">stem length (m), solid</text>\n"
      << "<text transform=\"translate(" << px(width - 20) << ' ' << px(top + plotH / 2)
      << ") rotate(90)\" text-anchor=\"middle\">DBH (cm), dashed</text>\n";

  for (std::size_t k = 0; k < runs.size(); ++k) {
    // Six colours, used in turn: the seventh plant has the first one's colour again.
    const char* colour = kPalette[k % (sizeof kPalette / sizeof kPalette[0])];
    std::string heightPoints, dbhPoints;
    for (const SeriesRow& row : runs[k].series) {
      // A figure that is not a number (from parameters that are not) leaves a
      // gap rather than a point no viewer can draw.
      if (std::isfinite(row.figures.height)) {
        heightPoints += px(xOf(row.age)) + "," + px(yH(row.figures.height / 100.0)) + " ";
      }
      if (std::isfinite(row.figures.dbh)) {
        dbhPoints += px(xOf(row.age)) + "," + px(yD(row.figures.dbh)) + " ";
      }
    }
    // Each point was added with a space after it; the last one goes. An empty list is tested
    // first, as pop_back on an empty string is undefined.
    if (!heightPoints.empty()) heightPoints.pop_back();
    if (!dbhPoints.empty()) dbhPoints.pop_back();
    // Both curves of a plant share its colour; solid and dashed tell length from DBH, as the axis
    // titles say.
    out << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\" points=\"" << heightPoints
        << "\"/>\n"
        << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\" stroke-dasharray=\"6 4\" points=\""
        << dbhPoints << "\"/>\n";
    // Legend lines are 16 px apart inside the plot's top left corner: the first plant's is at y
    // 66, the third's at 98.
    const double ly = top + 16 + 16.0 * static_cast<double>(k);
    out << "<line x1=\"" << px(left + 10) << "\" y1=\"" << px(ly - 4) << "\" x2=\"" << px(left + 34) << "\" y2=\""
        << px(ly - 4) << "\" stroke=\"" << colour << "\" stroke-width=\"2\"/>\n"
        << "<text x=\"" << px(left + 40) << "\" y=\"" << px(ly) << "\">"
        << xmlEscape(shortName(runs[k].simulation->description().plantName)) << "</text>\n";
  }
  out << "</svg>\n";
}
