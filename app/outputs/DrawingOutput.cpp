#include "app/outputs/Outputs.h"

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

#include "app/outputs/AxisWalk.h"
#include "app/outputs/NumberFormat.h"
#include "app/outputs/LightScale.h"
#include "app/outputs/OutputText.h"
#include "app/outputs/TextSink.h"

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
  std::vector<double> ages;    // wood only: steps since each internode appeared; NaN when not known
  bool leaf = false;
  float light = NAN;           // a leaf's, where the run computed light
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
  // Each axis's shape by the position of its info; none yet when npos.
  constexpr std::size_t npos = static_cast<std::size_t>(-1);
  const GrowthSimulation::AxisInfo* infos = sim.axes().data();
  std::vector<std::size_t> placed(sim.axes().size(), npos);
  std::vector<PlantGeometry::Segment> segments;
  for (const WalkedAxis& w : walkedAxes(sim, geometry)) {
    if (!w.record || !w.placed) continue;
    PlantGeometry::segments(*w.placed, w.record, segments);
    if (segments.empty()) continue;
    AxisShape shape;
    shape.bearer = shapes.size();
    BrancDUVE* bearer = w.axis->getBearer();
    if (bearer != w.axis) {
      const GrowthSimulation::AxisInfo* bearerInfo = sim.infoOf(bearer);
      if (!bearerInfo || placed[static_cast<std::size_t>(bearerInfo - infos)] == npos) continue;
      shape.bearer = placed[static_cast<std::size_t>(bearerInfo - infos)];
    }
    shape.leaf = w.info->cls->isLeaf();
    if (shape.leaf && sim.lit()) shape.light = sim.lightOf(*w.info).own;
    const PlantGeometry::Axis* placement = w.placed;
    shape.nodes.reserve(segments.size() + 1);
    shape.widths.reserve(segments.size());
    // Only the wood is coloured by age.
    if (!shape.leaf) shape.ages.reserve(segments.size());
    shape.nodes.push_back({segments.front().start.x, segments.front().start.z});
    for (std::size_t i = 0; i < segments.size(); ++i) {
      shape.nodes.push_back({segments[i].end.x, segments[i].end.z});
      shape.widths.push_back(i < w.record->elements.size() ? w.record->elements[i].diameter : 0.0);
      if (shape.leaf) continue;
      const bool stamped = i < placement->stamps.size() && placement->stamps[i].step > 0;
      shape.ages.push_back(stamped ? static_cast<double>(geometry.updates() - placement->stamps[i].step + 1) : NAN);
    }
    placed[static_cast<std::size_t>(w.info - infos)] = shapes.size();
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

// Many pieces of text in a row.
template <typename... Pieces>
void put(TextSink& out, const Pieces&... pieces) {
  (out.put(pieces), ...);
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
    char buf[2 + 2 * numfmt::kTenthsChars];
    char* at = buf;
    *at++ = command;
    at = numfmt::tenths(at, p.x);
    *at++ = ' ';
    at = numfmt::tenths(at, p.y);
    text_.append(buf, at);
  }
  std::string text_;
};

std::string metres(double cm) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3g", cm / 100.0);
  return buf;
}

// The wood's colours when it is coloured by a figure: classes of equal
// width from the smallest to the largest, light to dark.
constexpr const char* kWoodPalette[] = {"#fde725", "#a0da39", "#4ac16d", "#1fa187",
                                        "#277f8e", "#365c8d", "#46327e", "#440154"};
constexpr int kWoodClasses = 8;

struct WoodScale {
  WoodColour by = WoodColour::Plain;
  double low = 0.0, width = 1.0;  // of each class
  double high = 0.0;              // the largest value
  int classes = 0;
  // The class of a value, or -1 for none.
  int classOf(double v) const {
    if (by == WoodColour::Plain || !std::isfinite(v)) return -1;
    return std::clamp(static_cast<int>(std::floor((v - low) / width)), 0, classes - 1);
  }
};

// Leaves where they crowd: one per cell of this many pixels.
constexpr double kLeafCell = 2.0;

// A plant laid out, with its extent in cm, its labels and the width of its
// leaves' lines.
struct Laid {
  std::vector<AxisShape> shapes;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  std::string name;
  std::string figures;
  double leafWidth = 0.0;  // cm
  double standX = 0.0;     // cm, where the stand puts its stem's base
  bool placed = false;     // whether a stand file or the description did
};

