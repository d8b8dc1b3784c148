// pipesim with plug-ins other than the pipe model: it tells them apart by
// the pipe model's exported marker, runs them without reading or freeing
// their objects, and says which outputs need the pipe model's records
// instead of writing zeros.

#include <functional>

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
                              "pipesim: warning: series.csv, stand.csv, rings.csv, chart.svg, disc.svg, rings.rwl, ring-series.csv, ring-stats.csv, "
                              "ring-plot.svg not written: they need "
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


// Modules that would crash or silently end pipesim inside dlopen or at its
// entry are refused with exit 2 before that. Cut and foreign copies of the
// real plug-in are made here.
struct HostileModule {
  const char* name;
  std::function<std::string(const fs::path& dir)> make;  // the module's path
  std::string why;                                       // after "pipesim: "
};

void PrintTo(const HostileModule& m, std::ostream* os) { *os << m.name; }

std::string patched(const fs::path& dir, std::size_t offset, std::string bytes, std::size_t keep = 0) {
  std::string image = readFile(PIPEMODEL_PLUGIN);
  if (keep) image.resize(keep);
  image.replace(offset, bytes.size(), bytes);
  const fs::path out = dir / "module.so";
  writeFile(out, image);
  return out.string();
}

class PipesimHostileModule : public Pipesim, public ::testing::WithParamInterface<HostileModule> {};

TEST_P(PipesimHostileModule, IsRefusedWithExit2AndNothingWritten) {
  const HostileModule& m = GetParam();
  const std::string module = m.make(file(""));
  const Result r = run({"--steps", "2", "--plugin", module, "--out", "out"});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.out, "");
  std::string why = m.why;
  for (std::size_t at; (at = why.find("MODULE")) != std::string::npos;) why.replace(at, 6, module);
  EXPECT_EQ(lines(r.err), std::vector<std::string>{"pipesim: " + why});
  EXPECT_FALSE(fs::exists(file("out")));
}

INSTANTIATE_TEST_SUITE_P(
    Modules, PipesimHostileModule,
    ::testing::Values(
        HostileModule{"cut", [](const fs::path& d) { return patched(d, 0, "", 8192); },
                      "cannot load the plug-in MODULE: cut short: 8192 bytes, and its section headers lie past the end"},
        // An x86-64 module marked AArch64, and the other way round.
        HostileModule{"foreign",
                      [](const fs::path& d) {
                        const bool arm = readFile(PIPEMODEL_PLUGIN)[18] == '\xb7';
                        return patched(d, 18, arm ? std::string("\x3e\x00", 2) : std::string("\xb7\x00", 2));
                      },
#if defined(__aarch64__)
                      "cannot load the plug-in MODULE: a library for x86-64, and this program runs on AArch64"},
#else
                      "cannot load the plug-in MODULE: a library for AArch64, and this program runs on x86-64"},
#endif
        HostileModule{"32-bit", [](const fs::path& d) { return patched(d, 4, "\x01"); },
                      "cannot load the plug-in MODULE: a 32-bit library, and this program is 64-bit"},
        HostileModule{"text", [](const fs::path& d) { writeFile(d / "module.so", "not a library\n");
                                                       return (d / "module.so").string(); },
                      "cannot load the plug-in MODULE: not a shared library (no ELF header)"},
        HostileModule{"data-entry", [](const fs::path&) { return std::string(DATA_ENTRY_PLUGIN); },
                      "the plug-in MODULE has no StartPlugin: its StartPlugin is not a function"},
        // What cannot be seen before loading is caught as it happens.
        HostileModule{"exit-on-load", [](const fs::path&) { return std::string(EXIT_ON_LOAD_PLUGIN); },
                      "the plug-in MODULE ended the program while it was being loaded"}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name) c = c == '-' ? '_' : c;
      return name;
    });

}  // namespace
