#include "app/outputs/Outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/BrancDUVE.h"

#include "app/outputs/OutputText.h"
#include "app/outputs/TextSink.h"

namespace {

using Point = PlantGeometry::Point;

// Vertices around a tube.
constexpr int kRing = 8;

struct Colour {
  unsigned char r, g, b;
};
constexpr Colour kWood{107, 68, 35};
constexpr Colour kLeaf{60, 154, 60};

Point add(const Point& a, const Point& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point scaled(double s, const Point& a) { return {s * a.x, s * a.y, s * a.z}; }
Point cross(const Point& a, const Point& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
bool finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// One drawable piece: a woody internode (a tube) or a leaf internode (a quad).
struct Piece {
  PlantGeometry::Segment segment;
  double width;  // tube diameter or leaf width, cm
  bool leaf;
};

// The pieces of a plant worth drawing, axis by axis in walk order, each
// handed to `use`; the same order on every pass.
template <typename Use>
void eachPiece(const PlantRun& run, const PlantGeometry& geometry, Use use) {
  GrowthSimulation& sim = *run.simulation;
  GeomManager& geom = sim.assembly().geomManager();
  for (BrancDUVE* axis : sim.assembly().topoManager().axesInWalkOrder()) {
    const PlantGeometry::Axis* placed = geometry.find(sim, axis);
    const GeomBranc* record = geom.findGeomBranc(axis);
    if (!placed || !record) continue;
    const std::vector<PlantGeometry::Segment> segments = geometry.segments(sim, axis);
    for (std::size_t i = 0; i < segments.size() && i < record->elements.size(); ++i) {
      const double width = record->elements[i].diameter;
      if (!finite(segments[i].start) || !finite(segments[i].end) || !std::isfinite(width)) continue;
      use(*placed, Piece{segments[i], std::max(width, 0.0), placed->leaf});
    }
  }
}

// Little-endian bytes, whatever the machine's order.
class Bytes {
 public:
  explicit Bytes(std::ostream& out) : out_(out) {}
  void f32(double v) {
    const float f = static_cast<float>(v);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    u32(bits);
  }
  void u32(uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out_.bytes(b, sizeof b);
  }
  void u8(unsigned char c) { out_.put(static_cast<char>(c)); }

 private:
  TextSink out_;
};

}  // namespace

void writePly(std::ostream& out, const std::vector<PlantRun>& runs) {
  // Each plant where it stands (placeStand).
  std::vector<PlantGeometry> placed(runs.size());
  std::vector<const PlantGeometry*> geometries;
  std::size_t tubes = 0, leaves = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    geometries.push_back(&geometryOf(runs[k], placed[k]));
    eachPiece(runs[k], *geometries.back(), [&](const PlantGeometry::Axis&, const Piece& p) {
      if (p.leaf) ++leaves;
      else ++tubes;
    });
  }
  const std::size_t vertices = tubes * 2 * kRing + leaves * 4;
  const std::size_t faces = tubes * kRing + leaves;

  out << "ply\nformat binary_little_endian 1.0\ncomment units cm\n"
      << "comment wood as tubes of " << kRing << " sides, leaves as quads as wide as answered\n";
  for (std::size_t k = 0; k < runs.size(); ++k) {
    out << "comment plant " << k + 1 << ' ' << runs[k].simulation->description().name << " at x = "
        << outtext::num(runs[k].standX) << ", y = " << outtext::num(runs[k].standY) << '\n';
  }
  out << "element vertex " << vertices << "\nproperty float x\nproperty float y\nproperty float z\n"
      << "property uchar red\nproperty uchar green\nproperty uchar blue\n"
      << "element face " << faces << "\nproperty list uchar int vertex_indices\nend_header\n";

  Bytes bytes(out);
  auto vertex = [&](const Point& p, const PlantRun& at, const Colour& c) {
    bytes.f32(p.x + at.standX);
    bytes.f32(p.y + at.standY);
    bytes.f32(p.z);
    bytes.u8(c.r);
    bytes.u8(c.g);
    bytes.u8(c.b);
  };
  for (std::size_t k = 0; k < runs.size(); ++k) {
    eachPiece(runs[k], *geometries[k], [&](const PlantGeometry::Axis& a, const Piece& p) {
      const double half = p.width / 2.0;
      if (p.leaf) {
        // The blade lies across the bearer, its width along `across`.
        const Point side = scaled(half, a.across);
        vertex(add(p.segment.start, scaled(-1.0, side)), runs[k], kLeaf);
        vertex(add(p.segment.start, side), runs[k], kLeaf);
        vertex(add(p.segment.end, side), runs[k], kLeaf);
        vertex(add(p.segment.end, scaled(-1.0, side)), runs[k], kLeaf);
        return;
      }
      const Point v = cross(a.direction, a.across);
      for (const Point& centre : {p.segment.start, p.segment.end}) {
        for (int i = 0; i < kRing; ++i) {
          const double t = 2.0 * outtext::kPi * i / kRing;
          vertex(add(centre, add(scaled(half * std::cos(t), a.across), scaled(half * std::sin(t), v))), runs[k],
                 kWood);
        }
      }
    });
  }
  uint32_t first = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    eachPiece(runs[k], *geometries[k], [&](const PlantGeometry::Axis&, const Piece& p) {
      if (p.leaf) {
        bytes.u8(4);
        for (uint32_t i = 0; i < 4; ++i) bytes.u32(first + i);
        first += 4;
        return;
      }
      // Side quads, counter-clockwise seen from outside.
      for (uint32_t i = 0; i < kRing; ++i) {
        const uint32_t j = (i + 1) % kRing;
        bytes.u8(4);
        bytes.u32(first + i);
        bytes.u32(first + j);
        bytes.u32(first + kRing + j);
        bytes.u32(first + kRing + i);
      }
      first += 2 * kRing;
    });
  }
}
