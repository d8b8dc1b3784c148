// End-to-end runs of pipesim, as a user runs it.

#include "tests/PipesimRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The leaf classes of the shipped plants and the test plants.
bool isLeafClass(const std::string& cls) { return cls == "leaf" || cls == "needles" || cls == "foliage"; }

using namespace pipesim_test;

// With no options, the shipped conifer grows for 30 steps. The test checks the start-up lines
// first, then the reports one by one, then the size of the final tree.
TEST_F(Pipesim, DefaultRunGrowsTheYoungConifer) {
  const Result r = run({});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");  // not a terminal: no progress line
  const std::vector<std::string> out = lines(r.out);
  // Three start-up lines plus one report line for each of the 30 default steps. This is an ASSERT
  // because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(out.size(), 33u);
  EXPECT_EQ(out[0], "loading pipe model module");
  EXPECT_EQ(out[1], "initialisation pipeModel " PIPEMODEL_SOURCE_DIR "/data/pipemodel.par");
  // rfind with position 0 can match only at the very start, so this is a starts-with test. The
  // coefficient's value after the prefix is left open.
  EXPECT_EQ(out[2].rfind("optionBiomass 1 forkConductiveCoeff ", 0), 0u) << out[2];

  const std::vector<Report> steps = reports(r.out);
  ASSERT_EQ(steps.size(), 30u);
  // Ages start at 1, so 0 can stand for "not reached yet".
  int firstAtBreastHeight = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Report& s = steps[i];
    Report parsed;
    // Parsing out[3 + i] directly shows that the reports follow the start-up lines without a gap;
    // reports() alone, which gave 30, does not show where they stand.
    EXPECT_TRUE(parseReport(out[3 + i], parsed)) << out[3 + i];
    EXPECT_EQ(s.age, static_cast<int>(i) + 1);
    EXPECT_EQ(s.plant, "young-conifer");
    // DBH is the diameter at breast height, 130 cm up the stem. A shorter stem has none, and the
    // report must then say exactly 0, not a small figure.
    if (s.height < 130) {
      EXPECT_EQ(s.dbh, 0.0) << "age " << s.age;
    } else {
      EXPECT_GT(s.dbh, 0.0) << "age " << s.age;
      if (!firstAtBreastHeight) firstAtBreastHeight = s.age;
    }
    // Wood grows every step.
    if (i > 0) {
      // Strictly greater: a step that adds no wood at all fails here, not only one that loses
      // some.
      EXPECT_GT(s.volume, steps[i - 1].volume) << "age " << s.age;
    }
  }
  // The lower bound also catches a tree that never reaches 130 cm, because the age then stays 0.
  EXPECT_GE(firstAtBreastHeight, 2);
  EXPECT_LE(firstAtBreastHeight, 5);
  // An open-grown conifer at 30: inside the ranges docs/model.md assumes
  // for that age (8-15 m, DBH 19-35 cm), and below the stability threshold
  // of H/D 80.
  const Report& last = steps.back();
  // Heights are in cm, so 800 to 1500 is the 8 to 15 m of the range above.
  EXPECT_GT(last.height, 800.0);
  EXPECT_LT(last.height, 1500.0);
  EXPECT_GT(last.dbh, 19.0);
  EXPECT_LT(last.dbh, 35.0);
  EXPECT_GT(last.hd, 30.0);
  EXPECT_LT(last.hd, 80.0);
}

