#include "app/Outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/BrancDUVE.h"
#include "host/GeomManager.h"
#include "hostsim/sim/PlantGeometry.h"

#include "app/OutputText.h"

using namespace outtext;

namespace {

struct Point {
  double x = 0.0;
  double y = 0.0;
};

// An axis laid out in the plane: its internode ends, base first, and each
// internode's answered diameter.
struct AxisShape {
  std::vector<Point> nodes;
  std::vector<double> widths;  // cm, one per internode
  bool leaf = false;
  std::size_t bearer = 0;      // index of the bearer's shape; itself for the stem
};

bool finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The plant seen from the side: its 3D geometry projected on the x-z plane
// (y, depth, dropped), in cm, z up, so that the picture and the 3D files
// agree.
std::vector<AxisShape> layOut(const PlantRun& run) {
  GrowthSimulation& sim = *run.simulation;
  PlantGeometry placedNow;
  const PlantGeometry& geometry = geometryOf(run, placedNow);
  std::vector<AxisShape> shapes;
  std::unordered_map<const BrancDUVE*, std::size_t> placed;
  GeomManager& geom = sim.assembly().geomManager();
  for (BrancDUVE* axis : sim.assembly().topoManager().axesInWalkOrder()) {
    const GrowthSimulation::AxisInfo* info = sim.infoOf(axis);
    const GeomBranc* record = geom.findGeomBranc(axis);
    if (!info || !record) continue;
    const std::vector<PlantGeometry::Segment> segments = geometry.segments(sim, axis);
    if (segments.empty()) continue;
    AxisShape shape;
    shape.bearer = shapes.size();
    BrancDUVE* bearer = axis->getBearer();
    if (bearer != axis) {
      const auto it = placed.find(bearer);
      if (it == placed.end()) continue;
      shape.bearer = it->second;
    }
    shape.leaf = info->cls->isLeaf();
    shape.nodes.push_back({segments.front().start.x, segments.front().start.z});
    for (std::size_t i = 0; i < segments.size(); ++i) {
      shape.nodes.push_back({segments[i].end.x, segments[i].end.z});
      shape.widths.push_back(i < record->elements.size() ? record->elements[i].diameter : 0.0);
    }
    placed.emplace(axis, shapes.size());
    shapes.push_back(std::move(shape));
  }
  return shapes;
}

// Drops the points of a line (in px) that lie within a third of a pixel of
// the line from the last point kept to the next one: an axis is straight, so
// its outline keeps its ends and the places where its width changes
// visibly, and a drawing of millions of internodes stays a few megabytes.
std::vector<Point> simplified(const std::vector<Point>& line) {
  if (line.size() < 3) return line;
  std::vector<Point> kept{line.front()};
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    const Point& a = kept.back();
    const Point& p = line[i];
    const Point& b = line[i + 1];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = std::hypot(dx, dy);
    // The distance to the segment, not to its line: the tip of a slender
    // axis lies on the line through its two sides and must stay all the same.
    const double t = len > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / (len * len) : 0.0;
    const double off = len > 0.0 && t >= 0.0 && t <= 1.0
                           ? std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / len
                           : std::min(std::hypot(p.x - a.x, p.y - a.y), std::hypot(p.x - b.x, p.y - b.y));
    if (off >= 1.0 / 3.0) kept.push_back(p);
  }
  kept.push_back(line.back());
  return kept;
}

// SVG path data at a tenth of a pixel.
class PathData {
 public:
  void moveTo(const Point& p) { add('M', p); }
  void lineTo(const Point& p) { add('L', p); }
  void close() { text_ += 'Z'; }
  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  void add(char command, const Point& p) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%c%.1f %.1f", command, p.x, p.y);
    text_ += buf;
  }
  std::string text_;
};

std::string metres(double cm) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3g", cm / 100.0);
  return buf;
}

// Leaves where they crowd: one per cell of this many pixels.
constexpr double kLeafCell = 2.0;

}  // namespace

