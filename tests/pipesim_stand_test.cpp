// A stand's plants in their places, the same in every output that places
// them: each description's "position", a stand file's rows, or a grid.

#include "tests/PipesimRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace pipesim_test;

const std::string kTree = std::string(PIPEMODEL_SOURCE_DIR) + "/tests/golden/young-tree.json";
const std::string kShrub = std::string(PIPEMODEL_SOURCE_DIR) + "/tests/golden/shrub.json";

struct Box {
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  void take(double x, double y, double margin) {
    lo[0] = std::min(lo[0], x - margin);
    lo[1] = std::min(lo[1], y - margin);
    hi[0] = std::max(hi[0], x + margin);
    hi[1] = std::max(hi[1], y + margin);
  }
  bool meets(const Box& o) const { return lo[0] < o.hi[0] && o.lo[0] < hi[0] && lo[1] < o.hi[1] && o.lo[1] < hi[1]; }
};

// The stand as the table gives it: each plant's stem base, and the crown
// each covers (its internodes' ends, as wide as their diameters).
struct Stand {
  std::map<std::string, std::pair<double, double>> bases;  // by plant index
  std::map<std::string, Box> crowns;
  Box all;     // with the internodes' widths
  Box points;  // their ends alone
};

Stand standOfTable(const fs::path& table) {
  Stand s;
  for (CsvRow& f : readCsv(table)) {
    if (f["axis"] == "1" && f["internode_index"] == "0") {
      s.bases[f["plant_index"]] = {std::stod(f["start_x_cm"]), std::stod(f["start_y_cm"])};
    }
    const double half = std::stod(f["diameter_cm"]) / 2.0;
    for (const char* end : {"start", "end"}) {
      const double x = std::stod(f[std::string(end) + "_x_cm"]), y = std::stod(f[std::string(end) + "_y_cm"]);
      s.crowns[f["plant_index"]].take(x, y, half);
      s.all.take(x, y, half);
      s.points.take(x, y, 0.0);
    }
  }
  return s;
}

// The cylinder table's roots, in cm, by plant index.
std::map<std::string, std::pair<double, double>> cylinderRoots(const fs::path& cylinders) {
  std::map<std::string, std::pair<double, double>> roots;
  for (CsvRow& f : readCsv(cylinders)) {
    if (f["parent_id"].empty()) roots[f["plant_index"]] = {std::stod(f["start_x_m"]) * 100, std::stod(f["start_y_m"]) * 100};
  }
  return roots;
}

// The PLY's vertices' horizontal extent.
Box plyExtent(const fs::path& ply) {
  const std::string text = readFile(ply);
  const std::size_t end = text.find("end_header\n");
  long vertices = 0;
  for (const std::string& line : lines(text.substr(0, end))) {
    if (line.rfind("element vertex ", 0) == 0) vertices = std::stol(line.substr(15));
  }
  Box box;
  std::size_t at = end + 11;
  for (long v = 0; v < vertices; ++v, at += 15) {
    float p[3];
    std::memcpy(p, text.data() + at, sizeof p);
    box.take(p[0], p[1], 0.0);
  }
  return box;
}

void expectNear(const std::pair<double, double>& got, const std::pair<double, double>& want, const std::string& what) {
  EXPECT_NEAR(got.first, want.first, 1e-6) << what;
  EXPECT_NEAR(got.second, want.second, 1e-6) << what;
}

