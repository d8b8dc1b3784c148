// The pictures and the ring table as a user opens them: rendered by a real
// SVG renderer, read back, and checked against the figures of the run.

#include "tests/PipesimRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace pipesim_test;

// Renders an SVG to PNG with rsvg-convert, which refuses what it cannot
// draw; true when it succeeded.
bool renders(const fs::path& svg, std::string& why) {
  const std::string png = svg.string() + ".png";
  const std::string log = svg.string() + ".rsvg.log";
  const std::string command = "rsvg-convert '" + svg.string() + "' -o '" + png + "' > '" + log + "' 2>&1";
  const bool ok = std::system(command.c_str()) == 0 && fs::exists(png) && fs::file_size(png) > 0;
  why = readFile(log);
  return ok;
}

bool haveRenderer() { return std::system("command -v rsvg-convert > /dev/null 2>&1") == 0; }

// Runs a small Python script on files of the test and returns what it printed.
std::string python(const Pipesim& test, const fs::path& dir, const std::string& script,
                   const std::vector<std::string>& args) {
  const fs::path file = dir / "script.py";
  writeFile(file, script);
  std::string command = "python3 '" + file.string() + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " > '" + (dir / "script.out").string() + "' 2>&1";
  const int code = std::system(command.c_str());
  const std::string out = readFile(dir / "script.out");
  EXPECT_EQ(code, 0) << out;
  (void)test;
  return out;
}

TEST_F(Pipesim, EveryPictureRendersForOneStepAndForMany) {
  if (!haveRenderer()) GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
  for (const char* steps : {"1", "30"}) {
    const std::string tag = std::string("steps") + steps;
    const Result r = run({"--steps", steps, "--quiet", "--svg", tag + "-tree.svg", "--chart", tag + "-chart.svg",
                          "--disc", tag + "-disc.svg"},
                         tag);
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* kind : {"-tree.svg", "-chart.svg", "-disc.svg"}) {
      std::string why;
      EXPECT_TRUE(renders(file(tag + kind), why)) << tag << kind << ": " << why;
    }
  }
}

// Steps whose figures no output reads skip measuring them: the drawing,
// which reads the last step's, and the chart, which reads every step's,
// are the same with the series beside them or alone.
TEST_F(Pipesim, TheFiguresOfAPictureDoNotDependOnTheOtherOutputs) {
  const Result alone = run({"--steps", "30", "--quiet", "--svg", "a.svg"}, "alone");
  ASSERT_EQ(alone.code, 0) << alone.err;
  const Result chart = run({"--steps", "30", "--quiet", "--chart", "c.svg"}, "chart");
  ASSERT_EQ(chart.code, 0) << chart.err;
  const Result all = run({"--steps", "30", "--quiet", "--svg", "b.svg", "--chart", "d.svg", "--series", "s.csv"}, "all");
  ASSERT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(alone.out, all.out);
  EXPECT_NE(readFile(path("a.svg")).find("age 30, height "), std::string::npos);
  EXPECT_EQ(readFile(path("a.svg")), readFile(path("b.svg")));
  EXPECT_EQ(readFile(path("c.svg")), readFile(path("d.svg")));
}

// Outputs that read where elements stood when they appeared make the run
// follow every step's placement; without them it follows none. Each of them
// is the same written alone as beside all the others.
TEST_F(Pipesim, AnOutputThatReadsThePlacementIsTheSameAloneAsBesideTheOthers) {
  const std::vector<std::string> placed = {"--table", "--svg", "--ply", "--cylinders", "--mtg"};
  std::vector<std::string> all = {"--steps", "30", "--quiet", "--series", "all-series.csv"};
  for (const std::string& option : placed) {
    all.push_back(option);
    all.push_back("all" + option);
  }
  const Result together = run(all, "together");
  ASSERT_EQ(together.code, 0) << together.err;
  for (const std::string& option : placed) {
    const Result alone = run({"--steps", "30", "--quiet", option, "alone" + option}, "alone" + option);
    ASSERT_EQ(alone.code, 0) << alone.err;
    EXPECT_EQ(alone.out, together.out) << option;
    const std::string written = readFile(path("alone" + option));
    EXPECT_FALSE(written.empty()) << option;
    EXPECT_TRUE(written == readFile(path("all" + option))) << option << " differs";
  }
}