void writeDrawing(std::ostream& out, const std::vector<PlantRun>& runs) {
  struct Laid {
    std::vector<AxisShape> shapes;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    std::string name;
    std::string figures;
  };
  std::vector<Laid> plants;
  double tallest = 0.0;
  double deepest = 0.0;  // how far laterals reach below the ground, cm
  std::vector<double> leafWidths;
  for (const PlantRun& run : runs) {
    Laid l;
    l.shapes = layOut(run);
    l.name = run.simulation->description().name;
    if (!run.series.empty()) {
      const SeriesRow& last = run.series.back();
      std::string dbh = std::isfinite(last.figures.dbh) && last.figures.height >= 130.0f
                            ? num(std::round(last.figures.dbh * 100.0) / 100.0) + " cm"
                            : "none";
      l.figures = "age " + num(last.age) + ", height " +
                  (std::isfinite(last.figures.height) ? metres(last.figures.height) + " m" : "none") + ", DBH " + dbh;
    }
    for (const AxisShape& s : l.shapes) {
      for (std::size_t i = 0; i < s.nodes.size(); ++i) {
        const Point& p = s.nodes[i];
        if (!finite(p) || (i > 0 && !std::isfinite(s.widths[i - 1]))) continue;
        l.minX = std::min(l.minX, p.x);
        l.maxX = std::max(l.maxX, p.x);
        l.minY = std::min(l.minY, p.y);
        l.maxY = std::max(l.maxY, p.y);
      }
      if (s.leaf) {
        for (double w : s.widths) {
          if (std::isfinite(w)) leafWidths.push_back(w);
        }
      }
    }
    tallest = std::max(tallest, l.maxY);
    deepest = std::max(deepest, -l.minY);
    plants.push_back(std::move(l));
  }
  if (!(tallest > 0.0)) tallest = 1.0;
  // Leaves at one width, the median of the answered ones: one path per
  // bearing axis holds all its leaves.
  double leafWidth = 0.0;
  if (!leafWidths.empty()) {
    std::nth_element(leafWidths.begin(), leafWidths.begin() + leafWidths.size() / 2, leafWidths.end());
    leafWidth = leafWidths[leafWidths.size() / 2];
  }
  // The same scale for every plant, so that a stand compares at a glance.
  const double scale = 600.0 / tallest;  // px per cm
  const double margin = 40.0;
  const double gap = 60.0;
  double x = margin;
  // Each plant centred in a slot at least wide enough for its labels, which
  // are centred in it too.
  std::vector<double> offsets;
  std::vector<double> centres;
  for (const Laid& l : plants) {
    const double extent = (l.maxX - l.minX) * scale;
    const double slot = std::max(extent, 160.0);
    offsets.push_back(x + (slot - extent) / 2.0 - l.minX * scale);
    centres.push_back(x + slot / 2.0);
    x += slot + gap;
  }
  // A scale bar of a round length near a fifth of the tallest plant; the
  // drawing is wide enough for it and its label.
  const double barCm = niceStep(tallest / 5.0);
  const double barPx = barCm * scale;
  const double width = std::max({x - gap + margin, margin + barPx + 60.0, 480.0});
  const double groundY = margin + tallest * scale;
  // What hangs below the ground line is drawn too; the labels go under it.
  const double below = std::min(deepest * scale, 600.0);
  const double height = groundY + below + 120.0;
  const double breastY = groundY - 130.0 * scale;

  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << px(width) << "\" height=\"" << px(height)
      << "\" viewBox=\"0 0 " << px(width) << ' ' << px(height) << "\" font-family=\"sans-serif\">\n"
      << "<title>Side view</title>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<line x1=\"0\" y1=\"" << px(groundY) << "\" x2=\"" << px(width) << "\" y2=\"" << px(groundY)
      << "\" stroke=\"#8a7f6a\" stroke-width=\"1\"/>\n";
  // Breast height, where the DBH is taken, when the drawing reaches it.
  if (breastY > margin) {
    out << "<line x1=\"0\" y1=\"" << px(breastY) << "\" x2=\"" << px(width) << "\" y2=\"" << px(breastY)
        << "\" stroke=\"#999999\" stroke-width=\"0.8\" stroke-dasharray=\"4 4\"/>\n"
        << "<text x=\"4\" y=\"" << px(breastY - 4) << "\" font-size=\"11\" fill=\"#666666\">1.3 m</text>\n";
  }
  for (std::size_t k = 0; k < plants.size(); ++k) {
    const Laid& l = plants[k];
    const double dx = offsets[k];
    auto X = [&](const Point& p) { return dx + p.x * scale; };
    auto Y = [&](const Point& p) { return groundY - p.y * scale; };
    out << "<g>\n";
    // Wood first: each woody axis one filled outline, as wide as each
    // internode's answered diameter (at least 0.3 px), so it tapers.
    out << "<g fill=\"#6b4423\" stroke=\"none\">\n";
    for (const AxisShape& s : l.shapes) {
      if (s.leaf) continue;
      std::vector<Point> left, right;
      for (std::size_t i = 0; i < s.widths.size(); ++i) {
        const Point& a = s.nodes[i];
        const Point& b = s.nodes[i + 1];
        if (!finite(a) || !finite(b) || !std::isfinite(s.widths[i])) continue;
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (!(len > 0.0)) continue;
        const double half = std::max(s.widths[i] * scale, 0.3) / 2.0 / scale;  // cm
        const Point n{-(b.y - a.y) / len * half, (b.x - a.x) / len * half};
        left.push_back({a.x + n.x, a.y + n.y});
        left.push_back({b.x + n.x, b.y + n.y});
        right.push_back({a.x - n.x, a.y - n.y});
        right.push_back({b.x - n.x, b.y - n.y});
      }
      if (left.empty()) continue;
      // The outline in px: up one side, down the other.
      std::vector<Point> outline;
      for (const Point& p : left) outline.push_back({X(p), Y(p)});
      for (std::size_t i = right.size(); i-- > 0;) outline.push_back({X(right[i]), Y(right[i])});
      const std::vector<Point> kept = simplified(outline);
      PathData d;
      d.moveTo(kept.front());
      for (std::size_t i = 1; i < kept.size(); ++i) d.lineTo(kept[i]);
      d.close();
      out << "<path d=\"" << d.text() << "\"/>\n";
    }
    out << "</g>\n";
    // Leaves over the wood: the leaves of one bearer in one path.
    out << "<g fill=\"none\" stroke=\"#3c9a3c\" stroke-opacity=\"0.85\" stroke-linecap=\"round\" stroke-width=\""
        << px(std::max(leafWidth * scale, 0.3)) << "\">\n";
    std::vector<PathData> leavesOf(l.shapes.size());
    std::unordered_map<uint64_t, bool> taken;
    for (const AxisShape& s : l.shapes) {
      if (!s.leaf || s.nodes.size() < 2) continue;
      const Point& a = s.nodes.front();
      const Point& b = s.nodes.back();
      if (!finite(a) || !finite(b)) continue;
      // Where leaves crowd, one per cell shows them all the same.
      const auto cx = static_cast<int64_t>(std::floor((X(a) + X(b)) / 2.0 / kLeafCell));
      const auto cy = static_cast<int64_t>(std::floor((Y(a) + Y(b)) / 2.0 / kLeafCell));
      const uint64_t cell = static_cast<uint64_t>(cx) << 32 ^ static_cast<uint64_t>(cy & 0xffffffff);
      if (!taken.emplace(cell, true).second) continue;
      PathData& d = leavesOf[s.bearer];
      d.moveTo({X(a), Y(a)});
      for (std::size_t i = 1; i < s.nodes.size(); ++i) {
        if (finite(s.nodes[i])) d.lineTo({X(s.nodes[i]), Y(s.nodes[i])});
      }
    }
    for (const PathData& d : leavesOf) {
      if (!d.empty()) out << "<path d=\"" << d.text() << "\"/>\n";
    }
    out << "</g>\n";
    out << "<text x=\"" << px(centres[k]) << "\" y=\"" << px(groundY + below + 20) << "\" font-size=\"13\" text-anchor=\"middle\">"
        << xmlEscape(l.name) << "</text>\n";
    if (!l.figures.empty()) {
      out << "<text x=\"" << px(centres[k]) << "\" y=\"" << px(groundY + below + 36) << "\" font-size=\"11\" text-anchor=\"middle\">"
          << xmlEscape(l.figures) << "</text>\n";
    }
    out << "</g>\n";
  }
  const double barY = groundY + below + 66.0;
  char label[64];
  if (barCm >= 100.0) std::snprintf(label, sizeof label, "%g m", barCm / 100.0);
  else std::snprintf(label, sizeof label, "%g cm", barCm);
  out << scaleBar(margin, barY, barPx, label)
      << "<text x=\"" << px(margin) << "\" y=\"" << px(barY + 28) << "\" font-size=\"11\" fill=\"#555555\">"
      << "wood to scale, as wide as answered (at least 0.3 px)</text>\n"
      << "<text x=\"" << px(margin) << "\" y=\"" << px(barY + 42) << "\" font-size=\"11\" fill=\"#555555\">"
      << "leaves: lines " << num(std::round(leafWidth * 100.0) / 100.0) << " cm wide (their median), one per "
      << kLeafCell << " px where they crowd</text>\n"
      << "</svg>\n";
}
