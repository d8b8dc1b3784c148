// The run as a glTF 2.0 binary scene, written through tinygltf: one scene
// per recorded step, in each a node per plant (its name, where it stands)
// with one mesh, its wood and its leaves in primitives of their own (a
// large plant is a hundred draw calls, not a million).
//
// glTF is in metres with +Y up: our (x, y, z) in cm, +z up, becomes
// (x, z, -y) / 100, a turn about x that keeps the axes right-handed.

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/outputs/GltfScene.h"
#include "app/outputs/InParts.h"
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

constexpr std::size_t kMaxBinary = 4000000000u;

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

std::size_t verticesOf(const ScenePiece& p) { return p.leaf ? 4 : 2 * static_cast<std::size_t>(tubeSides(p.width)); }
// A tube has a triangle for each of its vertices, a leaf two.
std::size_t trianglesOf(const ScenePiece& p) { return p.leaf ? 2 : verticesOf(p); }

// The pages of [at, at + bytes) made on the threads the buffer is filled
// on: one thread faulting in 200 MB page by page, as value-initialising the
// buffer would, takes longer than filling them. Where the kernel cannot
// (before Linux 5.14), the pages come as they are first written.
void populate(unsigned char* at, std::size_t bytes) {
  const std::size_t parts = partsFor(bytes / 64);
  if (parts < 2) return;
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(at) + page - 1) / page * page;
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(at) + bytes) / page * page;
  if (to <= from) return;
  const std::uintptr_t share = ((to - from) / parts + page - 1) / page * page;
  inParts(parts, [&](std::size_t k) {
    const std::uintptr_t a = std::min(to, from + k * share), b = std::min(to, a + share);
    if (b > a) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
  });
}

// The one buffer of the file, grown view by view; every view starts on a
// 4-byte boundary, as glTF asks of its accessors.
class Buffer {
 public:
  explicit Buffer(tinygltf::Model& model) : model_(model) { model_.buffers.emplace_back(); }
  // A view of `bytes` and where it starts in the buffer.
  std::pair<int, std::size_t> view(std::size_t bytes, int target, std::size_t stride = 0) {
    const std::size_t offset = (size_ + 3) / 4 * 4;
    size_ = offset + bytes;
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = offset;
    v.byteLength = bytes;
    v.byteStride = stride;
    v.target = target;
    model_.bufferViews.push_back(v);
    return {static_cast<int>(model_.bufferViews.size() - 1), offset};
  }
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
  // The room of every view made, once all are: filled then.
  unsigned char* allocate() {
    // A glb's chunk lengths are 32-bit: room for its JSON left below that.
    if (size_ > kMaxBinary) {
      throw std::runtime_error("the scene's " + std::to_string(size_) + " bytes pass the 4 GiB a glb holds; record fewer "
                               "steps (--record-every) or grow smaller plants");
    }
    // Its room taken and made first, then value-initialised as a vector
    // must be: tinygltf writes the buffer from a std::vector.
    std::vector<unsigned char>& data = model_.buffers[0].data;
    data.reserve(size_);
    populate(data.data(), size_);
    data.resize(size_);
    return data.data();
  }

 private:
  tinygltf::Model& model_;
  std::size_t size_ = 0;
};

// A value of one element of a primitive, in a column of the primitive's
// extras.
struct Column {
  const char* name;
  int componentType;
  void (*put)(const ScenePiece& p, unsigned char* at);
  std::size_t offset = 0;  // of its view, in the buffer
};

