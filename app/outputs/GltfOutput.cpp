// The run as a glTF 2.0 binary scene, written through tinygltf: one scene
// per recorded step, in each a node per plant (its name, where it stands)
// with one mesh of two primitives, its wood and its leaves, each in buffers
// of its own (a large plant is two draw calls, not a million).
//
// glTF is in metres with +Y up: our (x, y, z) in cm, +z up, becomes
// (x, z, -y) / 100, a turn about x that keeps the axes right-handed.

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/outputs/GltfScene.h"
#include "app/outputs/OutputText.h"
#include "app/outputs/Outputs.h"

namespace {

constexpr int kFloat = TINYGLTF_COMPONENT_TYPE_FLOAT;
constexpr int kUnsignedByte = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
constexpr int kUnsignedShort = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
constexpr int kUnsignedInt = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;

// Vertices of one primitive: its indices then fit 16 bits, half the bytes
// of 32, below the value 65535 that WebGL reads as a strip restart.
constexpr std::size_t kMaxVertices = 65535;

// A vertex: position (m), colour (RGBA bytes), the element's id as a float
// (exact below 2^24: glTF allows no 32-bit whole numbers in attributes).
constexpr std::size_t kStride = 20;

struct Rgba {
  unsigned char r, g, b, a;
};
constexpr Rgba kWood{107, 68, 35, 255};
constexpr Rgba kLeaf{60, 154, 60, 255};

// Our cm, +z up, into glTF's metres, +y up.
void toGltf(double x, double y, double z, float* out) {
  out[0] = static_cast<float>(x / 100.0);
  out[1] = static_cast<float>(z / 100.0);
  out[2] = static_cast<float>(-y / 100.0);
}

// The one buffer of the file, grown view by view; every view starts on a
// 4-byte boundary, as glTF asks of its accessors.
class Buffer {
 public:
  explicit Buffer(tinygltf::Model& model) : model_(model) { model_.buffers.emplace_back(); }
  // Room kept for what is to come, so that growing the buffer copies nothing.
  void reserve(std::size_t bytes) { model_.buffers[0].data.reserve(bytes); }
  // A view of `bytes` and where it starts in the buffer.
  std::pair<int, std::size_t> view(std::size_t bytes, int target, std::size_t stride = 0) {
    std::vector<unsigned char>& data = model_.buffers[0].data;
    const std::size_t offset = (data.size() + 3) / 4 * 4;
    data.resize(offset + bytes);
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = offset;
    v.byteLength = bytes;
    v.byteStride = stride;
    v.target = target;
    model_.bufferViews.push_back(v);
    return {static_cast<int>(model_.bufferViews.size() - 1), offset};
  }
  // Valid until the next view.
  unsigned char* at(std::size_t offset) { return model_.buffers[0].data.data() + offset; }
  int accessor(int view, std::size_t offset, int componentType, int type, std::size_t count, bool normalized = false) {
    tinygltf::Accessor a;
    a.bufferView = view;
    a.byteOffset = offset;
    a.componentType = componentType;
    a.type = type;
    a.count = count;
    a.normalized = normalized;
    model_.accessors.push_back(a);
    return static_cast<int>(model_.accessors.size() - 1);
  }
  tinygltf::Accessor& last() { return model_.accessors.back(); }

 private:
  tinygltf::Model& model_;
};

// A column of one value per element, as an accessor that the primitive's
// extras name.
template <typename T, typename Get>
int column(Buffer& buffer, const std::vector<const ScenePiece*>& pieces, int componentType, Get get) {
  const auto [view, offset] = buffer.view(pieces.size() * sizeof(T), 0);
  unsigned char* room = buffer.at(offset);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const T value = get(*pieces[i]);
    std::memcpy(room + i * sizeof(T), &value, sizeof(T));
  }
  return buffer.accessor(view, 0, componentType, TINYGLTF_TYPE_SCALAR, pieces.size());
}

tinygltf::Value whole(std::size_t v) { return tinygltf::Value(static_cast<int>(v)); }

// One primitive: the pieces' vertices and triangles, and the columns that
// join each element back to the table.
std::size_t verticesOf(const ScenePiece& p) { return p.leaf ? 4 : 2 * static_cast<std::size_t>(tubeSides(p.width)); }

