#include "app/outputs/Outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/BrancDUVE.h"

#include "app/outputs/AxisWalk.h"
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
  std::vector<PlantGeometry::Segment> segments;
  for (const WalkedAxis& w : walkedAxes(*run.simulation, geometry)) {
    const PlantGeometry::Axis* placed = w.placed;
    const GeomBranc* record = w.record;
    if (!placed || !record) continue;
    PlantGeometry::segments(*placed, record, segments);
    for (std::size_t i = 0; i < segments.size() && i < record->elements.size(); ++i) {
      const double width = record->elements[i].diameter;
      if (!finite(segments[i].start) || !finite(segments[i].end) || !std::isfinite(width)) continue;
      use(*placed, Piece{segments[i], std::max(width, 0.0), placed->leaf});
    }
  }
}

// Little-endian bytes, whatever the machine's order, a vertex or a face
// handed on at a time.
class Bytes {
 public:
  explicit Bytes(std::ostream& out) : out_(out) {}
  void vertex(double x, double y, double z, const Colour& c) {
    unsigned char b[15];
    f32(b, x);
    f32(b + 4, y);
    f32(b + 8, z);
    b[12] = c.r;
    b[13] = c.g;
    b[14] = c.b;
    out_.bytes(b, sizeof b);
  }
  void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    unsigned char q[17];
    q[0] = 4;
    u32(q + 1, a);
    u32(q + 5, b);
    u32(q + 9, c);
    u32(q + 13, d);
    out_.bytes(q, sizeof q);
  }

 private:
  static void f32(unsigned char* at, double v) {
    const float f = static_cast<float>(v);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    u32(at, bits);
  }
  static void u32(unsigned char* at, uint32_t v) {
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
    at[2] = static_cast<unsigned char>(v >> 16);
    at[3] = static_cast<unsigned char>(v >> 24);
  }

  TextSink out_;
};

}  // namespace

void writePly(std::ostream& out, const std::vector<PlantRun>& runs) {
  // Each plant where it stands (placeStand). The faces need only each
  // piece's kind, kept from the count in a byte each (1: a leaf).
  std::vector<PlantGeometry> placed(runs.size());
  std::vector<const PlantGeometry*> geometries;
  std::vector<unsigned char> leafPiece;
  std::size_t tubes = 0, leaves = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    geometries.push_back(&geometryOf(runs[k], placed[k]));
    eachPiece(runs[k], *geometries.back(), [&](const PlantGeometry::Axis&, const Piece& p) {
      if (p.leaf) ++leaves;
      else ++tubes;
      leafPiece.push_back(p.leaf ? 1 : 0);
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

  // Around a tube: the same angles for every ring, taken once.
  double cosOf[kRing], sinOf[kRing];
  for (int i = 0; i < kRing; ++i) {
    const double t = 2.0 * outtext::kPi * i / kRing;
    cosOf[i] = std::cos(t);
    sinOf[i] = std::sin(t);
  }
  Bytes bytes(out);
  auto vertex = [&](const Point& p, const PlantRun& at, const Colour& c) {
    bytes.vertex(p.x + at.standX, p.y + at.standY, p.z, c);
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
          vertex(add(centre, add(scaled(half * cosOf[i], a.across), scaled(half * sinOf[i], v))), runs[k], kWood);
        }
      }
    });
  }
  uint32_t first = 0;
  for (const unsigned char leaf : leafPiece) {
    if (leaf) {
      bytes.quad(first, first + 1, first + 2, first + 3);
      first += 4;
      continue;
    }
    // Side quads, counter-clockwise seen from outside.
    for (uint32_t i = 0; i < kRing; ++i) {
      const uint32_t j = (i + 1) % kRing;
      bytes.quad(first + i, first + j, first + kRing + j, first + kRing + i);
    }
    first += 2 * kRing;
  }
}