template <typename T>
void store(unsigned char* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

std::vector<Column> columnsOf(bool leaves, bool lit) {
  std::vector<Column> c = {
      {"element_id", kUnsignedInt, [](const ScenePiece& p, unsigned char* at) { store(at, p.elementId); }},
      {"axis", kUnsignedInt,
       [](const ScenePiece& p, unsigned char* at) { store(at, static_cast<std::uint32_t>(p.axis)); }},
      {leaves ? "width_cm" : "diameter_cm", kFloat, [](const ScenePiece& p, unsigned char* at) { store(at, p.width); }},
  };
  if (!leaves) {
    c.push_back({"rings", kUnsignedInt, [](const ScenePiece& p, unsigned char* at) {
                   store(at, static_cast<std::uint32_t>(std::max(p.rings, 0)));
                 }});
  }
  c.push_back({"leaf_surface_cm2", kFloat, [](const ScenePiece& p, unsigned char* at) { store(at, p.carried); }});
  c.push_back({"step_appeared", kUnsignedInt, [](const ScenePiece& p, unsigned char* at) { store(at, p.appeared); }});
  // Each leaf's light, as table.csv gives it, where a light model ran.
  if (lit && leaves) c.push_back({"light", kFloat, [](const ScenePiece& p, unsigned char* at) { store(at, p.light); }});
  return c;
}

tinygltf::Value whole(std::size_t v) { return tinygltf::Value(static_cast<int>(v)); }

// One primitive: its pieces, where its views lie, and its accessors, whose
// bytes are filled once every view is laid out.
struct Chunk {
  std::vector<const ScenePiece*> pieces;
  bool leaves = false;
  std::size_t vertices = 0, triangles = 0;
  std::size_t vertexAt = 0, indexAt = 0;
  int position = -1;
  std::vector<Column> columns;
  float lo[3], hi[3];
};

// The step's wood or its leaves in runs of at most kMaxVertices vertices,
// in order.
void chunk(const SceneStep& step, bool leaves, std::vector<Chunk>& out) {
  const std::size_t first = out.size();
  for (const std::vector<ScenePiece>& part : step.parts) {
    for (const ScenePiece& p : part) {
      if (p.leaf != leaves) continue;
      if (out.size() == first || out.back().vertices + verticesOf(p) > kMaxVertices) {
        out.emplace_back();
        out.back().leaves = leaves;
        out.back().columns = columnsOf(leaves, step.lit);
      }
      out.back().pieces.push_back(&p);
      out.back().vertices += verticesOf(p);
      out.back().triangles += trianglesOf(p);
    }
  }
}

// The views and accessors of a chunk, and the primitive that names them.
tinygltf::Primitive lay(Buffer& buffer, Chunk& c, const tinygltf::Value::Object& about) {
  const auto [vertexView, vertexAt] = buffer.view(c.vertices * kStride, TINYGLTF_TARGET_ARRAY_BUFFER, kStride);
  const auto [indexView, indexAt] = buffer.view(c.triangles * 3 * sizeof(std::uint16_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
  c.vertexAt = vertexAt;
  c.indexAt = indexAt;
  tinygltf::Primitive prim;
  prim.mode = TINYGLTF_MODE_TRIANGLES;
  prim.material = c.leaves ? 1 : 0;
  c.position = buffer.accessor(vertexView, 0, kFloat, TINYGLTF_TYPE_VEC3, c.vertices);
  prim.attributes["POSITION"] = c.position;
  prim.attributes["COLOR_0"] = buffer.accessor(vertexView, 12, kUnsignedByte, TINYGLTF_TYPE_VEC4, c.vertices, true);
  prim.attributes["_ELEMENT_ID"] = buffer.accessor(vertexView, 16, kFloat, TINYGLTF_TYPE_SCALAR, c.vertices);
  prim.indices = buffer.accessor(indexView, 0, kUnsignedShort, TINYGLTF_TYPE_SCALAR, c.triangles * 3);
  tinygltf::Value::Object columns;
  for (Column& column : c.columns) {
    const auto [view, offset] = buffer.view(c.pieces.size() * 4, 0);
    column.offset = offset;
    columns[column.name] =
        tinygltf::Value(buffer.accessor(view, 0, column.componentType, TINYGLTF_TYPE_SCALAR, c.pieces.size()));
  }
  tinygltf::Value::Object extras = about;
  extras["kind"] = tinygltf::Value(std::string(c.leaves ? "leaves" : "wood"));
  extras["elements"] = whole(c.pieces.size());
  extras["columns"] = tinygltf::Value(columns);
  prim.extras = tinygltf::Value(extras);
  return prim;
}

// Around a tube: the angles of each number of sides, taken once.
struct Turns {
  Turns() {
    for (std::size_t sides = 1; sides < around.size(); ++sides) {
      for (std::size_t i = 0; i < sides; ++i) {
        const double t = 2.0 * outtext::kPi * static_cast<double>(i) / static_cast<double>(sides);
        around[sides].emplace_back(std::cos(t), std::sin(t));
      }
    }
  }
  std::vector<std::vector<std::pair<double, double>>> around = decltype(around)(tubeSides(1e300) + 1);
};

// The bytes of a chunk: its vertices, triangles and columns.
void fill(Chunk& c, unsigned char* data, const Turns& turns) {
  unsigned char* v = data + c.vertexAt;
  unsigned char* ix = data + c.indexAt;
  for (int k = 0; k < 3; ++k) {
    c.lo[k] = std::numeric_limits<float>::max();
    c.hi[k] = -std::numeric_limits<float>::max();
  }
  const Rgba colour = c.leaves ? kLeaf : kWood;
  auto vertex = [&](double x, double y, double z, float id) {
    float at[3];
    toGltf(x, y, z, at);
    for (int k = 0; k < 3; ++k) {
      c.lo[k] = std::min(c.lo[k], at[k]);
      c.hi[k] = std::max(c.hi[k], at[k]);
    }
    std::memcpy(v, at, sizeof at);
    std::memcpy(v + 12, &colour, 4);
    std::memcpy(v + 16, &id, 4);
    v += kStride;
  };
  auto triangle = [&](std::size_t a, std::size_t b, std::size_t d) {
    const std::uint16_t t[3] = {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b),
                                static_cast<std::uint16_t>(d)};
    std::memcpy(ix, t, sizeof t);
    ix += sizeof t;
  };
  std::size_t next = 0;
  for (const ScenePiece* p : c.pieces) {
    const float id = static_cast<float>(p->elementId);
    const double half = p->width / 2.0;
    if (c.leaves) {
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
    const std::size_t sides = static_cast<std::size_t>(tubeSides(p->width));
    const std::vector<std::pair<double, double>>& around = turns.around[sides];
    for (const float* centre : {p->start, p->end}) {
      for (std::size_t i = 0; i < sides; ++i) {
        const double cs = half * around[i].first, sn = half * around[i].second;
        vertex(centre[0] + cs * p->across[0] + sn * p->side[0], centre[1] + cs * p->across[1] + sn * p->side[1],
               centre[2] + cs * p->across[2] + sn * p->side[2], id);
      }
    }
    // Counter-clockwise seen from outside.
    for (std::size_t i = 0; i < sides; ++i) {
      const std::size_t j = (i + 1) % sides;
      triangle(next + i, next + j, next + sides + j);
      triangle(next + i, next + sides + j, next + sides + i);
    }
    next += 2 * sides;
  }
  for (const Column& column : c.columns) {
    for (std::size_t i = 0; i < c.pieces.size(); ++i) column.put(*c.pieces[i], data + column.offset + 4 * i);
  }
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
  // Moved in: a copy of a large plant's pieces costs more than making them.
  now.clear();
  now.push_back(sceneStep(run, geometry, geometry.updates()));
  return now;
}

void writeGltf(std::ostream& out, const std::vector<PlantRun>& runs) {
  tinygltf::Model model;
  model.asset.version = "2.0";
  model.asset.generator = "pipesim";
  tinygltf::Value::Object notes;
  notes["units"] = tinygltf::Value(std::string("metres, +Y up: pipesim's (x, y, z) in cm, +z up, as (x, z, -y) / 100"));
  notes["tube_sides"] = tinygltf::Value(std::string("3 below 1 cm of diameter, 6 below 10 cm, 12 from 10 cm"));
  notes["element_id"] = tinygltf::Value(std::string("table.csv's element_id, per vertex in _ELEMENT_ID"));
  model.asset.extras = tinygltf::Value(notes);
  model.materials.push_back(material("wood", kWood, false));
  model.materials.push_back(material("leaves", kLeaf, true));
  Buffer buffer(model);

  std::vector<std::vector<SceneStep>> now(runs.size());
  std::vector<const std::vector<SceneStep>*> steps;
  for (std::size_t p = 0; p < runs.size(); ++p) steps.push_back(&sceneSteps(runs[p], now[p]));
  const std::size_t scenes = runs.empty() ? 0 : steps[0]->size();
  std::vector<std::uint32_t> stepOf;
  for (std::size_t s = 0; s < scenes; ++s) stepOf.push_back((*steps[0])[s].step);
  // Every primitive laid out first, scene by scene and plant by plant; their
  // bytes then filled side by side.
  std::vector<Chunk> chunks;
  struct Placed {
    std::size_t scene, plant, first, end;  // chunks[first, end)
  };
  std::vector<Placed> meshes;
  for (std::size_t s = 0; s < scenes; ++s) {
    for (std::size_t p = 0; p < runs.size(); ++p) {
      const std::size_t first = chunks.size();
      if (s < steps[p]->size()) {
        const SceneStep& step = (*steps[p])[s];
        chunk(step, false, chunks);
        chunk(step, true, chunks);
      }
      meshes.push_back({s, p, first, chunks.size()});
    }
  }
  std::vector<tinygltf::Primitive> primitives;
  for (const Placed& m : meshes) {
    const std::uint32_t step = stepOf[m.scene];
    tinygltf::Value::Object about;
    about["plant"] = tinygltf::Value(runs[m.plant].simulation->description().name);
    about["plant_index"] = whole(m.plant + 1);
    about["step"] = whole(step);
    for (std::size_t c = m.first; c < m.end; ++c) primitives.push_back(lay(buffer, chunks[c], about));
  }
  unsigned char* data = buffer.allocate();
  std::size_t pieces = 0;
  for (const Chunk& c : chunks) pieces += c.pieces.size();
  const std::size_t parts = std::min(partsFor(pieces), chunks.size());
  const Turns turns;
  inParts(parts, [&](std::size_t k) {
    for (std::size_t c = k; c < chunks.size(); c += parts) fill(chunks[c], data, turns);
  });
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(chunks[c].position)];
    a.minValues.assign(chunks[c].lo, chunks[c].lo + 3);
    a.maxValues.assign(chunks[c].hi, chunks[c].hi + 3);
  }
  // The pieces are in the buffer now: their room goes back before the
  // writer copies the buffer once more.
  chunks = std::vector<Chunk>();
  now = std::vector<std::vector<SceneStep>>();

  std::size_t next = 0;
  for (std::size_t s = 0; s < scenes; ++s) {
    tinygltf::Scene scene;
    const std::uint32_t step = stepOf[s];
    scene.name = "step " + std::to_string(step);
    tinygltf::Value::Object sceneExtras;
    sceneExtras["step"] = whole(step);
    scene.extras = tinygltf::Value(sceneExtras);
    for (std::size_t p = 0; p < runs.size(); ++p, ++next) {
      const Placed& m = meshes[next];
      const std::string& name = runs[p].simulation->description().name;
      tinygltf::Mesh mesh;
      mesh.name = name + " at step " + std::to_string(step);
      for (std::size_t c = m.first; c < m.end; ++c) mesh.primitives.push_back(primitives[c]);
      tinygltf::Node node;
      node.name = name;
      // The stand place in double, as the table gives it.
      if (runs[p].standX != 0.0 || runs[p].standY != 0.0) {
        node.translation = {runs[p].standX / 100.0, 0.0, -runs[p].standY / 100.0};
      }
      tinygltf::Value::Object about;
      about["plant"] = tinygltf::Value(name);
      about["plant_index"] = whole(p + 1);
      about["step"] = whole(step);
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