// Vertices and triangles of the pieces.
std::pair<std::size_t, std::size_t> meshSize(const std::vector<const ScenePiece*>& pieces, bool leaves) {
  std::size_t vertices = 0;
  for (const ScenePiece* p : pieces) vertices += verticesOf(*p);
  // A tube has a triangle for each of its vertices, a leaf two.
  return {vertices, leaves ? vertices / 2 : vertices};
}

// The pieces in runs of at most kMaxVertices vertices, in order.
std::vector<std::vector<const ScenePiece*>> chunked(const std::vector<const ScenePiece*>& pieces) {
  std::vector<std::vector<const ScenePiece*>> chunks;
  std::size_t vertices = kMaxVertices;
  for (const ScenePiece* p : pieces) {
    if (vertices + verticesOf(*p) > kMaxVertices) {
      chunks.emplace_back();
      vertices = 0;
    }
    chunks.back().push_back(p);
    vertices += verticesOf(*p);
  }
  return chunks;
}

// Bytes of a primitive in the buffer, its alignment included.
std::size_t primitiveBytes(const std::vector<const ScenePiece*>& pieces, bool leaves) {
  const auto [vertices, triangles] = meshSize(pieces, leaves);
  // Each view of each chunk may be padded by up to 3 bytes; a chunk ends
  // at most 24 vertices (a tube) short of full.
  const std::size_t chunks = vertices / (kMaxVertices - 24) + 1;
  return vertices * kStride + triangles * 6 + pieces.size() * 4 * 6 + chunks * 8 * 4;
}

