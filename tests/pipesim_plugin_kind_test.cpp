// pipesim with plug-ins other than the pipe model: it tells them apart by
// the pipe model's exported marker, runs them without reading or freeing
// their objects, and says which outputs need the pipe model's records
// instead of writing zeros.

#include "PipesimRun.h"

using namespace pipesim_test;

namespace {

const std::string kWatchNote = "(no pipe model on this plant)";

TEST_F(Pipesim, AnotherPluginRunsAndItsOutputFolderLacksWhatNeedsThePipeModel) {
  writeFile(file("leaves.json"), kShortLivedLeaves);
  // A parameter file the pipe model would refuse: another plug-in's files
  // are its own business.
  writeFile(file("other.par"), "threshold 3\n");
  const Result r = run({"--plant", "leaves.json", "--params", "other.par", "--steps", "2", "--plugin",
                        STEMWATCH_PLUGIN, "--out", "out", "--quiet"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "stemwatch: watching a plant (parameters other.par not needed)",
                              "stemwatch: step 1: added wood volume not recorded " + kWatchNote,
                              "stemwatch: step 2: added wood volume not recorded " + kWatchNote,
                          }));
  EXPECT_EQ(lines(r.err), (std::vector<std::string>{
                              "pipesim: warning: series.csv, rings.csv, chart.svg, disc.svg not written: they need "
                              "the pipe model's records, and the plug-in " STEMWATCH_PLUGIN " is not a pipe model",
                          }));
  for (const char* written : {"table.csv", "tree.svg", "tree.ply", "cylinders.csv", "plant.mtg", "run.json"}) {
    EXPECT_TRUE(fs::exists(file("out") / written)) << written;
  }
  for (const char* left : {"series.csv", "rings.csv", "chart.svg", "disc.svg"}) {
    EXPECT_FALSE(fs::exists(file("out") / left)) << left;
  }
  // The host's own answers are there; the pipe model's records are empty
  // cells, not zeros; and the drawing carries no stem figures.
  const std::vector<CsvRow> table = readCsv(file("out") / "table.csv");
  ASSERT_FALSE(table.empty());
  for (const CsvRow& row : table) {
    EXPECT_EQ(row.at("volume_cm3"), "");
    EXPECT_EQ(row.at("rings"), "");
    EXPECT_NE(row.at("length_cm"), "");
  }
  EXPECT_EQ(readFile(file("out") / "tree.svg").find("DBH"), std::string::npos);
}

struct NamedOutput {
  const char* option;
  const char* file;
};

void PrintTo(const NamedOutput& o, std::ostream* os) { *os << o.option; }

class PipesimOtherPluginOutput : public Pipesim, public ::testing::WithParamInterface<NamedOutput> {};

TEST_P(PipesimOtherPluginOutput, NamedOneByOneIsRefusedBeforeTheRun) {
  const NamedOutput& o = GetParam();
  const Result r = run({"--steps", "2", "--plugin", STEMWATCH_PLUGIN, o.option, o.file, "--table", "t.csv"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(lines(r.err), (std::vector<std::string>{std::string("pipesim: ") + o.option +
                                                    ": needs the pipe model's records, and the plug-in "
                                                    STEMWATCH_PLUGIN " is not a pipe model"}));
  EXPECT_FALSE(fs::exists(file(o.file)));
  EXPECT_FALSE(fs::exists(file("t.csv")));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(RecordOutputs, PipesimOtherPluginOutput,
                         ::testing::Values(NamedOutput{"--series", "s.csv"}, NamedOutput{"--rings", "r.csv"},
                                           NamedOutput{"--chart", "c.svg"}, NamedOutput{"--disc", "d.svg"}),
                         [](const auto& info) { return std::string(info.param.option + 2); });

TEST_F(Pipesim, APipeModelOfAnotherObjectLayoutIsRefusedUnstarted) {
  const Result r = run({"--steps", "2", "--plugin", WRONG_LAYOUT_PLUGIN, "--table", "t.csv"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(lines(r.err), (std::vector<std::string>{"pipesim: the plug-in " WRONG_LAYOUT_PLUGIN
                                                    " is a pipe model of object layout 999, and this pipesim reads "
                                                    "layout 1: build the two from the same version"}));
  EXPECT_FALSE(fs::exists(file("t.csv")));
}

}  // namespace