// The last step's figures as the drawing labels them.
std::string figuresLabel(const PlantRun& run) {
  if (run.series.empty()) return "";
  const SeriesRow& last = run.series.back();
  std::string dbh = std::isfinite(last.figures.dbh) && last.figures.height >= 130.0f
                        ? num(std::round(last.figures.dbh * 100.0) / 100.0) + " cm"
                        : "none";
  return "age " + num(last.age) + ", height " +
         (std::isfinite(last.figures.height) ? metres(last.figures.height) + " m" : "none") + ", DBH " + dbh;
}

// Leaves at one width, the median of the answered ones: one path per
// bearing axis holds all its leaves.
double medianOf(std::vector<double> widths) {
  if (widths.empty()) return 0.0;
  std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
  return widths[widths.size() / 2];
}

// The plant laid out and measured, its leaves at their median width.
Laid layOutPlant(const PlantRun& run) {
  std::vector<double> leafWidths;
  Laid l;
  l.shapes = layOut(run);
  l.name = run.simulation->description().name;
  l.figures = figuresLabel(run);
  l.standX = run.standX;
  l.placed = run.standGiven;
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
  l.leafWidth = medianOf(std::move(leafWidths));
  return l;
}

// Where everything goes on the page, in px.
struct Page {
  double scale = 0;  // px per cm, the same for every plant, so that a stand compares at a glance
  double margin = 40.0;
  std::vector<double> offsets;  // of each plant's x = 0
  std::vector<double> centres;  // of each plant's slot
  double barCm = 0, barPx = 0;
  double width = 0, height = 0;
  double groundY = 0, below = 0, breastY = 0;  // of the last row
  // A large stand goes in rows, each with its ground line: the ground of
  // each row, and each plant's row.
  std::vector<double> grounds;
  std::vector<std::size_t> rowOf;
  // Each plant's lane of labels under its row's ground, 0 the first: labels
  // that would overlap go one lane lower.
  std::vector<std::size_t> laneOf;
  double lanesBelow = 0;  // px that the last row's extra lanes take
};

// Labels: a plant's name over its figures, centred under it; a lane is one
// such pair. The width of a label is guessed from its glyphs: DejaVu Sans,
// the usual sans-serif, averages about 0.6 em over names and figures, 0.64
// for digits.
constexpr double kNameSize = 13.0, kFiguresSize = 11.0, kLaneHeight = 36.0, kLabelGap = 10.0;

double textWidth(const std::string& text, double fontSize) {
  std::size_t glyphs = 0;
  for (unsigned char c : text) glyphs += (c & 0xC0) != 0x80;  // UTF-8 continuation bytes are not glyphs
  return static_cast<double>(glyphs) * fontSize * 0.64;
}

double labelWidth(const Laid& l) {
  return std::max(textWidth(l.name, kNameSize), textWidth(l.figures, kFiguresSize));
}

// Plants that stand close, or one behind the other, would have their labels
// drawn over each other: going along each row from the left, a label takes
// the first lane where it clears the one before it. Returns each row's
// number of lanes.
std::vector<std::size_t> stackLabels(const std::vector<Laid>& plants, Page& page, std::size_t rows) {
  std::vector<std::size_t> order(plants.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return page.rowOf[a] != page.rowOf[b] ? page.rowOf[a] < page.rowOf[b]
                                          : page.centres[a] - labelWidth(plants[a]) / 2 <
                                                page.centres[b] - labelWidth(plants[b]) / 2;
  });
  page.laneOf.assign(plants.size(), 0);
  std::vector<std::size_t> lanes(rows, 1);
  std::vector<std::vector<double>> ends(rows);  // by row, the right edge of each lane's last label
  for (std::size_t k : order) {
    std::vector<double>& end = ends[page.rowOf[k]];
    const double half = labelWidth(plants[k]) / 2;
    std::size_t lane = 0;
    while (lane < end.size() && page.centres[k] - half < end[lane] + kLabelGap) ++lane;
    if (lane == end.size()) end.push_back(0);
    end[lane] = page.centres[k] + half;
    page.laneOf[k] = lane;
    lanes[page.rowOf[k]] = std::max(lanes[page.rowOf[k]], lane + 1);
  }
  return lanes;
}