// A symbolic link to nothing as the output folder is named as such, not
// as "File exists", and nothing is made at its end.
TEST_F(Pipesim, ADanglingLinkAsTheOutputFolderIsNamed) {
  // The target is relative, so it resolves beside the link, in the test's own folder, where
  // nothing of that name is made.
  fs::create_symlink("nowhere", file("o"));
  const Result r = run({"--steps", "2", "--out", "o"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "pipesim: --out o: a symbolic link to nothing; name a folder\n");
  // A program that created the folder through the link would leave it here, at the target, and not
  // at "o".
  EXPECT_FALSE(fs::exists(file("nowhere")));
}

// The same command line is run twice in one folder. The report lines and the four files must come
// out identical, so a time stamp or an unstable order in any of them would fail the test.
TEST_F(Pipesim, RunsAreReproducibleToTheByte) {
  const std::vector<std::string> outputs = {"--table", "t.csv", "--series", "s.csv", "--svg", "d.svg", "--chart", "c.svg"};
  std::vector<std::string> args = {"--steps", "12", "--quiet"};
  args.insert(args.end(), outputs.begin(), outputs.end());
  const Result first = run(args, "first");
  ASSERT_EQ(first.code, 0) << first.err;
  std::map<std::string, std::string> saved;
  // The second run writes to the same names, so the first run's contents have to be read into
  // memory before it starts.
  for (const char* name : {"t.csv", "s.csv", "d.svg", "c.svg"}) saved[name] = readFile(file(name));
  const Result second = run(args, "second");
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(first.out, second.out);
  // With --quiet even the "wrote ..." lines are left out, although four outputs were asked for.
  EXPECT_EQ(first.err, "");
  for (const auto& [name, text] : saved) {
    // Two empty files would compare equal, so the equality below means something only for files
    // with content.
    EXPECT_FALSE(text.empty()) << name;
    EXPECT_EQ(readFile(file(name)), text) << name;
  }
}

// The same tree is reported in four places: the report lines, the series, the table and the
// pictures. Each is read back on its own and held against the last report, so an output that takes
// its figures from another step or another plant shows up.
TEST_F(Pipesim, OutputsParseAndAgreeWithTheLastReport) {
  const Result r = run({"--steps", "20", "--table", "t.csv", "--series", "s.csv", "--svg", "d.svg", "--chart", "c.svg"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The whole of standard error is compared, so the order counts too: table, series, drawing,
  // chart, and last the run record, which is named after the table file.
  EXPECT_EQ(r.err,
            "pipesim: wrote t.csv\npipesim: wrote s.csv\npipesim: wrote d.svg\npipesim: wrote c.svg\n"
            "pipesim: wrote t.csv.run.json\n");
  const Report last = reports(r.out).back();
  ASSERT_EQ(last.age, 20);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // Series: one row per step; the last one is the last report.
  const std::vector<std::string> series = lines(readFile(file("s.csv")));
  // A header and 20 steps.
  ASSERT_EQ(series.size(), 21u);
  EXPECT_EQ(series[0],
            "plant,plant_index,age,stem_length_cm,dbh_cm,h_over_d,wood_volume_m3,added_wood_volume_cm3,"
            "living_woody_axes,shed_woody_axes,alive,light,crown_base_cm,leaf_area_m2");
  // The header names 14 columns. A missing or an extra comma in any row would shift the columns
  // read by name below.
  for (std::size_t i = 1; i < series.size(); ++i) ASSERT_EQ(split(series[i]).size(), 14u) << series[i];
  CsvRow row = readCsv(file("s.csv")).back();
  EXPECT_EQ(row["plant"], "young-conifer");
  EXPECT_EQ(row["plant_index"], "1");
  EXPECT_EQ(row["age"], "20");
  expectSameFigure(last.height, std::stod(row["stem_length_cm"]), "series stem length");
  expectSameFigure(last.dbh, std::stod(row["dbh_cm"]), "series DBH");
  expectSameFigure(last.hd, std::stod(row["h_over_d"]), "series H/D");
  expectSameFigure(last.volume, std::stod(row["wood_volume_m3"]), "series wood volume");

  // Table: the stem's internodes add up to the stem length, and the one at
  // which the length first reaches 130 has the DBH as its diameter.
  const std::vector<std::string> table = lines(readFile(file("t.csv")));
  // At least one row below the header; otherwise the loops over the rows would check nothing.
  ASSERT_GT(table.size(), 1u);
  EXPECT_EQ(table[0].rfind("plant,plant_index,axis,axis_class,order,internode_index,length_cm,diameter_cm,volume_cm3,"
                            "rings,youngest_ring_surface_cm2", 0), 0u) << table[0];
  double stem = 0.0, dbh = 0.0;
  int leafRows = 0;
  // The sums rely on the order of the rows: those of axis 1 have to run from the base of the stem
  // to its top, or the internode found at 130 cm would be the wrong one.
  for (CsvRow& f : readCsv(file("t.csv"))) {
    if (isLeafClass(f["axis_class"])) {
      ++leafRows;
      // Leaves carry no growth records.
      EXPECT_EQ(f["volume_cm3"] + f["rings"] + f["youngest_ring_surface_cm2"], "");
    } else {
      // Every woody internode has at least one ring. stoi throws on an empty field, so a woody row
      // without growth records fails as well.
      EXPECT_GE(std::stoi(f["rings"]), 1);
    }
    // Axis 1 is the stem, and the class column has to agree.
    if (f["axis"] == "1") {
      EXPECT_EQ(f["axis_class"], "stem");
      stem += std::stod(f["length_cm"]);
      // With internodes of 50, 50 and 40 cm the running length is 50, 100, 140, so the third gives
      // the diameter. The test for 0 keeps the first hit and ignores the thinner internodes above.
      // A stem that stays below 130 cm leaves dbh at 0, as the report does.
      if (stem >= 130.0 && dbh == 0.0) dbh = std::stod(f["diameter_cm"]);
    }
  }
  EXPECT_GT(leafRows, 0);
  expectSameFigure(last.height, stem, "table stem length");
  expectSameFigure(last.dbh, dbh, "table DBH");

  // Both pictures are well-formed SVG; the drawing has a path per woody
  // axis and a green line per leaf, where they do not crowd (a shoot's
  // yearly cohorts of needles stand on one internode and crowd there).
  std::set<std::string> woodyAxes;
  // A set, because an axis has one row per internode but is drawn as one path.
  for (CsvRow& f : readCsv(file("t.csv"))) {
    if (!isLeafClass(f["axis_class"])) woodyAxes.insert(f["axis"]);
  }
  const std::string check = path("check.py");
  // The script finds the groups of the drawing by colour, the stroke if there is one and else the
  // fill, so a change of the wood or leaf colour must be made here too. Leaves are counted by the
  // "M" commands in the path data, since one path may hold many separate lines. The chart must
  // have two polylines. A failed assert ends Python with a non-zero status; otherwise the two
  // counts are printed.
  writeFile(check,
            "import sys, xml.etree.ElementTree as E\n"
            "ns = '{http://www.w3.org/2000/svg}'\n"
            "d = E.parse(sys.argv[1]).getroot(); c = E.parse(sys.argv[2]).getroot()\n"
            "assert d.tag == ns + 'svg' and c.tag == ns + 'svg'\n"
            "groups = {(g.get('fill') if g.get('stroke') in (None, 'none') else g.get('stroke')): g for g in d.iter(ns + 'g')}\n"
            "wood = list(groups['#6b4423'].iter(ns + 'path'))\n"
            "leaves = sum(p.get('d').count('M') for p in groups['#3c9a3c'].iter(ns + 'path'))\n"
            "texts = ' '.join(t.text or '' for t in c.iter(ns + 'text'))\n"
            "assert 'age' in texts and 'stem length (m)' in texts and 'DBH (cm)' in texts, texts\n"
            "assert len(list(c.iter(ns + 'polyline'))) == 2\n"
            "print(len(wood), leaves)\n");
  // Both streams go into one file, so that the traceback of a failed assert is there for the
  // message of the check below.
  const std::string command = "python3 " + check + " " + path("d.svg") + " " + path("c.svg") + " > " +
                              path("check.out") + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile(file("check.out"));
  std::istringstream counts(readFile(file("check.out")));
  std::size_t woodPaths = 0, leafLines = 0;
  counts >> woodPaths >> leafLines;
  // Exact for wood: each axis that has woody rows in the table is drawn once.
  EXPECT_EQ(woodPaths, woodyAxes.size());
  EXPECT_LE(leafLines, static_cast<std::size_t>(leafRows));
  // Multiplying before dividing keeps the integer arithmetic close: 100 leaf rows give 66, so at
  // least 67 lines must be drawn. Together with the upper bound this allows for crowded leaves
  // being left out, but not for most of them.
  EXPECT_GT(leafLines, static_cast<std::size_t>(leafRows) * 2 / 3);
}

// Two plants are grown alone and then together in one run. Any state carried over from one plant
// to the other, or a mix-up of their parameter files, would change the report lines of the stand.
TEST_F(Pipesim, EachPlantOfAStandGrowsAsItDoesAlone) {
  // The same description under two names, with two parameter files.
  // Without its "name", each is named by its file.
  std::string tree = readFile(PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json");
  // If the golden file no longer has this exact text, find returns npos and erase throws, so the
  // test cannot go on with the name still in place.
  tree.erase(tree.find("\"name\": \"young-tree\","), std::string("\"name\": \"young-tree\",").size());
  writeFile(file("a/oak.json"), tree);
  writeFile(file("b/ash.json"), tree);
  const std::string shipped = params();
  std::string weaker = kParams;
  // 21 is the length of "LeafConductiveCoeff 1", so the old value is replaced along with the name.
  // The rest of the parameters stay as they are.
  weaker.replace(weaker.find("LeafConductiveCoeff 1"), 21, "LeafConductiveCoeff 0.5");
  writeFile(file("weak.par"), weaker);

  const Result oak = run({"--steps", "8", "--plant", "a/oak.json", "--params", shipped}, "oak");
  const Result ash = run({"--steps", "8", "--plant", "b/ash.json", "--params", "weak.par"}, "ash");
  // The parameter files pair up with the plants in the order given: the first --params belongs to
  // the first --plant.
  const Result stand = run({"--steps", "8", "--plant", "a/oak.json", "--plant", "b/ash.json", "--params", shipped,
                            "--params", "weak.par"},
                           "stand");
  ASSERT_EQ(oak.code, 0) << oak.err;
  ASSERT_EQ(ash.code, 0) << ash.err;
  ASSERT_EQ(stand.code, 0) << stand.err;

  // Picks one plant's reports out of a run. The text on both sides of the name makes it match
  // whole, so a name that is part of another would not be picked up.
  auto reportLines = [](const std::string& out, const std::string& plant) {
    std::vector<std::string> list;
    for (const std::string& l : lines(out)) {
      if (l.find(" plant = " + plant + " age = ") != std::string::npos) list.push_back(l);
    }
    return list;
  };
  // Whole lines are compared as text, so every printed figure must agree to the last digit.
  EXPECT_EQ(reportLines(stand.out, "oak"), reportLines(oak.out, "oak"));
  EXPECT_EQ(reportLines(stand.out, "ash"), reportLines(ash.out, "ash"));
  // Guards the two comparisons above, which two empty lists would pass.
  EXPECT_EQ(reportLines(oak.out, "oak").size(), 8u);
  // The two parameter files make different trees.
  EXPECT_NE(reportLines(oak.out, "oak").back().substr(0, 60), reportLines(ash.out, "ash").back().substr(0, 60));
  // Two start-ups, then the steps: 2 x 3 + 2 x 8 lines.
  EXPECT_EQ(lines(stand.out).size(), 22u);
}

// The plant is small enough to work out by hand. Its leaves feed the stem 4 cm3 of wood in each of
// the first three steps; then they fall, and the wood must stay as it is while the steps go on.
TEST_F(Pipesim, LeavesFallAfterTheirLifespanAndStopFeedingTheWood) {
  writeFile(file("leaves.json"), kShortLivedLeaves);
  const Result r = run({"--plant", "leaves.json", "--params", params(), "--steps", "6", "--series", "s.csv",
                        "--table", "t.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> series = lines(readFile(file("s.csv")));
  // A header and six steps, so series[step] is the row of that age.
  ASSERT_EQ(series.size(), 7u);
  const char* const added[] = {"4", "4", "4", "0", "0", "0"};
  // The running sum of the added wood, in m3 where the added column is in cm3: 4 cm3 is 4e-06 m3,
  // and three steps make 12 cm3, or 1.2e-05.
  const char* const volume[] = {"4e-06", "8e-06", "1.2e-05", "1.2e-05", "1.2e-05", "1.2e-05"};
  for (int step = 1; step <= 6; ++step) {
    const std::vector<std::string> f = split(series[static_cast<std::size_t>(step)]);
    // Column 7 is the added wood and column 6 the total, counted from 0. The added wood is
    // compared as text, so a tiny remainder after the fall would not pass for 0. The total is
    // compared as a number.
    EXPECT_EQ(f[7], added[step - 1]) << "added wood at age " << step;
    EXPECT_NEAR(std::stod(f[6]), std::stod(volume[step - 1]), 1e-12) << "wood volume at age " << step;
  }
  // Nothing but the stem is left, each internode with its 2 x 3 of wood.
  const std::vector<std::string> table = lines(readFile(file("t.csv")));
  // A header and the two internodes of the stem; the fallen leaves have no rows.
  ASSERT_EQ(table.size(), 3u);
  // A cylinder 8 cm long that holds 6 cm3 has a diameter of sqrt(4 x 6 / (pi x 8)) = 0.9772 cm.
  // The two internodes together hold the 12 cm3 of the series. There are 6 rings, one per step,
  // even though the last three added nothing, which is why the youngest ring's surface is 0.
  EXPECT_EQ(table[1].rfind("leaves,1,1,stem,0,0,8,0.977205024,6,6,0", 0), 0u) << table[1];
  EXPECT_EQ(table[2].rfind("leaves,1,1,stem,0,1,8,0.977205024,6,6,0", 0), 0u) << table[2];

  // Before the fall the leaves are there, without growth records.
  const Result early = run({"--plant", "leaves.json", "--params", params(), "--steps", "3", "--table", "t3.csv"}, "early");
  ASSERT_EQ(early.code, 0) << early.err;
  const std::vector<std::string> t3 = lines(readFile(file("t3.csv")));
  // A header, the two stem internodes and the two leaves.
  ASSERT_EQ(t3.size(), 5u);
  // The three commas at the end are the empty volume, ring and ring surface fields that a leaf
  // leaves open.
  EXPECT_EQ(t3[3].rfind("leaves,1,2,leaf,1,0,2,1,,,", 0), 0u) << t3[3];
  EXPECT_EQ(t3[4].rfind("leaves,1,3,leaf,1,0,2,1,,,", 0), 0u) << t3[4];
}

// One failing command line and the message it must give.
struct BadInput {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits and
  // underscores only, as GoogleTest demands.
  const char* label;
  // Without "--series out.csv", which the test adds to every case.
  std::vector<std::string> args;
  const char* message;  // the one line pipesim writes, after "pipesim: "
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadInput. Without it, a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.label; }

// Pipesim is already a test fixture, so only the parameter interface is added. TestWithParam would
// bring in a second ::testing::Test base.
class PipesimBadInput : public Pipesim, public ::testing::WithParamInterface<BadInput> {};

// Every case finds the same set of files, whether it uses them or not. The cases name these files
// in their arguments and messages, so a file renamed here must be renamed there too.
TEST_P(PipesimBadInput, OneMessageExitTwoAndNoOutputFile) {
  const BadInput& c = GetParam();
  // The stray brace is the 16th character of the third line, after two blanks, "classes" in
  // quotes, a colon, a blank, the bracket and a blank. The expected message names that place, so
  // the spacing here counts.
  writeFile(file("bad.json"), "{\n  \"stem\": \"stem\",\n  \"classes\": [ }\n");
  std::string noRhythm = kShortLivedLeaves;
  // Cuts the 13 characters of the first rhythm entry, which belongs to class 0. That is why the
  // message points to /classes/0/rhythm.
  noRhythm.replace(noRhythm.find("\"rhythm\": 1, "), 13, "");
  writeFile(file("norhythm.json"), noRhythm);
  std::string zeroTests = kShortLivedLeaves;
  // The first testsPerGu is in class 1, as the path in the expected message says. 0 is one below
  // the least value allowed.
  zeroTests.replace(zeroTests.find("\"testsPerGu\": 1"), 15, "\"testsPerGu\": 0");
  writeFile(file("zerotests.json"), zeroTests);
  std::string unknown = kShortLivedLeaves;
  // Changes the class that a branch of class 0 refers to, not a definition, so the name "twig"
  // leads nowhere.
  unknown.replace(unknown.find("\"class\": \"leaf\""), 15, "\"class\": \"twig\"");
  writeFile(file("unknown.json"), unknown);
  writeFile(file("leaves.json"), kShortLivedLeaves);
  fs::create_directories(file("adir"));
  // A copy, so that the case that names the plug-in as an output can at worst damage this file and
  // not the built module.
  fs::copy_file(PIPEMODEL_PLUGIN, file("p.so"));
  fs::create_symlink("leaves.json", file("link.json"));
  // Called for the test.par it leaves in the folder; the cases name that file themselves.
  params();
  // An earlier result must survive a failed run untouched.
  writeFile(file("out.csv"), "earlier\n");

  std::vector<std::string> args = c.args;
  // Gives each case an output that could be overwritten. OutputNamedTwice depends on it: its
  // "./out.csv" clashes with this one.
  args.insert(args.end(), {"--series", "out.csv"});
  const Result r = run(args);
  // 2 is the exit code for bad input or a bad command line; output that cannot be written to
  // standard output ends with 1.
  EXPECT_EQ(r.code, 2);
  const std::vector<std::string> err = lines(r.err);
  // Exactly one line: neither a second message nor a usage text may follow.
  ASSERT_EQ(err.size(), 1u) << r.err;
  EXPECT_EQ(err[0].rfind("pipesim: ", 0), 0u) << err[0];
  EXPECT_NE(err[0].find(c.message), std::string::npos) << err[0];
  EXPECT_EQ(readFile(file("out.csv")), "earlier\n");
  // Some cases name an input as an output, directly, by another spelling or through a link. The
  // refusal must come before the file is opened for writing, or the input would be lost.
  EXPECT_EQ(readFile(file("leaves.json")), kShortLivedLeaves);
  EXPECT_EQ(readFile(file("test.par")), kParams);
  EXPECT_EQ(fs::file_size(file("p.so")), fs::file_size(PIPEMODEL_PLUGIN));
  // The cases that name one new file twice must not leave it behind, not even empty.
  EXPECT_FALSE(fs::exists(file("new.csv")));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// The lambda at the end names each test after its label. "--steps=-3" is written with "=" so that
// the minus sign stays part of the value. In InternodesPastTheLimit, leaves.json has two stem
// internodes and two leaves, four in all, so a limit of 3 is one too few.
INSTANTIATE_TEST_SUITE_P(
    Cases, PipesimBadInput,
    ::testing::Values(
        BadInput{"MissingPlant", {"--plant", "none.json"}, "none.json: cannot open: No such file or directory"},
        BadInput{"UnreadablePlant", {"--plant", "adir"}, "adir: cannot read: is a directory"},
        BadInput{"MalformedJson", {"--plant", "bad.json"}, "bad.json: malformed JSON: line 3, column 16: syntax error"},
        BadInput{"MissingField",
                 {"--plant", "norhythm.json"},
                 "norhythm.json: /classes/0/rhythm: missing; must be a number > 0 (growth units per clock unit)"},
        BadInput{"OutOfRangeField",
                 {"--plant", "zerotests.json"},
                 "zerotests.json: /classes/1/testsPerGu: must be a whole number >= 1, at most 1000"},
        BadInput{"UnknownClassInRule",
                 {"--plant", "unknown.json"},
                 "unknown.json: /classes/0/branches/0/class: unknown class \"twig\""},
        BadInput{"MissingParams", {"--plant", "leaves.json", "--params", "none.par"}, "none.par: cannot open: No such file or directory"},
        // Each of the two files where the other belongs.
        BadInput{"PlantAsParams",
                 {"--plant", "leaves.json", "--params", "leaves.json"},
                 "leaves.json: JSON, not a parameter file of 'name value' lines (a plant description goes to --plant)"},
        BadInput{"ParamsAsPlant",
                 {"--plant", "test.par"},
                 "test.par: a parameter file of 'name value' lines, not a plant description (parameters go to --params)"},
        BadInput{"ParamsPerPlantMiscounted",
                 {"--plant", "leaves.json", "--params", "test.par", "--params", "test.par"},
                 "--params given 2 times for 1 plants: give it once for all, or once per plant"},
        BadInput{"MissingPlugin", {"--plugin", "none.so"}, "cannot load the plug-in none.so: No such file or directory"},
        BadInput{"PluginThatIsNoModule",
                 {"--plugin", "leaves.json"},
                 "cannot load the plug-in leaves.json: not a shared library (no ELF header)"},
        BadInput{"PluginThatIsAFolder", {"--plugin", "adir"}, "cannot load the plug-in adir: not a regular file"},
        BadInput{"PluginWithoutEntry",
                 {"--plugin", MODULE_WITHOUT_ENTRY},
                 "has no StartPlugin: " MODULE_WITHOUT_ENTRY ": undefined symbol: StartPlugin"},
        BadInput{"StepsZero", {"--steps", "0"}, "--steps 0: must be a whole number from 1 to 100000"},
        BadInput{"StepsNegative", {"--steps=-3"}, "--steps -3: must be a whole number from 1 to 100000"},
        BadInput{"StepsFraction", {"--steps", "2.5"}, "--steps 2.5: must be a whole number from 1 to 100000"},
        BadInput{"StepsText", {"--steps", "ten"}, "--steps ten: must be a whole number from 1 to 100000"},
        BadInput{"StepsTooMany", {"--steps", "100001"}, "--steps 100001: must be a whole number from 1 to 100000"},
        BadInput{"StepsWithABlank", {"--steps", " 5"}, "--steps  5: must be a whole number from 1 to 100000"},
        BadInput{"StepsWithASign", {"--steps", "+5"}, "--steps +5: must be a whole number from 1 to 100000"},
        BadInput{"StepWorkText", {"--max-step-work", "1e9"}, "--max-step-work 1e9: must be a whole number from 1 to 1e15"},
        BadInput{"InternodesText", {"--max-internodes", "2e6"}, "--max-internodes 2e6: must be a whole number from 1 to 1e10"},
        BadInput{"InternodesPastTheLimit",
                 {"--plant", "leaves.json", "--params", "test.par", "--max-internodes", "3"},
                 "leaves.json: the plant grows past 3 internodes; grow it for fewer steps or with fewer laterals, or "
                 "raise the limit with --max-internodes N (about 420 bytes each)"},
        // Given empty is not left out.
        BadInput{"EmptyOut", {"--out", ""}, "--out: must not be empty"},
        BadInput{"EmptyPlugin", {"--plugin", ""}, "--plugin: must not be empty"},
        BadInput{"EmptySeed", {"--seed", ""}, "--seed: must not be empty"},
        BadInput{"WriteWithoutOut", {"--write", "table"}, "--write: only with --out (it picks the outputs of the folder)"},
        BadInput{"StepWorkPastTheLimit",
                 {"--plant", "leaves.json", "--params", "test.par", "--max-step-work", "1"},
                 "leaves.json: the growth step would visit 2 internodes along the paths to the base, past the limit "
                 "of 1 at step 1; raise the limit with --max-step-work if the run is meant to take that long"},
        BadInput{"OutputNamedTwice", {"--table", "./out.csv"}, "out.csv: named for two outputs (also as ./out.csv)"},
        // Two spellings of a file that does not exist yet.
        BadInput{"NewOutputNamedTwice",
                 {"--table", "new.csv", "--chart", "adir/../new.csv"},
                 "adir/../new.csv: named for two outputs (also as new.csv)"},
        BadInput{"NewOutputNamedTwiceThroughAMissingFolder",
                 {"--table", "./new.csv", "--chart", "nodir/../new.csv"},
                 "nodir/../new.csv: named for two outputs (also as ./new.csv)"},
        BadInput{"OutputOverwritesThePlant",
                 {"--plant", "leaves.json", "--table", "leaves.json"},
                 "leaves.json: the output of --table is the input of --plant"},
        BadInput{"OutputOverwritesTheParameters",
                 {"--plant", "leaves.json", "--params", "test.par", "--svg", "./adir/../test.par"},
                 "./adir/../test.par: the output of --svg is the input of --params (as test.par)"},
        BadInput{"OutputOverwritesThePlugin",
                 {"--plugin", "./p.so", "--chart", "p.so"},
                 "p.so: the output of --chart is the input of --plugin (as ./p.so)"},
        BadInput{"OutputOverwritesThePlantThroughALink",
                 {"--plant", "leaves.json", "--table", "link.json"},
                 "link.json: the output of --table is the input of --plant (as leaves.json)"},
        BadInput{"OutputIsADirectory", {"--table", "adir"}, "adir: not a regular file (a directory)"},
        BadInput{"OutputInAMissingFolder", {"--table", "nodir/t.csv"},
                 "nodir/t.csv: cannot write: No such file or directory"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.label); });

// A coefficient near the float's largest overflows the conductivity: the
// figures become infinite, which no picture can draw.
TEST_F(Pipesim, PicturesStayDrawableWhenTheFiguresAreNotNumbers) {
  std::string huge = kParams;
  // The largest float is about 3.4e38, so 3e38 can still be read as a finite value and the
  // overflow comes only in the calculation.
  huge.replace(huge.find("LeafConductiveCoeff 1"), 21, "LeafConductiveCoeff 3e38");
  writeFile(file("huge.par"), huge);
  // The old young tree passes breast height within these four steps.
  const Result r = run({"--steps", "4", "--quiet", "--plant", PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json",
                        "--params", "huge.par", "--svg", "d.svg", "--chart", "c.svg"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Shows that the overflow really happened. Without an infinite figure, the checks of the
  // pictures below would prove nothing.
  EXPECT_NE(r.out.find("dbh = inf"), std::string::npos) << r.out;
  for (const char* name : {"d.svg", "c.svg"}) {
    const std::string svg = readFile(file(name));
    // A figure that is not finite prints as "nan" or "inf", with or without a sign, so a search of
    // the whole text finds it in any attribute or label. This also means that no label may contain
    // these letters.
    EXPECT_EQ(svg.find("nan"), std::string::npos) << name;
    EXPECT_EQ(svg.find("inf"), std::string::npos) << name;
  }
}

// Nothing is committed before the report lines are safely out.
TEST_F(Pipesim, ReportLinesThatCannotBeWrittenAreAFailure) {
  // Standard output goes to /dev/full, which Linux provides to refuse every write as if the disk
  // were full.
  const Result r = run({"--steps", "3", "--quiet", "--table", "t.csv"}, "full", "/dev/full");
  // 1 and not 2: the command line is good, and the failure lies in writing.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "pipesim: cannot write the report lines to standard output; no output written\n");
  EXPECT_FALSE(fs::exists(file("t.csv")));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(Pipesim, HelpAndVersion) {
  const Result help = run({"--help"}, "help");
  EXPECT_EQ(help.code, 0);
  // A sample, not the whole list: --out and --seed, for example, are options too but are not
  // looked for here.
  for (const char* option : {"--plant", "--params", "--steps", "--plugin", "--table", "--series", "--svg", "--chart",
                             "--quiet", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const Result version = run({"--version"}, "version");
  EXPECT_EQ(version.code, 0);
  // Only the start is checked, so a new version number does not break the test.
  EXPECT_EQ(version.out.rfind("pipesim ", 0), 0u) << version.out;
}

// Every command answers --help on standard output, and a bad command line
// with its own name, the parser's reason and a pointer to --help: exit 2.
TEST_F(Pipesim, EveryCommandAnswersHelpAndABadCommandLineAlike) {
  // command holds the words that go before --help, while bad is a complete command line of its
  // own. The last case shows that a missing DIR of "sweep run" is reported under the name "pipesim
  // sweep".
  const struct {
    std::vector<std::string> command;
    std::string usage;
    std::vector<std::string> bad;
    std::string reason;
  } cases[] = {
      {{}, "Usage: pipesim [OPTIONS]", {"--bogus"}, "pipesim: --bogus: no such option"},
      {{"rerun"}, "Usage: pipesim rerun [OPTIONS] RUN.json", {"rerun"}, "pipesim rerun: RUN.json is required"},
      {{"fit"}, "Usage: pipesim fit [OPTIONS] FILE", {"fit", "f.json"}, "pipesim fit: --out is required"},
      {{"sweep"}, "Usage: pipesim sweep [OPTIONS] SUBCOMMAND", {"sweep"}, "pipesim sweep: A subcommand is required"},
      {{"sweep", "run"}, "Usage: pipesim sweep run [OPTIONS] DIR", {"sweep", "run"}, "pipesim sweep: DIR is required"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> help = c.command;
    help.push_back("--help");
    const Result h = run(help, "help");
    EXPECT_EQ(h.code, 0) << c.usage;
    // The newlines on both sides make the usage a whole line, so extra words at its end would
    // fail.
    EXPECT_NE(h.out.find("\n" + c.usage + "\n"), std::string::npos) << h.out;
    EXPECT_EQ(h.err, "");
    const Result b = run(c.bad, "bad");
    EXPECT_EQ(b.code, 2) << c.reason;
    EXPECT_EQ(b.out, "");
    // The complete text of standard error, where the other tests for bad input expect a single
    // line: an error in the command line itself adds the pointer to --help.
    EXPECT_EQ(b.err, c.reason + "\nRun with --help for the options.\n");
  }
}

// An option the command does not have is named with the nearest it has; a
// word that is neither an option nor an option's value is named as such.
TEST_F(Pipesim, AMistypedOptionOrAStrayArgumentIsNamed) {
  // The cases cover an option with its value after a blank and after "=", a mistake that follows a
  // good option, and the same under a subcommand. Of four stray words the first three are named
  // and the rest become "...".
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"--step", "40"}, "pipesim: --step: no such option (did you mean --steps?)"},
      {{"--steps=40", "--plants", "oak.json"}, "pipesim: --plants: no such option (did you mean --plant?)"},
      {{"--ouput", "out"}, "pipesim: --ouput: no such option (did you mean --out?)"},
      {{"--set-plnt=/name=x"}, "pipesim: --set-plnt: no such option (did you mean --set-plant?)"},
      {{"--steps", "4", "oak.json"}, "pipesim: 'oak.json': a stray argument, neither an option nor an option's value"},
      {{"a", "b", "c", "d"}, "pipesim: 'a', 'b', 'c', ...: stray arguments, neither options nor options' values"},
      {{"rerun", "run.json", "--ot", "x"}, "pipesim rerun: --ot: no such option (did you mean --out?)"},
      {{"rerun", "run.json", "more.json"},
       "pipesim rerun: 'more.json': a stray argument, neither an option nor an option's value"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.code, 2) << c.reason;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.reason + "\nRun with --help for the options.\n");
  }
}

// Each whole-number option takes its upper bound and refuses one more. The
// run then stops at its missing parameter file, which is read after every
// option has been taken.
TEST_F(Pipesim, EachWholeNumberOptionTakesItsUpperBoundAndNoMore) {
  // past is bound plus one in each row, and range is the end of the sentence that refuses it. A
  // changed limit has to be changed in all three.
  const struct {
    const char* option;
    const char* bound;
    const char* past;
    const char* range;
  } cases[] = {
      {"--steps", "100000", "100001", "from 1 to 100000"},
      {"--first-year", "9999", "10000", "from 1 to 9999"},
      {"--core", "100000", "100001", "of cm from 0 to 100000"},
      {"--max-step-work", "1000000000000000", "1000000000000001", "from 1 to 1e15"},
      {"--max-internodes", "10000000000", "10000000001", "from 1 to 1e10"},
      {"--seed", "999999999999999999", "1000000000000000000", "from 0 to 999999999999999999"},
      {"--threads", "256", "257", "from 1 to 256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    // The missing parameter file keeps these runs short: 100000 steps are accepted but never
    // grown.
    const Result taken = run({c.option, c.bound, "--params", "none.par"}, "taken");
    EXPECT_EQ(taken.code, 2);
    const std::string stopped = "pipesim: none.par: cannot open: No such file or directory\n";
    // Compares only the end of the text, so other lines may come before it. The min keeps the
    // unsigned subtraction from wrapping: if the text has 20 characters and the expected line
    // more, the start is 20 - 20 = 0 and the comparison fails normally instead of substr throwing.
    EXPECT_EQ(taken.err.substr(taken.err.size() - std::min(taken.err.size(), stopped.size())), stopped) << taken.err;
    // A complaint about the accepted value would name the option, so its absence shows that the
    // bound was taken.
    EXPECT_EQ(taken.err.find(c.option), std::string::npos) << taken.err;
    const Result refused = run({c.option, c.past, "--params", "none.par"}, "refused");
    EXPECT_EQ(refused.code, 2);
    // The whole text is compared, so the refusal comes alone, without the message about none.par.
    EXPECT_EQ(refused.err, std::string("pipesim: ") + c.option + " " + c.past + ": must be a whole number " + c.range + "\n");
  }
}

// On a terminal, a run that writes no output says once how to write them;
// a run that writes some, or in --quiet, or into a pipe, says nothing.
TEST_F(Pipesim, ARunWithoutOutputsOnATerminalSaysHowToWriteThem) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--steps", "2"},
       "pipesim: note: no output asked for, only the report lines; --out DIR writes every table and picture into DIR "
       "(--help lists them)\n"},
      {{"--steps", "2", "--quiet"}, ""},
      {{"--steps", "2", "--series", "s.csv", "--quiet"}, ""},
  };
  for (const auto& c : cases) {
    Terminal tty;
    ASSERT_GE(tty.slave, 0);
    // Only standard output is the terminal; standard error goes to a file, where the note can be
    // read apart from the report lines.
    const int err = open(path("tty.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = spawnPipesim(dir_, c.args, tty.slave, err, [] {});
    close(err);
    // The parent must give up its copy of the slave end. While one is open, reading from the
    // master does not end when the child exits, and the test would hang.
    close(tty.slave);
    // Marks the descriptor as closed, since its number may be given to another file from now on.
    tty.slave = -1;
    std::string seen;
    // Reading comes before waiting for the child: a child that fills the terminal's buffer blocks
    // until someone reads, and would never exit.
    readAll(tty.master, seen);  // ends with EIO once the child is gone
    EXPECT_EQ(exitCode(pid), 0);
    // The terminal turns each "\n" into "\r\n" on output, so the carriage return belongs here
    // although pipesim does not write it.
    EXPECT_NE(seen.find(" age = 2\r\n"), std::string::npos) << seen;  // the second step's report line
    EXPECT_EQ(readFile(file("tty.stderr")), c.err);
  }
}

// A bare name grows the shipped species of that name, unless a file of that
// name is in the working folder; a name that is neither is refused with the
// shipped names.
TEST_F(Pipesim, ABareNameGrowsAShippedSpeciesUnlessAFileHasIt) {
  const Result shipped = run({"--plant", "open-grown-oak", "--steps", "3"}, "shipped");
  ASSERT_EQ(shipped.code, 0) << shipped.err;
  const Result byPath = run({"--plant", PIPEMODEL_SOURCE_DIR "/data/open-grown-oak.json", "--steps", "3"}, "path");
  // Makes sure that the two equal outputs are not both empty or cut short.
  ASSERT_EQ(reports(shipped.out).size(), 3u);
  EXPECT_EQ(shipped.out, byPath.out);

  // The file has the species' exact name, without an extension, and describes a quite different
  // plant, so the result shows which of the two was taken.
  writeFile(file("open-grown-oak"), kShortLivedLeaves);
  const Result local = run({"--plant", "open-grown-oak", "--params", params(), "--steps", "2"}, "local");
  ASSERT_EQ(local.code, 0) << local.err;
  ASSERT_EQ(reports(local.out).size(), 2u);
  // Two stem internodes of 8 cm each, the size of the local plant and not of the oak.
  EXPECT_EQ(reports(local.out).back().height, 16.0);

  // Part of a shipped name is not enough. The message lists all shipped species, so adding one to
  // them changes the text expected here.
  const Result unknown = run({"--plant", "oak", "--steps", "2"}, "unknown");
  EXPECT_EQ(unknown.code, 2);
  EXPECT_EQ(unknown.err, "pipesim: oak: no such file, nor a shipped species of that name (open-grown-oak, young-conifer)\n");
}

}  // namespace
