// The exchange formats as their users open them: the mesh read by a
// third-party reader, the cylinder table and the MTG read back and checked
// against the internode table and the report lines of the same run.

#include "tests/PipesimRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The leaf classes of the shipped plants and the test plants.
bool isLeafClass(const std::string& cls) { return cls == "leaf" || cls == "needles" || cls == "foliage"; }

using namespace pipesim_test;

// One row of the internode table.
struct Internode {
  int plant;
  int axis;
  std::string cls;
  int order, index;
  double length, diameter;
  double lowest;  // the lower of its ends' heights
};

// The table's columns by name: the first of `names` it has.
std::vector<Internode> readTable(const fs::path& path) {
  std::vector<Internode> rows;
  const std::vector<std::string> all = lines(readFile(path));
  if (all.empty()) return rows;
  const std::vector<std::string> header = split(all[0]);
  auto column = [&](std::initializer_list<const char*> names) {
    for (const char* n : names) {
      const auto it = std::find(header.begin(), header.end(), n);
      if (it != header.end()) return static_cast<std::size_t>(it - header.begin());
    }
    ADD_FAILURE() << "no column " << *names.begin() << " in " << all[0];
    return std::size_t{0};
  };
  const std::size_t plant = column({"plant_index"}), axis = column({"axis"}), cls = column({"axis_class", "class"}), order = column({"order"}),
                    index = column({"internode_index", "index"}), length = column({"length_cm"}),
                    diameter = column({"diameter_cm"}), startZ = column({"start_z_cm"}), endZ = column({"end_z_cm"});
  for (std::size_t i = 1; i < all.size(); ++i) {
    const std::vector<std::string> f = split(all[i]);
    rows.push_back({std::stoi(f[plant]), std::stoi(f[axis]), f[cls], std::stoi(f[order]), std::stoi(f[index]), std::stod(f[length]),
                    std::stod(f[diameter]), std::min(std::stod(f[startZ]), std::stod(f[endZ]))});
  }
  return rows;
}

bool haveAssimp() { return std::system("command -v assimp > /dev/null 2>&1") == 0; }

// What `assimp info` reports of a mesh.
struct MeshInfo {
  long vertices = -1, faces = -1;
  std::array<double, 3> min{}, max{};
};

MeshInfo assimpInfo(const fs::path& mesh, bool raw) {
  const std::string log = mesh.string() + (raw ? ".raw" : "") + ".assimp.log";
  const std::string command =
      "assimp info '" + mesh.string() + "'" + (raw ? " --raw" : "") + " > '" + log + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << readFile(log);
  MeshInfo m;
  for (const std::string& line : lines(readFile(log))) {
    auto after = [&](const char* label) {
      return line.rfind(label, 0) == 0 ? line.substr(std::char_traits<char>::length(label)) : std::string();
    };
    auto point = [&](const std::string& text, std::array<double, 3>& p) {
      EXPECT_EQ(std::sscanf(text.c_str(), " (%lf %lf %lf)", &p[0], &p[1], &p[2]), 3) << line;
    };
    if (!after("Vertices:").empty()) m.vertices = std::stol(after("Vertices:"));
    if (!after("Faces:").empty()) m.faces = std::stol(after("Faces:"));
    if (!after("Minimum point").empty()) point(after("Minimum point"), m.min);
    if (!after("Maximum point").empty()) point(after("Maximum point"), m.max);
  }
  return m;
}

// Counts in the PLY header.
std::map<std::string, long> plyHeader(const fs::path& path) {
  std::map<std::string, long> counts;
  const std::string text = readFile(path);
  const std::string header = text.substr(0, text.find("end_header\n"));
  for (const std::string& line : lines(header)) {
    if (line.rfind("element ", 0) != 0) continue;
    const std::vector<std::string> f = split(line, ' ');
    counts[f[1]] = std::stol(f[2]);
  }
  counts["ascii"] = header.find("format binary_little_endian 1.0\n") == std::string::npos;
  counts["units"] = header.find("\ncomment units cm\n") != std::string::npos;
  return counts;
}