// A row of plants is at most this wide, so that a large stand reads as
// small multiples rather than one strip.
constexpr double kMaxRowWidth = 2000.0;

// A stand whose places were given is drawn as it stands, seen from the
// side: each plant at its x on one ground line, so that the drawing agrees
// with the table and the 3D outputs. Returns the page's right edge.
double placeAsTheyStand(const std::vector<Laid>& plants, Page& page) {
  double left = 0.0, right = 0.0;
  for (std::size_t k = 0; k < plants.size(); ++k) {
    const Laid& l = plants[k];
    left = k ? std::min(left, l.standX + l.minX) : l.standX + l.minX;
    right = k ? std::max(right, l.standX + l.maxX) : l.standX + l.maxX;
  }
  for (const Laid& l : plants) {
    page.offsets.push_back(page.margin + 80.0 + (l.standX - left) * page.scale);
    page.centres.push_back(page.offsets.back() + (l.minX + l.maxX) / 2.0 * page.scale);
    page.rowOf.push_back(0);
  }
  return page.margin + 160.0 + (right - left) * page.scale;
}

bool anyPlaced(const std::vector<Laid>& plants) {
  for (const Laid& l : plants) {
    if (l.placed) return true;
  }
  return false;
}

Page placePlants(const std::vector<Laid>& plants, double tallest, double deepest) {
  Page page;
  page.scale = 600.0 / tallest;
  const double gap = 60.0;
  double x = page.margin;
  double widest = 0.0;  // row
  std::size_t row = 0;
  const bool asTheyStand = plants.size() > 1 && anyPlaced(plants);
  if (asTheyStand) x = placeAsTheyStand(plants, page) + gap;
  // Each plant centred in a slot at least wide enough for its labels, which
  // are centred in it too.
  for (const Laid& l : plants) {
    if (asTheyStand) break;
    const double extent = (l.maxX - l.minX) * page.scale;
    const double slot = std::max(extent, 160.0);
    if (x > page.margin && x + slot > page.margin + kMaxRowWidth) {
      widest = std::max(widest, x);
      x = page.margin;
      ++row;
    }
    page.offsets.push_back(x + (slot - extent) / 2.0 - l.minX * page.scale);
    page.centres.push_back(x + slot / 2.0);
    page.rowOf.push_back(row);
    x += slot + gap;
  }
  x = std::max(x, widest);
  // A scale bar of a round length near a fifth of the tallest plant; the
  // drawing is wide enough for it and its label.
  page.barCm = niceStep(tallest / 5.0);
  page.barPx = page.barCm * page.scale;
  page.width = std::max({x - gap + page.margin, page.margin + page.barPx + 60.0, 480.0});
  // What hangs below the ground line is drawn too; the labels go under it,
  // and the next row under them.
  page.below = std::min(deepest * page.scale, 600.0);
  const std::vector<std::size_t> lanes = stackLabels(plants, page, row + 1);
  double ground = page.margin + tallest * page.scale;
  for (std::size_t r = 0; r <= row; ++r) {
    page.grounds.push_back(ground);
    ground += tallest * page.scale + page.below + 100.0 + static_cast<double>(lanes[r] - 1) * kLaneHeight;
  }
  page.groundY = page.grounds.back();
  page.lanesBelow = static_cast<double>(lanes.back() - 1) * kLaneHeight;
  page.height = page.groundY + page.below + page.lanesBelow + 120.0;
  page.breastY = page.groundY - 130.0 * page.scale;
  return page;
}

void writeHeader(TextSink& out, const Page& page) {
  put(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"",
      px(page.width), "\" height=\"", px(page.height), "\" viewBox=\"0 0 ", px(page.width), ' ', px(page.height),
      "\" font-family=\"sans-serif\">\n", "<title>Side view</title>\n",
      "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n");
  for (double ground : page.grounds) {
    put(out, "<line x1=\"0\" y1=\"", px(ground), "\" x2=\"", px(page.width), "\" y2=\"", px(ground),
        "\" stroke=\"#8a7f6a\" stroke-width=\"1\"/>\n");
    // Breast height, where the DBH is taken, when the drawing reaches it.
    const double breastY = ground - 130.0 * page.scale;
    if (page.grounds.front() - 130.0 * page.scale > page.margin) {
      put(out, "<line x1=\"0\" y1=\"", px(breastY), "\" x2=\"", px(page.width), "\" y2=\"", px(breastY),
          "\" stroke=\"#999999\" stroke-width=\"0.8\" stroke-dasharray=\"4 4\"/>\n", "<text x=\"4\" y=\"",
          px(breastY - 4), "\" font-size=\"11\" fill=\"#666666\">1.3 m</text>\n");
    }
  }
}