// The chart: DBH starts where the stem reaches breast height, a single step
// is a dot, and past twelve plants the stand is drawn as panels of twelve,
// each plant of a panel in a style of its own and a dash meaning DBH only.
TEST_F(Pipesim, TheChartShowsOnlyWhatWasMeasuredAndKeepsPlantsApart) {
  const Result one = run({"--steps", "1", "--quiet", "--chart", "one.svg"}, "one");
  ASSERT_EQ(one.code, 0) << one.err;
  const std::string dots = python(*this, dir_,
                                  "import sys, xml.etree.ElementTree as E\n"
                                  "ns = '{http://www.w3.org/2000/svg}'\n"
                                  "c = E.parse(sys.argv[1]).getroot()\n"
                                  "print(len(list(c.iter(ns + 'circle'))), len(list(c.iter(ns + 'polyline'))))\n",
                                  {path("one.svg")});
  // The stem length of the first step; no DBH below breast height.
  EXPECT_EQ(dots, "1 0\n");

  const Result thirty = run({"--steps", "30", "--quiet", "--chart", "c.svg", "--series", "s.csv"}, "thirty");
  ASSERT_EQ(thirty.code, 0) << thirty.err;
  int firstDbhAge = 0;
  for (CsvRow& f : readCsv(file("s.csv"))) {
    if (!f["dbh_cm"].empty() && !firstDbhAge) firstDbhAge = std::stoi(f["age"]);
  }
  ASSERT_GT(firstDbhAge, 1);
  // The x of the DBH line's first point is that age; the length line starts at 1.
  const std::string starts = python(*this, dir_,
                                    "import sys, xml.etree.ElementTree as E\n"
                                    "ns = '{http://www.w3.org/2000/svg}'\n"
                                    "c = E.parse(sys.argv[1]).getroot()\n"
                                    "lines = list(c.iter(ns + 'polyline'))\n"
                                    "x = lambda l: float(l.get('points').split()[0].split(',')[0])\n"
                                    "solid = [l for l in lines if not l.get('stroke-dasharray')]\n"
                                    "dashed = [l for l in lines if l.get('stroke-dasharray')]\n"
                                    "ticks = {t.text: float(t.get('x')) for t in c.iter(ns + 'text') if t.get('text-anchor') == 'middle' and t.get('x')}\n"
                                    "print(len(solid), len(dashed), round((x(dashed[0]) - x(solid[0])) / (ticks['10'] - ticks['0']) * 10))\n",
                                    {path("c.svg")});
  std::ostringstream expected;
  expected << "1 1 " << firstDbhAge - 1 << "\n";
  EXPECT_EQ(starts, expected.str());

  std::vector<std::string> stand = {"--steps", "4", "--quiet", "--chart", "stand.svg"};
  // Without its "name", each plant is named by its file.
  std::string tree = readFile(PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json");
  tree.erase(tree.find("\"name\": \"young-tree\","), std::string("\"name\": \"young-tree\",").size());
  for (int i = 1; i <= 13; ++i) {
    writeFile(file("p" + std::to_string(i) + ".json"), tree);
    stand.insert(stand.end(), {"--plant", "p" + std::to_string(i) + ".json"});
  }
  const Result many = run(stand, "stand");
  ASSERT_EQ(many.code, 0) << many.err;
  const std::string styles = python(*this, dir_,
                                    "import sys, xml.etree.ElementTree as E\n"
                                    "ns = '{http://www.w3.org/2000/svg}'\n"
                                    "c = E.parse(sys.argv[1]).getroot()\n"
                                    "for g in c.findall(ns + 'g'):\n"
                                    "  if not g.get('transform'): continue\n"
                                    "  lines = list(g.iter(ns + 'polyline'))\n"
                                    "  s = {(l.get('stroke'), l.get('stroke-dasharray')) for l in lines}\n"
                                    "  print(len(lines), len(s), sorted({str(l.get('stroke-dasharray')) for l in lines}))\n",
                                    {path("stand.svg")});
  // Two panels; two lines of each plant, all distinct within a panel, and
  // only the two patterns of length (solid) and DBH (dashed).
  EXPECT_EQ(styles, "24 24 ['6 4', 'None']\n2 2 ['6 4', 'None']\n");
}

// A plant of almost two million internodes: a short stem with whorls of ten
// branches, each internode of a branch bearing a twig of eleven internodes
// with a leaf on every one (1.84 million internodes at the fourth step).
constexpr const char* kSprawl = R"({
  "stem": "stem",
  "classes": [
    { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 200, "maxGrowthUnits": 1,
      "length": { "initial": 8, "final": 8, "approach": 0 }, "diameter": { "initial": 0.4, "final": 0.4, "approach": 0 },
      "branches": [ { "class": "branch", "at": "all", "count": 10, "delay": 1, "maxOrder": 1 } ] },
    { "name": "branch", "kind": "woody", "rhythm": 1, "testsPerGu": 20, "maxGrowthUnits": 2, "angle": 60,
      "length": { "initial": 4, "final": 4, "approach": 0 }, "diameter": { "initial": 0.3, "final": 0.3, "approach": 0 },
      "branches": [ { "class": "twig", "at": "all", "delay": 1, "maxOrder": 2 } ] },
    { "name": "twig", "kind": "woody", "rhythm": 1, "testsPerGu": 11, "maxGrowthUnits": 1, "angle": 45,
      "length": { "initial": 1, "final": 1, "approach": 0 }, "diameter": { "initial": 0.2, "final": 0.2, "approach": 0 },
      "branches": [ { "class": "leaf", "at": "all", "maxOrder": 3 } ] },
    { "name": "leaf", "kind": "leaf", "internodeLevel": 1, "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1,
      "length": { "initial": 2, "final": 2, "approach": 0 }, "diameter": { "initial": 1, "final": 1, "approach": 0 },
      "lifespan": 10, "angle": 60 }
  ]
})";

