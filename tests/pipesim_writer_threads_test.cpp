// The outputs written side by side (--threads): the same bytes on any number
// of threads, and a failure told as one thread tells it, nothing left behind.

#include "tests/PipesimRun.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pipesim_test;

const std::string kTree = std::string(PIPEMODEL_SOURCE_DIR) + "/tests/golden/young-tree.json";
const std::string kShrub = std::string(PIPEMODEL_SOURCE_DIR) + "/tests/golden/shrub.json";
const std::string kTreeParams = std::string(PIPEMODEL_SOURCE_DIR) + "/tests/golden/young-tree.par";

// Every output of a stand of three plants, cored twice, coloured, in a
// folder; `extra` after the rest.
std::vector<std::string> standRun(const std::string& out, const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"--plant", kTree,  "--plant", kShrub, "--plant",  kTree,    "--params",
                                   kTreeParams, "--steps", "14", "--core", "20", "--core", "130",
                                   "--colour", "age", "--quiet", "--out", out};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST_F(Pipesim, EveryOutputOfAStandIsTheSameBytesOnAnyNumberOfThreads) {
  const Result one = run(standRun("one", {"--threads", "1"}), "one");
  ASSERT_EQ(one.code, 0) << one.err;
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(file("one"))) {
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), file("one")).string());
  }
  // Every format, the viewer page's four files, and the record (which names
  // the command and the time, so differs from run to run).
  ASSERT_EQ(names.size(), 20u);
  for (const char* threads : {"2", "8", ""}) {
    const std::string folder = std::string("threads") + threads;
    const Result r = run(standRun(folder, *threads ? std::vector<std::string>{"--threads", threads}
                                                   : std::vector<std::string>{}),
                         folder);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, one.out) << folder;
    for (const std::string& name : names) {
      if (name == "run.json") continue;
      EXPECT_TRUE(readFile(file(folder) / name) == readFile(file("one") / name)) << folder << "/" << name;
    }
  }
}

// What fails is told by the first format that fails, whichever thread
// finished first; the made folder goes with every temporary in it.
TEST_F(Pipesim, AFailedOutputIsToldAsOneThreadTellsIt) {
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    rlim_t fileSize;  // 0: no limit
    std::string message;
  };
  const std::vector<Case> cases = {
      // The ring-width file's writer refuses years past its columns; every
      // other writer succeeds.
      {"a writer's refusal",
       {"--first-year", "9990"},
       0,
       "pipesim: --rwl: series young120: its years 9990 to 10003 do not fit the format's four columns (1 to 9998, "
       "the year after the last for the end marker); no output written\n"},
      // A file-size limit fails the large files' writes as a full disk would:
      // the table is the first of them.
      {"a failed write", {}, 20000, "pipesim: out/table.csv: write failed: File too large; no output written\n"},
  };
  for (const Case& c : cases) {
    for (const char* threads : {"1", "2", "8"}) {
      std::vector<std::string> extra = c.extra;
      extra.insert(extra.end(), {"--threads", threads});
      const std::string tag = std::string("run") + threads;
      const int out = open(path(tag + ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(path(tag + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const rlim_t size = c.fileSize;
      const pid_t pid = spawnPipesim(dir_, standRun("out", extra), out, err, [size] {
        if (size == 0) return;
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{size, size};
        setrlimit(RLIMIT_FSIZE, &limit);
      });
      close(out);
      close(err);
      EXPECT_EQ(exitCode(pid), 1) << c.what << ", threads " << threads;
      // The cores' statistics come first, on every run.
      const std::string said = readFile(file(tag + ".stderr"));
      const std::size_t last = said.rfind('\n', said.size() - 2) + 1;
      EXPECT_EQ(said.substr(last), c.message) << c.what << ", threads " << threads;
      EXPECT_FALSE(fs::exists(file("out"))) << c.what << ", threads " << threads;
    }
  }
}

TEST_F(Pipesim, ThreadsAreAWholeNumberFromOne) {
  for (const char* bad : {"0", "-1", "two", "1.5", "257"}) {
    const Result r = run({"--steps", "2", "--quiet", "--threads", bad});
    EXPECT_EQ(r.code, 2) << bad;
    EXPECT_EQ(r.err, "pipesim: --threads " + std::string(bad) + ": must be a whole number from 1 to 256\n") << bad;
  }
}

}  // namespace