// A plant's points in px.
struct View {
  double dx, groundY, scale;
  Point operator()(const Point& p) const { return {dx + p.x * scale, groundY - p.y * scale}; }
};

// Internodes [from, to) of a woody axis as one filled outline, as wide as
// each internode's answered diameter (at least 0.3 px), so it tapers; with a
// fill of its own when `fill` is given.
void writeWoodyRange(TextSink& out, const AxisShape& s, const View& view, std::size_t from, std::size_t to,
                     const char* fill) {
  std::vector<Point> left, right;
  for (std::size_t i = from; i < to; ++i) {
    const Point& a = s.nodes[i];
    const Point& b = s.nodes[i + 1];
    if (!finite(a) || !finite(b) || !std::isfinite(s.widths[i])) continue;
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (!(len > 0.0)) continue;
    const double half = std::max(s.widths[i] * view.scale, 0.3) / 2.0 / view.scale;  // cm
    const Point n{-(b.y - a.y) / len * half, (b.x - a.x) / len * half};
    left.push_back({a.x + n.x, a.y + n.y});
    left.push_back({b.x + n.x, b.y + n.y});
    right.push_back({a.x - n.x, a.y - n.y});
    right.push_back({b.x - n.x, b.y - n.y});
  }
  if (left.empty()) return;
  // The outline in px: up one side, down the other.
  std::vector<Point> outline;
  for (const Point& p : left) outline.push_back(view(p));
  for (std::size_t i = right.size(); i-- > 0;) outline.push_back(view(right[i]));
  const std::vector<Point> kept = simplified(outline);
  PathData d;
  d.moveTo(kept.front());
  for (std::size_t i = 1; i < kept.size(); ++i) d.lineTo(kept[i]);
  d.close();
  put(out, "<path d=\"", d.text(), '"');
  if (fill) put(out, " fill=\"", fill, '"');
  put(out, "/>\n");
}

// A woody axis: one outline, or one per run of internodes of one colour.
void writeWoodyAxis(TextSink& out, const AxisShape& s, const View& view, const WoodScale& scale) {
  if (scale.by == WoodColour::Plain || scale.by == WoodColour::Light) {
    return writeWoodyRange(out, s, view, 0, s.widths.size(), nullptr);
  }
  auto classAt = [&](std::size_t i) { return scale.classOf(scale.by == WoodColour::Age ? s.ages[i] : s.widths[i]); };
  for (std::size_t from = 0; from < s.widths.size();) {
    const int c = classAt(from);
    std::size_t to = from + 1;
    while (to < s.widths.size() && classAt(to) == c) ++to;
    writeWoodyRange(out, s, view, from, to, c < 0 ? "#6b4423" : kWoodPalette[c]);
    from = to;
  }
}