// The stand rebuilt from the table: the cylinders stand where its stems
// do, the mesh covers what its internodes cover, and no two crowns of the
// default grid meet.
TEST_F(Pipesim, TheTableThePlyAndTheCylindersPlaceAStandAlike) {
  const Result r = run({"--plant", kTree, "--plant", kShrub, "--plant", kTree, "--plant", kShrub, "--steps", "12",
                        "--quiet", "--table", "t.csv", "--ply", "p.ply", "--cylinders", "c.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  const Stand stand = standOfTable(file("t.csv"));
  ASSERT_EQ(stand.bases.size(), 4u);
  const auto roots = cylinderRoots(file("c.csv"));
  for (const auto& [plant, base] : stand.bases) expectNear(roots.at(plant), base, "cylinders, plant " + plant);
  const Box mesh = plyExtent(file("p.ply"));
  // The mesh reaches past every internode's end, and no further than its
  // width (floats: a hundredth of a mm).
  for (int k = 0; k < 2; ++k) {
    EXPECT_GE(mesh.lo[k], stand.all.lo[k] - 1e-3) << k;
    EXPECT_LE(mesh.lo[k], stand.points.lo[k] + 1e-3) << k;
    EXPECT_LE(mesh.hi[k], stand.all.hi[k] + 1e-3) << k;
    EXPECT_GE(mesh.hi[k], stand.points.hi[k] - 1e-3) << k;
  }
  // A grid: two rows of two, the first plant at the origin.
  expectNear(stand.bases.at("1"), {0.0, 0.0}, "first plant");
  EXPECT_NEAR(stand.bases.at("2").second, 0.0, 1e-9);
  EXPECT_NEAR(stand.bases.at("3").first, 0.0, 1e-9);
  for (const auto& [a, crownA] : stand.crowns) {
    for (const auto& [b, crownB] : stand.crowns) {
      if (a < b) {
        EXPECT_FALSE(crownA.meets(crownB)) << "plants " << a << " and " << b;
      }
    }
  }
}

// A description's position, then a stand file's row over it, by name or
// by index; the plants not named keep their place.
TEST_F(Pipesim, PlantsStandWhereTheirDescriptionsAndTheStandFilePutThem) {
  std::string shrub = readFile(kShrub);
  shrub.insert(shrub.find('{') + 1, "\"position\": [-40, 25.5],");
  writeFile(file("placed.json"), shrub);
  writeFile(file("stand.csv"), "plant,x,y\n3,12,-7\n");
  const Result r = run({"--plant", kTree, "--plant", "placed.json", "--plant", kTree, "--steps", "6", "--quiet",
                        "--stand", "stand.csv", "--table", "t.csv", "--cylinders", "c.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  const Stand stand = standOfTable(file("t.csv"));
  expectNear(stand.bases.at("2"), {-40.0, 25.5}, "the description's position");
  expectNear(stand.bases.at("3"), {12.0, -7.0}, "the stand file's row");
  const auto roots = cylinderRoots(file("c.csv"));
  for (const auto& [plant, base] : stand.bases) expectNear(roots.at(plant), base, "cylinders, plant " + plant);
}

TEST_F(Pipesim, ABadStandFileIsBadInputNamingItsLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"x,y,plant\n", "pipesim: stand.csv:1: the header must be plant,x,y\n"},
      {"plant,x,y\nnobody,1,2\n", "pipesim: stand.csv:2: 'nobody' is neither a plant's name nor its index (1 to 1)\n"},
      {"plant,x,y\n1,1\n", "pipesim: stand.csv:2: must be plant,x,y\n"},
      {"plant,x,y\n1,1,north\n", "pipesim: stand.csv:2: x and y must be numbers of cm from -1e6 to 1e6\n"},
      {"plant,x,y\n1,1,2\nyoung-tree,3,4\n", "pipesim: stand.csv:3: plant 'young-tree' is placed twice\n"},
  };
  for (const auto& c : cases) {
    writeFile(file("stand.csv"), c.text);
    const Result r = run({"--plant", kTree, "--steps", "2", "--quiet", "--stand", "stand.csv", "--table", "t.csv"});
    EXPECT_EQ(r.code, 2) << c.text;
    EXPECT_EQ(r.err, c.message) << c.text;
  }
}

// Each plant draws from a stream of its own, set by the seed and its place
// in the stand: a plant grows alike alone, with another after it or with
// another before it in that place's stead, and two plants of one
// description beside each other differ.
TEST_F(Pipesim, EachPlantOfAStandDrawsFromAStreamOfItsOwn) {
  const std::string conifer = PIPEMODEL_SOURCE_DIR "/data/young-conifer.json";
  // Each plant's report figures as printed, step by step.
  const auto grown = [&](const std::vector<std::string>& plants, const std::string& tag) {
    std::vector<std::string> args = {"--steps", "12", "--seed", "5"};
    for (const std::string& p : plants) args.insert(args.end(), {"--plant", p});
    const Result r = run(args, tag);
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::vector<std::string>> byPlant(plants.size());
    std::size_t i = 0;
    for (const std::string& line : lines(r.out)) {
      Report ignored;
      if (parseReport(line, ignored)) byPlant[i++ % plants.size()].push_back(line.substr(0, line.find(" plant = ")));
    }
    return byPlant;
  };
  const auto alone = grown({conifer}, "alone");
  const auto pair = grown({conifer, conifer}, "pair");
  const auto second = grown({kTree, conifer}, "second");
  ASSERT_EQ(alone[0].size(), 12u);
  EXPECT_EQ(pair[0], alone[0]);
  EXPECT_NE(pair[1], pair[0]);
  EXPECT_EQ(second[1], pair[1]);
}

}  // namespace