TEST_F(Pipesim, TheMeshReadsBackWithATubePerInternodeAndAQuadPerLeaf) {
  if (!haveAssimp()) GTEST_SKIP() << "assimp is not installed (Debian package assimp-utils)";
  const Result r = run({"--steps", "30", "--quiet", "--ply", "tree.ply", "--table", "t.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  long wood = 0, leaves = 0;
  for (const Internode& i : readTable(file("t.csv"))) (isLeafClass(i.cls) ? leaves : wood) += 1;
  ASSERT_GT(wood, 100);
  ASSERT_GT(leaves, 100);
  const std::map<std::string, long> header = plyHeader(file("tree.ply"));
  EXPECT_EQ(header.at("ascii"), 0);
  EXPECT_EQ(header.at("units"), 1);
  EXPECT_EQ(header.at("vertex"), 16 * wood + 4 * leaves);
  EXPECT_EQ(header.at("face"), 8 * wood + leaves);
  const MeshInfo raw = assimpInfo(file("tree.ply"), true);
  EXPECT_EQ(raw.vertices, 16 * wood + 4 * leaves);
  EXPECT_EQ(raw.faces, 8 * wood + leaves);
  // Triangulated, every quad is two triangles.
  EXPECT_EQ(assimpInfo(file("tree.ply"), false).faces, 2 * (8 * wood + leaves));
  // The stem stands on the origin and its top is as high as the stem is
  // long; only leaves, slanting up from the top, reach higher. The ground
  // holds the lines the host places: a low branch turned onto it reaches
  // below by its tube's radius, a low leaf's quad by at most half its width
  // less its height, nothing more.
  const std::vector<Report> reports = pipesim_test::reports(r.out);
  ASSERT_EQ(reports.size(), 30u);
  const double height = reports.back().height;
  double below = 0.0;
  for (const Internode& i : readTable(file("t.csv"))) {
    if (isLeafClass(i.cls)) below = std::max(below, i.diameter / 2 - i.lowest);
    else if (i.axis != 1 && i.lowest < 1e-3) below = std::max(below, i.diameter / 2);
  }
  EXPECT_LE(raw.min[2], 1e-4);
  EXPECT_GE(raw.min[2], -below - 1e-4);
  EXPECT_GE(raw.max[2], height - 1e-3 * height);
  double longestLeaf = 0.0;
  for (const Internode& i : readTable(file("t.csv"))) {
    if (isLeafClass(i.cls)) longestLeaf = std::max(longestLeaf, i.length + i.diameter);
  }
  EXPECT_LE(raw.max[2], height + longestLeaf);
}

// Every side of every tube faces outward: its normal, by the right-hand
// rule over its vertices in order, points away from the tube's centre.
TEST_F(Pipesim, TheMeshTubesFaceOutward) {
  const Result r = run({"--steps", "8", "--quiet", "--ply", "tree.ply"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string text = readFile(file("tree.ply"));
  const std::map<std::string, long> header = plyHeader(file("tree.ply"));
  std::size_t at = text.find("end_header\n") + 11;
  struct Vertex {
    float p[3];
    bool wood;
  };
  std::vector<Vertex> vertices(static_cast<std::size_t>(header.at("vertex")));
  for (Vertex& v : vertices) {
    std::memcpy(v.p, text.data() + at, sizeof v.p);
    v.wood = static_cast<unsigned char>(text[at + 12]) == 107;
    at += 15;
  }
  int outward = 0;
  long woodFaces = 0;
  std::size_t tube = 0;
  for (long f = 0; f < header.at("face"); ++f) {
    ASSERT_EQ(text[at], 4);
    std::uint32_t index[4];
    std::memcpy(index, text.data() + at + 1, sizeof index);
    at += 17;
    if (!vertices[index[0]].wood) continue;
    // A tube is its 16 vertices, two rings of 8, in a row, and its 8 sides
    // in a row, the first starting at the tube's first vertex.
    if (woodFaces++ % 8 == 0) tube = index[0];
    double centre[3] = {0, 0, 0}, face[3] = {0, 0, 0};
    for (std::size_t k = 0; k < 16; ++k) {
      for (int c = 0; c < 3; ++c) centre[c] += vertices[tube + k].p[c] / 16.0;
    }
    for (std::uint32_t i : index) {
      for (int c = 0; c < 3; ++c) face[c] += vertices[i].p[c] / 4.0;
    }
    const float* v0 = vertices[index[0]].p;
    const float* v1 = vertices[index[1]].p;
    const float* v3 = vertices[index[3]].p;
    const double a[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
    const double b[3] = {v3[0] - v0[0], v3[1] - v0[1], v3[2] - v0[2]};
    const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double out = n[0] * (face[0] - centre[0]) + n[1] * (face[1] - centre[1]) + n[2] * (face[2] - centre[2]);
    if (out == 0.0) continue;  // a tube of no width
    EXPECT_GT(out, 0.0) << "face " << f;
    if (out <= 0.0) return;
    ++outward;
  }
  EXPECT_GT(outward, 100);
}

// Two internodes of 8 up the stem, each with a horizontal leaf: the box of
// the mesh is that of the stem's tube and the two blades, the second turned
// by the default divergence of 137.5 degrees from the first.
TEST_F(Pipesim, TheMeshBoxIsThatOfTheStemAndItsLeaves) {
  if (!haveAssimp()) GTEST_SKIP() << "assimp is not installed (Debian package assimp-utils)";
  std::string plant = kShortLivedLeaves;
  plant.replace(plant.find("\"lifespan\": 3"), 13, "\"lifespan\": 3, \"angle\": 90");
  writeFile(file("plant.json"), plant);
  const Result r = run({"--plant", "plant.json", "--params", params(), "--steps", "2", "--quiet", "--ply", "m.ply",
                        "--table", "t.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::array<double, 3> lo{0, 0, 0}, hi{0, 0, 16};
  auto take = [&](double x, double y, double z) {
    const double p[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  };
  int leaves = 0;
  for (const Internode& i : readTable(file("t.csv"))) {
    if (i.cls == "stem") {
      // An octagon with a vertex on each axis.
      take(-i.diameter / 2, -i.diameter / 2, 0);
      take(i.diameter / 2, i.diameter / 2, 16);
      continue;
    }
    // Axis 2 is the first leaf, on the first internode.
    ++leaves;
    const double phi = (i.axis == 2 ? 0.0 : 137.5) * 3.14159265358979323846 / 180.0;
    const double z = i.axis == 2 ? 8.0 : 16.0;
    const double dx = std::cos(phi), dy = std::sin(phi), w = i.diameter / 2;
    for (double s : {0.0, i.length}) {
      for (double side : {-w, w}) take(s * dx - side * dy, s * dy + side * dx, z);
    }
  }
  ASSERT_EQ(leaves, 2);
  const MeshInfo m = assimpInfo(file("m.ply"), true);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(m.min[k], lo[k], 1e-4) << "min " << k;
    EXPECT_NEAR(m.max[k], hi[k], 1e-4) << "max " << k;
  }
}

// The cylinder table as a QSM reader takes it: a chain of cylinders from
// the base, each starting where its parent ends, as thick as the internode
// table says and, along the stem, as long as the stem.
TEST_F(Pipesim, CylindersChainFromTheBaseWithTheTablesRadii) {
  const Result r = run({"--steps", "30", "--quiet", "--cylinders", "c.csv", "--table", "t.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  struct Cylinder {
    std::string parent;
    int branch, order, position;
    double start[3], axis[3], length, radius;
  };
  const std::vector<std::string> rows = lines(readFile(file("c.csv")));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0],
            "plant,plant_index,cylinder_id,parent_id,branch_id,branch_order,position_in_branch,"
            "start_x_m,start_y_m,start_z_m,axis_x,axis_y,axis_z,length_m,radius_m,internode_index,element_id");
  // The table's element ids by axis and internode index.
  std::map<std::pair<std::string, std::string>, std::string> elementIds;
  for (CsvRow& f : readCsv(file("t.csv"))) elementIds[{f["axis"], f["internode_index"]}] = f["element_id"];
  std::map<long, Cylinder> cylinders;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> f = split(rows[i]);
    ASSERT_EQ(f.size(), 17u) << rows[i];
    // The table's keys, either of which joins the two.
    EXPECT_EQ(std::stoi(f[15]), std::stoi(f[6]) - 1) << rows[i];
    EXPECT_EQ(f[16], (elementIds[{f[4], f[15]}])) << rows[i];
    Cylinder c{f[3], std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6]), {}, {}, std::stod(f[13]), std::stod(f[14])};
    for (int k = 0; k < 3; ++k) {
      c.start[k] = std::stod(f[7 + k]);
      c.axis[k] = std::stod(f[10 + k]);
    }
    EXPECT_TRUE(cylinders.emplace(std::stol(f[2]), c).second) << rows[i];
  }
  // One per woody internode, each as thick as the table's diameter.
  std::map<std::pair<int, int>, double> diameters;
  for (const Internode& i : readTable(file("t.csv"))) {
    if (!isLeafClass(i.cls)) diameters[{i.axis, i.index}] = i.diameter;
  }
  ASSERT_GT(diameters.size(), 100u);
  EXPECT_EQ(cylinders.size(), diameters.size());
  int roots = 0, laterals = 0;
  double stem = 0.0;
  for (const auto& [id, c] : cylinders) {
    const auto d = diameters.find({c.branch, c.position - 1});
    ASSERT_NE(d, diameters.end()) << id;
    EXPECT_NEAR(c.radius, d->second / 200.0, 1e-8 * d->second) << id;
    EXPECT_NEAR(c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2], 1.0, 1e-12) << id;
    if (c.order == 0) stem += c.length;
    if (c.parent.empty()) {
      ++roots;
      EXPECT_EQ(c.order, 0);
      EXPECT_EQ(c.position, 1);
      for (double x : c.start) EXPECT_EQ(x, 0.0) << id;
      continue;
    }
    const auto parent = cylinders.find(std::stol(c.parent));
    ASSERT_NE(parent, cylinders.end()) << id;
    const Cylinder& p = parent->second;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(c.start[k], p.start[k] + p.axis[k] * p.length, 1e-9) << id << " from " << c.parent;
    }
    // Along a branch, or from the bearer one order down.
    if (c.position > 1) {
      EXPECT_EQ(p.branch, c.branch) << id;
      EXPECT_EQ(p.position, c.position - 1) << id;
    } else {
      EXPECT_EQ(p.order, c.order - 1) << id;
      ++laterals;
    }
  }
  EXPECT_EQ(roots, 1);
  EXPECT_GT(laterals, 10);
  const std::vector<Report> reports = pipesim_test::reports(r.out);
  ASSERT_FALSE(reports.empty());
  expectSameFigure(reports.back().height, stem * 100.0, "stem length");
}

// The MTG read by an independent reader (tests/mtg_reader.py), which
// rebuilds the tree and checks that each internode ends as far from the end
// of the one below it as it is long: the same axes with the same internodes
// as the internode table, and the same bearers as the cylinder table.
TEST_F(Pipesim, TheMtgHoldsTheTreeOfTheTables) {
  writeFile(file("short.json"), kShortLivedLeaves);
  const std::string tree = std::string(PIPEMODEL_SOURCE_DIR) + "/tests/golden/young-tree.json";
  const Result r = run({"--plant", tree, "--plant", "short.json", "--steps", "12", "--quiet", "--mtg", "p.mtg",
                        "--table", "t.csv", "--cylinders", "c.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string command = "python3 '" + std::string(PIPEMODEL_SOURCE_DIR) + "/tests/mtg_reader.py' '" +
                              path("p.mtg") + "' > '" + path("mtg.out") + "' 2> '" + path("mtg.err") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile(file("mtg.err"));
  // Each plant's vertex carries its name, as the tables give it.
  std::map<std::string, std::string> names;
  for (CsvRow& f : readCsv(file("t.csv"))) names[f["plant_index"]] = f["plant"];
  int named = 0;
  for (const std::string& line : lines(readFile(file("p.mtg")))) {
    if (line.rfind("/P", 0) != 0) continue;
    EXPECT_EQ(line.substr(line.rfind('\t') + 1), names[line.substr(2, line.find('\t') - 2)]) << line;
    ++named;
  }
  EXPECT_EQ(named, 2);

  // (plant, axis) -> lengths by internode, and order.
  std::map<std::pair<int, int>, std::vector<double>> table;
  std::map<std::pair<int, int>, int> orderOf;
  for (const Internode& i : readTable(file("t.csv"))) {
    std::vector<double>& l = table[{i.plant, i.axis}];
    ASSERT_EQ(static_cast<int>(l.size()), i.index);
    l.push_back(i.length);
    orderOf[{i.plant, i.axis}] = i.order;
  }
  // (plant, branch) -> (bearer branch, bearer position) of the woody laterals.
  std::map<std::pair<int, long>, std::pair<int, int>> cylinderAt;  // (plant, cylinder) -> (branch, position)
  std::map<std::pair<int, int>, std::pair<int, int>> woodyBearer;
  const std::vector<std::string> cylinders = lines(readFile(file("c.csv")));
  for (std::size_t i = 1; i < cylinders.size(); ++i) {
    const std::vector<std::string> f = split(cylinders[i]);
    const int plant = std::stoi(f[1]);
    cylinderAt[{plant, std::stol(f[2])}] = {std::stoi(f[4]), std::stoi(f[6])};
    if (f[6] == "1" && !f[3].empty()) woodyBearer[{plant, std::stoi(f[4])}] = {0, std::stoi(f[3])};
  }
  for (auto& [key, bearer] : woodyBearer) bearer = cylinderAt.at({key.first, bearer.second});

  std::set<std::pair<int, int>> seen;
  int woodyLaterals = 0, plants[3] = {0, 0, 0};
  for (const std::string& line : lines(readFile(file("mtg.out")))) {
    std::istringstream in(line);
    int plant = 0, axis = 0, bearer = 0, position = 0;
    std::size_t count = 0;
    ASSERT_TRUE(in >> plant >> axis >> bearer >> position >> count) << line;
    ASSERT_TRUE(plant == 1 || plant == 2) << line;
    ++plants[plant];
    EXPECT_TRUE(seen.insert({plant, axis}).second) << line;
    const auto t = table.find({plant, axis});
    ASSERT_NE(t, table.end()) << line;
    ASSERT_EQ(count, t->second.size()) << line;
    for (std::size_t k = 0; k < count; ++k) {
      double length = 0;
      ASSERT_TRUE(in >> length) << line;
      EXPECT_EQ(length, t->second[k]) << line << " internode " << k + 1;
    }
    if (bearer == 0) {
      EXPECT_EQ(orderOf.at({plant, axis}), 0) << line;
      continue;
    }
    EXPECT_EQ(orderOf.at({plant, axis}), orderOf.at({plant, bearer}) + 1) << line;
    const auto w = woodyBearer.find({plant, axis});
    if (w != woodyBearer.end()) {
      EXPECT_EQ(w->second, std::make_pair(bearer, position)) << line;
      ++woodyLaterals;
    }
  }
  EXPECT_EQ(seen.size(), table.size());
  EXPECT_EQ(woodyLaterals, static_cast<int>(woodyBearer.size()));
  EXPECT_GT(woodyLaterals, 4);
  EXPECT_GT(plants[1], 10);
  EXPECT_EQ(plants[2], 1);  // its leaves have fallen
}

}  // namespace

// The internode table alone rebuilds the plant: every internode starts where
// the one below it on its axis ends, a lateral where its bearing internode
// ends, and the ids and steps of the elements are those of the shorter run.
TEST_F(Pipesim, TheTableRebuildsTheTreeAndDatesEachElement) {
  for (const char* steps : {"5", "9"}) {
    // A tree that sheds nothing: every woody internode of the shorter run is
    // still there in the longer one.
    const Result r = run({"--steps", steps, "--quiet", "--plant", PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json",
                          "--table", std::string("t") + steps + ".csv"});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  using Key = std::pair<std::string, int>;  // axis, internode index
  auto byInternode = [](const std::vector<CsvRow>& rows) {
    std::map<Key, CsvRow> out;
    for (const CsvRow& f : rows) out[{f.at("axis"), std::stoi(f.at("internode_index"))}] = f;
    return out;
  };
  const std::vector<CsvRow> rows = readCsv(file("t9.csv"));
  const std::map<Key, CsvRow> at9 = byInternode(rows);
  const std::map<Key, CsvRow> at5 = byInternode(readCsv(file("t5.csv")));
  auto start = [](const CsvRow& f) { return f.at("start_x_cm") + ' ' + f.at("start_y_cm") + ' ' + f.at("start_z_cm"); };
  auto end = [](const CsvRow& f) { return f.at("end_x_cm") + ' ' + f.at("end_y_cm") + ' ' + f.at("end_z_cm"); };
  std::set<std::string> ids;
  int laterals = 0, late = 0;
  for (const CsvRow& f : rows) {
    const std::string where = "axis " + f.at("axis") + " internode " + f.at("internode_index");
    EXPECT_TRUE(ids.insert(f.at("element_id")).second) << where << ": element id " << f.at("element_id") << " twice";
    const int index = std::stoi(f.at("internode_index"));
    const int step = std::stoi(f.at("step_appeared"));
    EXPECT_GE(step, 1) << where;
    EXPECT_LE(step, 9) << where;
    if (index > 0) {
      const CsvRow& below = at9.at({f.at("axis"), index - 1});
      EXPECT_EQ(start(f), end(below)) << where;
      EXPECT_GE(step, std::stoi(below.at("step_appeared"))) << where;
    } else if (f.at("axis") == "1") {
      EXPECT_EQ(f.at("bearer_axis") + f.at("bearer_internode_index"), "") << where;
      EXPECT_EQ(start(f), "0 0 0");
    } else {
      ++laterals;
      const auto bearer = at9.find({f.at("bearer_axis"), std::stoi(f.at("bearer_internode_index"))});
      ASSERT_NE(bearer, at9.end()) << where << ": no bearing internode";
      EXPECT_EQ(start(f), end(bearer->second)) << where;
      EXPECT_EQ(std::stoi(f.at("order")), std::stoi(bearer->second.at("order")) + 1) << where;
      EXPECT_GE(step, std::stoi(bearer->second.at("step_appeared"))) << where;
    }
    if (isLeafClass(f.at("axis_class"))) continue;  // leaves fall
    const auto earlier = at5.find({f.at("axis"), index});
    if (step > 5) {
      ++late;
      EXPECT_EQ(earlier, at5.end()) << where << " appeared at step " << step << " but is in the 5-step table";
      continue;
    }
    ASSERT_NE(earlier, at5.end()) << where << " appeared at step " << step << " but is not in the 5-step table";
    for (const char* column : {"element_id", "step_appeared", "bearer_axis", "bearer_internode_index"}) {
      EXPECT_EQ(earlier->second.at(column), f.at(column)) << where << ": " << column;
    }
    EXPECT_EQ(start(earlier->second), start(f)) << where;
    EXPECT_EQ(end(earlier->second), end(f)) << where;
  }
  EXPECT_GT(laterals, 10);
  EXPECT_GT(late, 10);
  for (const auto& [key, f] : at5) {
    if (isLeafClass(f.at("axis_class"))) continue;
    EXPECT_EQ(at9.count(key), 1u) << "axis " << key.first << " internode " << key.second;
  }
}