// The leaves of one bearer in one path, over the wood; coloured by their
// light, the leaves of each class of light in one path.
void writeLeaves(TextSink& out, const Laid& l, const View& view, double leafWidth, bool byLight) {
  put(out, "<g fill=\"none\" stroke=\"#3c9a3c\" stroke-opacity=\"", byLight ? "1" : "0.85",
      "\" stroke-linecap=\"round\" stroke-width=\"", px(std::max(leafWidth * view.scale, 0.3)), "\">\n");
  std::vector<PathData> leavesOf(byLight ? lightscale::kClasses + 1 : l.shapes.size());
  std::unordered_map<uint64_t, bool> taken;
  taken.reserve(l.shapes.size());
  for (const AxisShape& s : l.shapes) {
    if (!s.leaf || s.nodes.size() < 2) continue;
    const Point& a = s.nodes.front();
    const Point& b = s.nodes.back();
    if (!finite(a) || !finite(b)) continue;
    // Where leaves crowd, one per cell shows them all the same.
    const Point pa = view(a), pb = view(b);
    const auto cx = static_cast<int64_t>(std::floor((pa.x + pb.x) / 2.0 / kLeafCell));
    const auto cy = static_cast<int64_t>(std::floor((pa.y + pb.y) / 2.0 / kLeafCell));
    const uint64_t cell = static_cast<uint64_t>(cx) << 32 ^ static_cast<uint64_t>(cy & 0xffffffff);
    if (!taken.emplace(cell, true).second) continue;
    const int lit = lightscale::classOf(s.light);
    PathData& d = leavesOf[!byLight ? s.bearer : static_cast<std::size_t>(lit < 0 ? lightscale::kClasses : lit)];
    d.moveTo(pa);
    for (std::size_t i = 1; i < s.nodes.size(); ++i) {
      if (finite(s.nodes[i])) d.lineTo(view(s.nodes[i]));
    }
  }
  for (std::size_t k = 0; k < leavesOf.size(); ++k) {
    const PathData& d = leavesOf[k];
    if (d.empty()) continue;
    put(out, "<path d=\"", d.text(), '"');
    if (byLight) put(out, " stroke=\"", k < lightscale::kClasses ? lightscale::kColours[k] : "#9e9e9e", '"');
    put(out, "/>\n");
  }
  put(out, "</g>\n");
}

void writePlant(TextSink& out, const Laid& l, const Page& page, std::size_t k, const WoodScale& scale) {
  const double ground = page.grounds[page.rowOf[k]];
  const View view{page.offsets[k], ground, page.scale};
  put(out, "<g>\n");
  put(out, "<g fill=\"#6b4423\" stroke=\"none\">\n");
  for (const AxisShape& s : l.shapes) {
    if (!s.leaf) writeWoodyAxis(out, s, view, scale);
  }
  put(out, "</g>\n");
  writeLeaves(out, l, view, l.leafWidth, scale.by == WoodColour::Light);
  const double labelY = ground + page.below + static_cast<double>(page.laneOf[k]) * kLaneHeight;
  put(out, "<text x=\"", px(page.centres[k]), "\" y=\"", px(labelY + 20), "\" font-size=\"", num(kNameSize),
      "\" text-anchor=\"middle\">", xmlEscape(l.name), "</text>\n");
  if (!l.figures.empty()) {
    put(out, "<text x=\"", px(page.centres[k]), "\" y=\"", px(labelY + 36), "\" font-size=\"", num(kFiguresSize),
        "\" text-anchor=\"middle\">", xmlEscape(l.figures), "</text>\n");
  }
  put(out, "</g>\n");
}

// The colours of the wood and what each stands for, below the notes; or
// those of the leaves' light.
void writeWoodLegend(TextSink& out, const Page& page, const WoodScale& scale) {
  const double y = page.groundY + page.below + page.lanesBelow + 122.0;
  if (scale.by == WoodColour::Light) {
    put(out, "<text x=\"", px(page.margin), "\" y=\"", px(y), "\" font-size=\"11\" fill=\"#333333\">",
        "leaves by their relative irradiance (1: the open overcast sky; grey: not computed):</text>\n");
    for (int c = 0; c < scale.classes; ++c) {
      const double x = page.margin + 70.0 * c;
      put(out, "<rect x=\"", px(x), "\" y=\"", px(y + 8), "\" width=\"66\" height=\"10\" fill=\"",
          lightscale::kColours[c], "\"/>\n", "<text x=\"", px(x), "\" y=\"", px(y + 30),
          "\" font-size=\"10\" fill=\"#333333\">", num(c / 10.0), "-", num((c + 1) / 10.0), "</text>\n");
    }
    return;
  }
  put(out, "<text x=\"", px(page.margin), "\" y=\"", px(y), "\" font-size=\"11\" fill=\"#333333\">",
      (scale.by == WoodColour::Age ? "wood by age (steps since the internode appeared):"
                                   : "wood by answered diameter (cm):"),
      "</text>\n");
  for (int c = 0; c < scale.classes; ++c) {
    const double x = page.margin + 70.0 * c;
    const double lo = scale.low + scale.width * c;
    const double hi = std::min(lo + scale.width, scale.by == WoodColour::Age ? scale.high + 1.0 : scale.high);
    const std::string label = scale.by == WoodColour::Age
                                  ? (hi - lo <= 1.0 ? num(lo) : num(lo) + "-" + num(hi - 1.0))
                                  : num(std::round(lo * 100.0) / 100.0) + "-" + num(std::round(hi * 100.0) / 100.0);
    put(out, "<rect x=\"", px(x), "\" y=\"", px(y + 8), "\" width=\"66\" height=\"10\" fill=\"", kWoodPalette[c],
        "\"/>\n", "<text x=\"", px(x), "\" y=\"", px(y + 30), "\" font-size=\"10\" fill=\"#333333\">", label,
        "</text>\n");
  }
}