// The drawing of such a plant stays small enough for a renderer to open:
// a few megabytes and far below librsvg's limit of a million elements, with
// every woody axis still drawn and its labels inside the picture.
TEST_F(Pipesim, TheDrawingOfTwoMillionInternodesStaysSmall) {
#ifdef PIPEMODEL_SANITIZED
  GTEST_SKIP() << "1.8 million internodes take too long under the sanitizers";
#endif
  writeFile(file("sprawl.json"), kSprawl);
  const Result r = run({"--plant", "sprawl.json", "--steps", "4", "--quiet", "--svg", "tree.svg"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto bytes = fs::file_size(file("tree.svg"));
  EXPECT_LT(bytes, 5u << 20);
  const std::string counts = python(*this, dir_,
                                    "import sys, re, xml.etree.ElementTree as E\n"
                                    "ns = '{http://www.w3.org/2000/svg}'\n"
                                    "d = E.parse(sys.argv[1]).getroot()\n"
                                    "width = float(d.get('width'))\n"
                                    "wood = [g for g in d.iter(ns + 'g') if g.get('fill') == '#6b4423'][0]\n"
                                    "for t in d.iter(ns + 'text'):\n"
                                    "    half = 0.3 * float(t.get('font-size')) * len(t.text) if t.get('text-anchor') == 'middle' else 0\n"
                                    "    assert half <= float(t.get('x')) <= width - half, (t.text, t.get('x'), width)\n"
                                    "print(sum(1 for _ in d.iter()), len(list(wood.iter(ns + 'path'))))\n",
                                    {path("tree.svg")});
  long elements = 0, woodPaths = 0;
  std::istringstream(counts) >> elements >> woodPaths;
  EXPECT_LT(elements, 200000) << counts;
  // The stem, 2 000 branches and 80 000 twigs.
  EXPECT_EQ(woodPaths, 1 + 2000 + 80000) << counts;
  if (haveRenderer()) {
    std::string why;
    EXPECT_TRUE(renders(file("tree.svg"), why)) << why;
  }
}

// The ring table agrees with the internode table, ring by ring, and the
// disc draws the breast-height internode's rings.
TEST_F(Pipesim, RingsAddUpToTheirInternodes) {
  const Result r = run({"--steps", "25", "--quiet", "--table", "t.csv", "--rings", "r.csv", "--disc", "d.svg"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> rings = lines(readFile(file("r.csv")));
  ASSERT_GT(rings.size(), 1u);
  EXPECT_EQ(rings[0], "plant,plant_index,axis,internode_index,ring,step,surface_cm2,radius_cm,width_cm,element_id");
  struct Seen {
    int rings = 0;
    double lastSurface = 0.0;
    double radius = 0.0;
    double widths = 0.0;
    int firstStep = 0;
    std::string elementId;
  };
  std::map<std::pair<std::string, std::string>, Seen> byInternode;
  for (std::size_t i = 1; i < rings.size(); ++i) {
    const std::vector<std::string> f = split(rings[i]);
    ASSERT_EQ(f.size(), 10u) << rings[i];
    Seen& s = byInternode[{f[2], f[3]}];
    ++s.rings;
    // The same internode ring after ring: one element id.
    if (s.rings == 1) s.elementId = f[9];
    EXPECT_EQ(f[9], s.elementId) << rings[i];
    EXPECT_EQ(std::stoi(f[4]), s.rings) << rings[i];
    if (s.rings == 1) s.firstStep = std::stoi(f[5]);
    EXPECT_EQ(std::stoi(f[5]), s.firstStep + s.rings - 1) << rings[i];
    const double radius = std::stod(f[7]);
    EXPECT_GE(radius, s.radius) << rings[i];
    s.radius = radius;
    s.widths += std::stod(f[8]);
    s.lastSurface = std::stod(f[6]);
  }
  std::size_t woody = 0;
  for (CsvRow& f : readCsv(file("t.csv"))) {
    if (f["rings"].empty()) continue;
    ++woody;
    const std::string at = "axis " + f["axis"] + " internode " + f["internode_index"];
    const Seen& s = byInternode[{f["axis"], f["internode_index"]}];
    EXPECT_EQ(s.rings, std::stoi(f["rings"])) << at;
    // Both keys join the two tables.
    EXPECT_EQ(s.elementId, f["element_id"]) << at;
    EXPECT_EQ(s.firstStep + s.rings - 1, 25) << at;
    const double youngest = std::stod(f["youngest_ring_surface_cm2"]);
    EXPECT_NEAR(s.lastSurface, youngest, 1e-6 * std::fabs(youngest) + 1e-12) << at;
    EXPECT_NEAR(s.widths, s.radius, 1e-6 * s.radius) << at;
  }
  EXPECT_EQ(woody, byInternode.size());
  // The disc: the breast-height internode of the stem with one circle per
  // ring, and the bark's outline.
  const std::string circles = python(*this, dir_,
                                     "import sys, xml.etree.ElementTree as E\n"
                                     "ns = '{http://www.w3.org/2000/svg}'\n"
                                     "print(len(list(E.parse(sys.argv[1]).getroot().iter(ns + 'circle'))))\n",
                                     {path("d.svg")});
  double height = 0.0;
  int atBreast = -1;
  for (CsvRow& f : readCsv(file("t.csv"))) {
    if (f["axis"] != "1" || atBreast >= 0) continue;
    height += std::stod(f["length_cm"]);
    if (height >= 130.0) atBreast = std::stoi(f["rings"]);
  }
  ASSERT_GT(atBreast, 0);
  EXPECT_EQ(std::stoi(circles), atBreast + 1);
}

// In a stand each plant's leaves are lines of its own median width, so a
// shrub's needles and a tree's leaves keep their proportions.
TEST_F(Pipesim, EachPlantOfAStandHasItsOwnLeafWidth) {
  const Result r = run({"--steps", "12", "--quiet", "--plant", PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json",
                        "--plant", PIPEMODEL_SOURCE_DIR "/tests/golden/shrub.json", "--table", "t.csv", "--svg", "d.svg"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::map<std::string, std::vector<double>> leaves;
  for (CsvRow& row : readCsv(file("t.csv"))) {
    if (row["rings"].empty()) leaves[row["plant"]].push_back(std::stod(row["diameter_cm"]));
  }
  ASSERT_EQ(leaves.size(), 2u);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double tree = median(leaves["young-tree"]), shrub = median(leaves["shrub"]);
  ASSERT_GT(std::fabs(tree / shrub - 1.0), 0.2) << "the fixture's leaves must differ";
  const std::vector<std::string> widths = lines(python(*this, dir_,
                                                       "import sys, xml.etree.ElementTree as E\n"
                                                       "ns = '{http://www.w3.org/2000/svg}'\n"
                                                       "for g in E.parse(sys.argv[1]).getroot().iter(ns + 'g'):\n"
                                                       "    if g.get('stroke') == '#3c9a3c': print(g.get('stroke-width'))\n",
                                                       {path("d.svg")}));
  ASSERT_EQ(widths.size(), 2u);
  // Widths at a tenth of a pixel, both plants at one scale.
  EXPECT_NEAR(std::stod(widths[0]) / std::stod(widths[1]), tree / shrub, 0.1 / std::stod(widths[1]) * 2);
  EXPECT_NE(readFile(file("d.svg")).find("leaves: lines as wide as each plant's median leaf"), std::string::npos);
}

// --colour age|diameter: the wood in eight classes, light to dark, with a
// legend; the stem's base is the oldest and thickest wood, its top the
// youngest and thinnest.
TEST_F(Pipesim, TheDrawingColoursTheWoodByAgeOrDiameter) {
  const std::string script =
      "import sys, xml.etree.ElementTree as E\n"
      "ns = '{http://www.w3.org/2000/svg}'\n"
      "root = E.parse(sys.argv[1]).getroot()\n"
      "wood = [g for g in root.iter(ns + 'g') if g.get('fill') == '#6b4423'][0]\n"
      "fills = [p.get('fill') for p in wood.iter(ns + 'path')]\n"
      "legend = [r.get('fill') for r in root.iter(ns + 'rect') if r.get('height') == '10']\n"
      "texts = [t.text for t in root.iter(ns + 'text') if t.text and t.text.startswith('wood by')]\n"
      "print(fills[0], len(set(fills)), len(legend), legend[0], legend[-1])\n"
      "print(texts[0])\n";
  const struct {
    const char* by;
    const char* legend;
  } cases[] = {{"age", "wood by age (steps since the internode appeared):"},
               {"diameter", "wood by answered diameter (cm):"}};
  for (const auto& c : cases) {
    const std::string svg = std::string(c.by) + ".svg";
    const Result r = run({"--steps", "20", "--quiet", "--plant", PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json",
                          "--svg", svg, "--colour", c.by},
                         c.by);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> out = lines(python(*this, dir_, script, {path(svg)}));
    ASSERT_EQ(out.size(), 2u);
    // The stem's first internodes in the legend's darkest class; at least
    // four classes used; the legend from the lightest.
    const std::vector<std::string> f = split(out[0], ' ');
    ASSERT_EQ(f.size(), 5u) << out[0];
    EXPECT_EQ(f[0], f[4]) << c.by;
    EXPECT_GE(std::stoi(f[1]), 4) << c.by;
    EXPECT_GE(std::stoi(f[2]), 4) << c.by;
    EXPECT_LE(std::stoi(f[2]), 8) << c.by;
    EXPECT_EQ(f[3], "#fde725") << c.by;
    EXPECT_EQ(out[1], c.legend) << c.by;
  }
  const Result bad = run({"--steps", "2", "--svg", "x.svg", "--colour", "height"}, "bad");
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.err, "pipesim: --colour height: must be age, diameter or light\n");
}

// A large stand is drawn as small multiples in rows of at most 2000 px, each
// row with its ground line, each plant standing on its row's.
TEST_F(Pipesim, ALargeStandIsDrawnInRows) {
  std::vector<std::string> args = {"--steps", "4", "--quiet", "--svg", "d.svg"};
  for (int i = 0; i < 24; ++i) args.insert(args.end(), {"--plant", PIPEMODEL_SOURCE_DIR "/tests/golden/shrub.json"});
  const Result r = run(args);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> out = lines(python(*this, dir_,
      "import sys, xml.etree.ElementTree as E\n"
      "ns = '{http://www.w3.org/2000/svg}'\n"
      "root = E.parse(sys.argv[1]).getroot()\n"
      "grounds = [float(l.get('y1')) for l in root.iter(ns + 'line') if l.get('stroke') == '#8a7f6a']\n"
      "names = [float(t.get('y')) for t in root.iter(ns + 'text') if t.get('font-size') == '13']\n"
      "print(float(root.get('width')), len(grounds), len(names))\n"
      "print(all(any(0 < y - g < 700 for g in grounds) for y in names), len(set(names)) == len(grounds))\n",
      {path("d.svg")}));
  ASSERT_EQ(out.size(), 2u);
  const std::vector<std::string> f = split(out[0], ' ');
  EXPECT_LE(std::stod(f[0]), 2000.0 + 2 * 40.0);
  EXPECT_GE(std::stoi(f[1]), 3);
  EXPECT_EQ(f[2], "24");
  // Every name under a ground line, one line of names per row.
  EXPECT_EQ(out[1], "True True");
}

// A stand whose places are given is drawn as it stands: the plants' names
// sit as far apart as their places, at one scale, on one ground line.
TEST_F(Pipesim, AStandWithPlacesIsDrawnAsItStands) {
  auto namesX = [&](const std::string& stand, const std::string& svg) {
    writeFile(file(svg + ".csv"), "plant,x,y\n" + stand);
    std::vector<std::string> args = {"--steps", "4", "--quiet", "--stand", svg + ".csv", "--svg", svg};
    for (int i = 0; i < 3; ++i) args.insert(args.end(), {"--plant", PIPEMODEL_SOURCE_DIR "/tests/golden/shrub.json"});
    const Result r = run(args, svg);
    EXPECT_EQ(r.code, 0) << r.err;
    return python(*this, dir_,
                  "import sys, xml.etree.ElementTree as E\n"
                  "ns = '{http://www.w3.org/2000/svg}'\n"
                  "root = E.parse(sys.argv[1]).getroot()\n"
                  "xs = [float(t.get('x')) for t in root.iter(ns + 'text') if t.get('font-size') == '13']\n"
                  "grounds = {l.get('y1') for l in root.iter(ns + 'line') if l.get('stroke') == '#8a7f6a'}\n"
                  "print(round((xs[1] - xs[0]) / (xs[2] - xs[0]), 3), len(grounds))\n",
                  {path(svg)});
  };
  // Places 200 and 1000 cm from the first: a fifth of the way; then the
  // second moved to the far side.
  EXPECT_EQ(namesX("1,0,0\n2,200,50\n3,1000,0\n", "a.svg"), "0.2 1\n");
  EXPECT_EQ(namesX("1,0,0\n2,-500,0\n3,1000,0\n", "b.svg"), "-0.5 1\n");
}

// Every text of a drawing, rendered alone by rsvg-convert and read back from
// its PNG (decoded here, so that any python3 reads it): the box of its ink in
// the page's px, "x0 y0 x1 y1 text" a line.
const char* const kTextInk = R"(import copy, os, struct, subprocess, sys, zlib, xml.etree.ElementTree as E
SVG = 'http://www.w3.org/2000/svg'
ns = '{' + SVG + '}'
E.register_namespace('', SVG)

def rgba(png):
    d = open(png, 'rb').read()
    at, idat = 8, b''
    while at < len(d):
        n, kind = struct.unpack('>I4s', d[at:at + 8])
        body = d[at + 8:at + 8 + n]
        at += 12 + n
        if kind == b'IHDR':
            w, h, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
    assert (depth, colour, interlace) == (8, 6, 0), (depth, colour, interlace)
    raw, stride, prev, rows = zlib.decompress(idat), 4 * w, bytearray(4 * w), []
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a, b, c = (line[i - 4] if i >= 4 else 0), prev[i], (prev[i - 4] if i >= 4 else 0)
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return w, h, rows

page = E.parse(sys.argv[1]).getroot()
svg, png = (os.path.join(os.path.dirname(sys.argv[1]), 'one.' + kind) for kind in ('svg', 'png'))
for t in page.iter(ns + 'text'):
    x, y = float(t.get('x')), float(t.get('y'))
    x0 = x - 600 if t.get('text-anchor') == 'middle' else x - 10
    y0 = y - 30
    one = E.Element(ns + 'svg', {'width': '1200', 'height': '45', 'viewBox': '%g %g 1200 45' % (x0, y0),
                                 'font-family': page.get('font-family')})
    one.append(copy.deepcopy(t))
    E.ElementTree(one).write(svg)
    subprocess.run(['rsvg-convert', svg, '-o', png], check=True)
    w, h, rows = rgba(png)
    ink = [(i, j) for j in range(h) for i in range(w) if rows[j][4 * i + 3]]
    print(x0 + min(i for i, _ in ink), y0 + min(j for _, j in ink), x0 + max(i for i, _ in ink) + 1,
          y0 + max(j for _, j in ink) + 1, t.text)
)";

// Plants that stand one behind the other, or closer than their labels are
// wide, have their labels stacked: rendered, no two texts of the drawing
// overlap, and all lie inside it; each name still centred on its plant.
TEST_F(Pipesim, LabelsOfPlantsThatStandTogetherDoNotOverlap) {
  if (!haveRenderer()) GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
  // Plants 1 and 2 at one x, 3 closer than its label is wide, 4 well apart.
  writeFile(file("stand.csv"), "plant,x,y\n1,0,0\n2,0,150\n3,15,40\n4,150,0\n");
  std::vector<std::string> args = {"--steps", "4", "--quiet", "--stand", "stand.csv", "--svg", "d.svg"};
  for (int i = 0; i < 4; ++i) args.insert(args.end(), {"--plant", PIPEMODEL_SOURCE_DIR "/tests/golden/shrub.json"});
  const Result r = run(args);
  ASSERT_EQ(r.code, 0) << r.err;
  struct Box {
    double x0, y0, x1, y1;
    std::string text;
  };
  std::vector<Box> boxes;
  for (const std::string& line : lines(python(*this, dir_, kTextInk, {path("d.svg")}))) {
    Box b;
    std::istringstream in(line);
    in >> b.x0 >> b.y0 >> b.x1 >> b.y1;
    std::getline(in >> std::ws, b.text);
    boxes.push_back(b);
  }
  // The four names and their figures, the scale bar's label and the two
  // notes (the shrubs do not reach breast height).
  ASSERT_EQ(boxes.size(), 11u);
  const std::string svg = readFile(path("d.svg"));
  const auto attribute = [&](const char* name) {
    const std::size_t at = svg.find(std::string(name) + "=\"", svg.find("<svg"));
    return std::stod(svg.substr(at + std::strlen(name) + 2));
  };
  const double width = attribute("width"), height = attribute("height");
  std::map<std::string, Box> names;
  for (std::size_t a = 0; a < boxes.size(); ++a) {
    EXPECT_TRUE(boxes[a].x0 >= 0 && boxes[a].x1 <= width && boxes[a].y0 >= 0 && boxes[a].y1 <= height)
        << boxes[a].text << " outside the " << width << " x " << height << " picture";
    if (boxes[a].text.rfind("shrub", 0) == 0) names[boxes[a].text] = boxes[a];
    for (std::size_t b = a + 1; b < boxes.size(); ++b) {
      const bool apart = boxes[a].x1 <= boxes[b].x0 || boxes[b].x1 <= boxes[a].x0 || boxes[a].y1 <= boxes[b].y0 ||
                         boxes[b].y1 <= boxes[a].y0;
      EXPECT_TRUE(apart) << '"' << boxes[a].text << "\" over \"" << boxes[b].text << '"';
    }
  }
  ASSERT_EQ(names.size(), 4u);
  const auto centre = [&](const char* name) { return (names[name].x0 + names[name].x1) / 2; };
  EXPECT_NEAR(centre("shrub"), centre("shrub-2"), 2.0);
  EXPECT_LT(centre("shrub"), centre("shrub-3"));
  // A label with room stays on the first line.
  EXPECT_GT(centre("shrub-4") - centre("shrub"), 300.0);
  EXPECT_EQ(names["shrub-4"].y0, names["shrub"].y0);
}

// The disc shades the youngest rings the model counts as conductive from
// minEffectiveRingNumber t and effectiveRingSlope s: all n below the
// threshold, else n - (n - t) s - 1 of them, truncated (none when that is
// not above 0), the older ones inside a circle of their own.
TEST_F(Pipesim, TheDiscShadesTheRingsTheModelCountsConductive) {
  const struct {
    const char* threshold;
    const char* slope;
    int (*count)(int rings);
  } cases[] = {
      {"10", "0.5", [](int n) { return n - (n - 10) / 2 - 1; }},  // whole n - 10: truncation is division's
      {"100", "0.5", [](int n) { return n; }},
      {"0", "1", [](int) { return 0; }},
  };
  for (const auto& c : cases) {
    const std::string tag = std::string("t") + c.threshold + "-s" + c.slope;
    writeFile(file(tag + ".par"), std::string("optionBiomass 1\nforkConductiveCoeff 1\nLeafConductiveCoeff 1\n") +
                                      "minEffectiveRingNumber " + c.threshold + "\neffectiveRingSlope " + c.slope + "\n");
    const Result r = run({"--steps", "30", "--quiet", "--plant", PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json",
                          "--params", tag + ".par", "--table", tag + "-t.csv", "--rings", tag + ".csv", "--disc",
                          tag + ".svg"},
                         tag);
    ASSERT_EQ(r.code, 0) << r.err;
    // The breast-height internode and its radii, from the tables.
    double height = 0.0;
    std::string atBreast;
    for (CsvRow& row : readCsv(file(tag + "-t.csv"))) {
      if (row["axis"] != "1" || !atBreast.empty()) continue;
      height += std::stod(row["length_cm"]);
      if (height >= 130.0) atBreast = row["internode_index"];
    }
    std::vector<double> radii;
    for (CsvRow& row : readCsv(file(tag + ".csv"))) {
      if (row["axis"] == "1" && row["internode_index"] == atBreast) radii.push_back(std::stod(row["radius_cm"]));
    }
    const int n = static_cast<int>(radii.size());
    ASSERT_GT(n, 12) << tag;
    const int k = c.count(n);
    const std::string found = python(*this, dir_,
                                     "import sys, xml.etree.ElementTree as E\n"
                                     "ns = '{http://www.w3.org/2000/svg}'\n"
                                     "root = E.parse(sys.argv[1]).getroot()\n"
                                     "c = [x for x in root.iter(ns + 'circle') if x.get('fill') != 'none']\n"
                                     "t = [x.text for x in root.iter(ns + 'text') if x.text and 'conductive' in x.text]\n"
                                     "print(' '.join(x.get('fill') for x in c))\n"
                                     "print(float(c[-1].get('r')) / float(c[0].get('r')))\n"
                                     "print(t[0])\n",
                                     {path(tag + ".svg")});
    const std::vector<std::string> out = lines(found);
    ASSERT_EQ(out.size(), 3u) << found;
    if (k <= 0) {
      EXPECT_EQ(out[2], "no ring counted conductive: none limits the flow") << tag;
      EXPECT_EQ(out[0], "#c9a06e") << tag;
      continue;
    }
    EXPECT_EQ(out[2], "conductive: the youngest " + std::to_string(k) + " of " + std::to_string(n)) << tag;
    if (k == n) {
      EXPECT_EQ(out[0], "#f2dcb0") << tag;
      continue;
    }
    // The older rings' circle is the radius out to ring n - k.
    EXPECT_EQ(out[0], "#f2dcb0 #c9a06e") << tag;
    EXPECT_NEAR(std::stod(out[1]), radii[static_cast<std::size_t>(n - k - 1)] / radii.back(), 0.1 / 150.0) << tag;
  }
}

}  // namespace

// The ring plot: a panel per core height, a line per plant whose stem
// reaches it (a dot for a single ring), the x of a ring its year.
TEST_F(Pipesim, TheRingPlotHasAPanelPerHeightAndALinePerPlant) {
  if (!haveRenderer()) GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
  const std::string tree = PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json";
  const Result r = run({"--steps", "20", "--quiet", "--plant", tree, "--plant", tree, "--plant", tree, "--core", "0",
                        "--core", "130", "--core", "500", "--ring-plot", "rings.svg", "--ring-series", "rings.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string why;
  EXPECT_TRUE(renders(file("rings.svg"), why)) << why;
  std::map<std::string, std::size_t> rings;  // by height
  for (CsvRow& row : readCsv(file("rings.csv"))) ++rings[row["core_height_cm"]];
  const std::string shape = python(*this, dir_,
                                   "import sys, xml.etree.ElementTree as E\n"
                                   "ns = '{http://www.w3.org/2000/svg}'\n"
                                   "c = E.parse(sys.argv[1]).getroot()\n"
                                   "titles = [t.text for t in c.iter(ns + 'text') if t.text and t.text.startswith('Ring width at')]\n"
                                   "lines = list(c.iter(ns + 'polyline'))\n"
                                   "print(len(titles), len(lines), sum(len(l.get('points').split()) for l in lines))\n"
                                   "print(titles[1])\n",
                                   {path("rings.svg")});
  // The stems pass 500 cm only late, if at all: the lines of the panels
  // hold every ring of the long CSV.
  std::size_t all = 0, panelsWithRings = 0;
  for (const auto& [h, n] : rings) {
    all += n;
    if (n > 0) ++panelsWithRings;
  }
  std::ostringstream expected;
  expected << "3 " << 3 * panelsWithRings << ' ' << all << "\nRing width at 130 cm (breast height), pith to bark\n";
  EXPECT_EQ(shape, expected.str());
}