tinygltf::Primitive primitive(Buffer& buffer, const std::vector<const ScenePiece*>& pieces, bool leaves,
                              const tinygltf::Value::Object& about) {
  const auto [vertices, triangles] = meshSize(pieces, leaves);
  const auto [vertexView, vertexAt] = buffer.view(vertices * kStride, TINYGLTF_TARGET_ARRAY_BUFFER, kStride);
  const auto [indexView, indexAt] =
      buffer.view(triangles * 3 * sizeof(std::uint16_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
  unsigned char* v = buffer.at(vertexAt);
  unsigned char* ix = buffer.at(indexAt);
  float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                 std::numeric_limits<float>::max()};
  float hi[3] = {-lo[0], -lo[1], -lo[2]};
  // Around a tube: the angles of each number of sides, taken once.
  std::vector<std::vector<std::pair<double, double>>> turns(tubeSides(1e300) + 1);
  for (std::size_t sides = 1; sides < turns.size(); ++sides) {
    for (std::size_t i = 0; i < sides; ++i) {
      const double t = 2.0 * outtext::kPi * static_cast<double>(i) / static_cast<double>(sides);
      turns[sides].emplace_back(std::cos(t), std::sin(t));
    }
  }
  std::uint32_t next = 0;
  const Rgba colour = leaves ? kLeaf : kWood;
  auto vertex = [&](double x, double y, double z, float id) {
    float at[3];
    toGltf(x, y, z, at);
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], at[k]);
      hi[k] = std::max(hi[k], at[k]);
    }
    std::memcpy(v, at, sizeof at);
    std::memcpy(v + 12, &colour, 4);
    std::memcpy(v + 16, &id, 4);
    v += kStride;
  };
  auto triangle = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    const std::uint16_t t[3] = {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b),
                                static_cast<std::uint16_t>(c)};
    std::memcpy(ix, t, sizeof t);
    ix += sizeof t;
  };
  for (const ScenePiece* p : pieces) {
    const float id = static_cast<float>(p->elementId);
    const double half = p->width / 2.0;
    if (leaves) {
      // The blade across its bearer, as long and wide as the leaf is.
      for (const auto& [at, s] : {std::pair{p->start, -1.0}, std::pair{p->start, 1.0}, std::pair{p->end, 1.0},
                                  std::pair{p->end, -1.0}}) {
        vertex(at[0] + s * half * p->across[0], at[1] + s * half * p->across[1], at[2] + s * half * p->across[2], id);
      }
      triangle(next, next + 1, next + 2);
      triangle(next, next + 2, next + 3);
      next += 4;
      continue;
    }
    const std::uint32_t sides = static_cast<std::uint32_t>(tubeSides(p->width));
    const std::vector<std::pair<double, double>>& around = turns[sides];
    for (const float* centre : {p->start, p->end}) {
      for (std::uint32_t i = 0; i < sides; ++i) {
        const double c = half * around[i].first, s = half * around[i].second;
        vertex(centre[0] + c * p->across[0] + s * p->side[0], centre[1] + c * p->across[1] + s * p->side[1],
               centre[2] + c * p->across[2] + s * p->side[2], id);
      }
    }
    // Counter-clockwise seen from outside.
    for (std::uint32_t i = 0; i < sides; ++i) {
      const std::uint32_t j = (i + 1) % sides;
      triangle(next + i, next + j, next + sides + j);
      triangle(next + i, next + sides + j, next + sides + i);
    }
    next += 2 * sides;
  }

  tinygltf::Primitive prim;
  prim.mode = TINYGLTF_MODE_TRIANGLES;
  prim.material = leaves ? 1 : 0;
  prim.attributes["POSITION"] = buffer.accessor(vertexView, 0, kFloat, TINYGLTF_TYPE_VEC3, vertices);
  buffer.last().minValues = {lo[0], lo[1], lo[2]};
  buffer.last().maxValues = {hi[0], hi[1], hi[2]};
  prim.attributes["COLOR_0"] = buffer.accessor(vertexView, 12, kUnsignedByte, TINYGLTF_TYPE_VEC4, vertices, true);
  prim.attributes["_ELEMENT_ID"] = buffer.accessor(vertexView, 16, kFloat, TINYGLTF_TYPE_SCALAR, vertices);
  prim.indices = buffer.accessor(indexView, 0, kUnsignedShort, TINYGLTF_TYPE_SCALAR, triangles * 3);

  tinygltf::Value::Object columns;
  columns["element_id"] = tinygltf::Value(column<std::uint32_t>(buffer, pieces, kUnsignedInt,
                                                                 [](const ScenePiece& p) { return p.elementId; }));
  columns["axis"] = tinygltf::Value(column<std::uint32_t>(
      buffer, pieces, kUnsignedInt, [](const ScenePiece& p) { return static_cast<std::uint32_t>(p.axis); }));
  columns[leaves ? "width_cm" : "diameter_cm"] =
      tinygltf::Value(column<float>(buffer, pieces, kFloat, [](const ScenePiece& p) { return p.width; }));
  if (!leaves) {
    columns["rings"] = tinygltf::Value(column<std::uint32_t>(
        buffer, pieces, kUnsignedInt, [](const ScenePiece& p) { return static_cast<std::uint32_t>(std::max(p.rings, 0)); }));
  }
  columns["leaf_surface_cm2"] =
      tinygltf::Value(column<float>(buffer, pieces, kFloat, [](const ScenePiece& p) { return p.carried; }));
  columns["step_appeared"] =
      tinygltf::Value(column<std::uint32_t>(buffer, pieces, kUnsignedInt, [](const ScenePiece& p) { return p.appeared; }));
  tinygltf::Value::Object extras = about;
  extras["kind"] = tinygltf::Value(std::string(leaves ? "leaves" : "wood"));
  extras["elements"] = whole(pieces.size());
  extras["columns"] = tinygltf::Value(columns);
  prim.extras = tinygltf::Value(extras);
  return prim;
}

tinygltf::Material material(const char* name, const Rgba& shown, bool doubleSided) {
  tinygltf::Material m;
  m.name = name;
  // The vertex colours are the colour; the factor leaves them as they are.
  m.pbrMetallicRoughness.baseColorFactor = {1.0, 1.0, 1.0, 1.0};
  m.pbrMetallicRoughness.metallicFactor = 0.0;
  m.pbrMetallicRoughness.roughnessFactor = 1.0;
  m.doubleSided = doubleSided;
  tinygltf::Value::Object extras;
  extras["vertex_colour"] = tinygltf::Value(tinygltf::Value::Array{whole(shown.r), whole(shown.g), whole(shown.b)});
  m.extras = tinygltf::Value(extras);
  return m;
}

}  // namespace

int tubeSides(double diameterCm) {
  if (diameterCm < 1.0) return 3;
  if (diameterCm < 10.0) return 6;
  return 12;
}