// The leaves' note: one plant's width, or each plant's own in a stand.
void writeFooter(TextSink& out, const Page& page, const std::vector<Laid>& plants) {
  const double barY = page.groundY + page.below + page.lanesBelow + 66.0;
  char label[64];
  if (page.barCm >= 100.0) std::snprintf(label, sizeof label, "%g m", page.barCm / 100.0);
  else std::snprintf(label, sizeof label, "%g cm", page.barCm);
  put(out, scaleBar(page.margin, barY, page.barPx, label), "<text x=\"", px(page.margin), "\" y=\"", px(barY + 28),
      "\" font-size=\"11\" fill=\"#555555\">", "wood to scale, as wide as answered (at least 0.3 px)</text>\n",
      "<text x=\"", px(page.margin), "\" y=\"", px(barY + 42), "\" font-size=\"11\" fill=\"#555555\">",
      "leaves: lines ",
      (plants.size() == 1 ? num(std::round(plants[0].leafWidth * 100.0) / 100.0) + " cm wide (their median)"
                          : std::string("as wide as each plant's median leaf")),
      ", one per ", num(kLeafCell), " px where they crowd</text>\n", "</svg>\n");
}

// Classes over the woody internodes of every plant: ages of a whole number
// of steps each, diameters of equal ranges from 0.
WoodScale woodScale(WoodColour by, const std::vector<Laid>& plants) {
  WoodScale scale;
  if (by == WoodColour::Plain) return scale;
  if (by == WoodColour::Light) {
    scale.by = by;
    scale.classes = static_cast<int>(lightscale::kClasses);
    return scale;
  }
  double low = INFINITY, high = -INFINITY;
  for (const Laid& l : plants) {
    for (const AxisShape& s : l.shapes) {
      if (s.leaf) continue;
      for (double v : by == WoodColour::Age ? s.ages : s.widths) {
        if (!std::isfinite(v)) continue;
        low = std::min(low, v);
        high = std::max(high, v);
      }
    }
  }
  if (!(low <= high)) return scale;
  scale.by = by;
  scale.high = high;
  if (by == WoodColour::Age) {
    scale.low = low;
    scale.width = std::ceil((high - low + 1.0) / kWoodClasses);
    scale.classes = static_cast<int>(std::ceil((high - low + 1.0) / scale.width));
  } else {
    scale.low = 0.0;
    scale.width = high > 0.0 ? high / kWoodClasses : 1.0;
    scale.classes = kWoodClasses;
  }
  return scale;
}

}  // namespace

void writeDrawing(std::ostream& stream, const std::vector<PlantRun>& runs) {
  TextSink out(stream);
  std::vector<Laid> plants;
  double tallest = 0.0;
  double deepest = 0.0;  // how far laterals reach below the ground, cm
  for (const PlantRun& run : runs) {
    plants.push_back(layOutPlant(run));
    tallest = std::max(tallest, plants.back().maxY);
    deepest = std::max(deepest, -plants.back().minY);
  }
  if (!(tallest > 0.0)) tallest = 1.0;
  const WoodScale scale = woodScale(runs.empty() ? WoodColour::Plain : runs.front().woodColour, plants);
  Page page = placePlants(plants, tallest, deepest);
  if (scale.by != WoodColour::Plain) {
    page.height += 50.0;
    page.width = std::max(page.width, page.margin * 2 + 70.0 * scale.classes);
  }
  writeHeader(out, page);
  for (std::size_t k = 0; k < plants.size(); ++k) writePlant(out, plants[k], page, k, scale);
  if (scale.by != WoodColour::Plain) writeWoodLegend(out, page, scale);
  writeFooter(out, page, plants);
}