const std::vector<SceneStep>& sceneSteps(const PlantRun& run, std::vector<SceneStep>& now) {
  if (!run.recorded.empty()) return run.recorded;
  PlantGeometry placed;
  const PlantGeometry& geometry = geometryOf(run, placed);
  now.assign(1, sceneStep(run, geometry, geometry.updates()));
  return now;
}

void writeGltf(std::ostream& out, const std::vector<PlantRun>& runs) {
  tinygltf::Model model;
  model.asset.version = "2.0";
  model.asset.generator = "pipesim";
  tinygltf::Value::Object about;
  about["units"] = tinygltf::Value(std::string("metres, +Y up: pipesim's (x, y, z) in cm, +z up, as (x, z, -y) / 100"));
  about["tube_sides"] = tinygltf::Value(std::string("3 below 1 cm of diameter, 6 below 10 cm, 12 from 10 cm"));
  about["element_id"] = tinygltf::Value(std::string("table.csv's element_id, per vertex in _ELEMENT_ID"));
  model.asset.extras = tinygltf::Value(about);
  model.materials.push_back(material("wood", kWood, false));
  model.materials.push_back(material("leaves", kLeaf, true));
  Buffer buffer(model);

  std::vector<std::vector<SceneStep>> now(runs.size());
  std::vector<const std::vector<SceneStep>*> recorded;
  for (std::size_t p = 0; p < runs.size(); ++p) recorded.push_back(&sceneSteps(runs[p], now[p]));
  auto steps = [&](std::size_t p) -> const std::vector<SceneStep>& { return *recorded[p]; };
  const std::size_t scenes = runs.empty() ? 0 : steps(0).size();
  // Each plant's wood and leaves at each step, by scene and plant.
  std::vector<std::vector<std::pair<std::vector<const ScenePiece*>, std::vector<const ScenePiece*>>>> split(scenes);
  std::size_t bytes = 0;
  for (std::size_t s = 0; s < scenes; ++s) {
    split[s].resize(runs.size());
    for (std::size_t p = 0; p < runs.size(); ++p) {
      auto& [wood, leaves] = split[s][p];
      if (s < steps(p).size()) {
        for (const ScenePiece& piece : steps(p)[s].pieces) (piece.leaf ? leaves : wood).push_back(&piece);
      }
      bytes += primitiveBytes(wood, false) + primitiveBytes(leaves, true) + 2 * sizeof(std::uint32_t);
    }
  }
  buffer.reserve(bytes);
  for (std::size_t s = 0; s < scenes; ++s) {
    tinygltf::Scene scene;
    const std::uint32_t step = steps(0)[s].step;
    scene.name = "step " + std::to_string(step);
    tinygltf::Value::Object sceneExtras;
    sceneExtras["step"] = whole(step);
    scene.extras = tinygltf::Value(sceneExtras);
    for (std::size_t p = 0; p < runs.size(); ++p) {
      const std::string& name = runs[p].simulation->description().name;
      tinygltf::Value::Object about;
      about["plant"] = tinygltf::Value(name);
      about["plant_index"] = whole(p + 1);
      about["step"] = whole(step);
      const auto& [wood, leaves] = split[s][p];
      tinygltf::Mesh mesh;
      mesh.name = name + " at step " + std::to_string(step);
      for (const bool leaf : {false, true}) {
        for (const auto& chunk : chunked(leaf ? leaves : wood)) mesh.primitives.push_back(primitive(buffer, chunk, leaf, about));
      }
      tinygltf::Node node;
      node.name = name;
      // The stand place in double, as the table gives it.
      if (runs[p].standX != 0.0 || runs[p].standY != 0.0) {
        node.translation = {runs[p].standX / 100.0, 0.0, -runs[p].standY / 100.0};
      }
      node.extras = tinygltf::Value(about);
      if (!mesh.primitives.empty()) {
        model.meshes.push_back(mesh);
        node.mesh = static_cast<int>(model.meshes.size() - 1);
      }
      model.nodes.push_back(node);
      scene.nodes.push_back(static_cast<int>(model.nodes.size() - 1));
    }
    model.scenes.push_back(scene);
  }
  model.defaultScene = scenes == 0 ? -1 : static_cast<int>(scenes - 1);
  tinygltf::TinyGLTF writer;
  if (!writer.WriteGltfSceneToStream(&model, out, false, true)) throw std::runtime_error("cannot write the glTF scene");
}
