// pipesim stopped by signals, writing to a terminal, and failing to write:
// nothing half-done may be left under an output's name.

#include "tests/PipesimRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace pipesim_test;

struct StopCase {
  const char* label;
  int signal;
  bool twice;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.label; }

class PipesimStop : public Pipesim, public ::testing::WithParamInterface<StopCase> {};

// The run is signalled while it waits to write its first report line into
// a full pipe, within its first step: that step ends once the pipe is read,
// and no later one begins.
TEST_P(PipesimStop, LeavesNoOutputAndNoTemporary) {
  const StopCase& c = GetParam();
  writeFile(file("t.csv"), "earlier\n");
  FullPipe out;
  const int err = open(path("run.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = spawnPipesim(dir_,
                                 {"--params", params(), "--steps", "6", "--table", "t.csv", "--series", "s.csv",
                                  "--svg", "d.svg"},
                                 out.write, err, [] {});
  out.closeWrite();
  close(err);
  ASSERT_TRUE(waitUntilWritingStdout(pid)) << readFile(file("run.stderr"));
  // While the run is busy, its temporaries are there: three outputs and the
  // run's record.
  EXPECT_EQ(leftovers().size(), 4u);
  if (c.twice) signalTwice(pid, c.signal);
  else kill(pid, c.signal);
  const std::string seen = out.drain();
  EXPECT_EQ(exitCode(pid), 128 + c.signal);

  const std::vector<Report> done = reports(seen);
  const std::string message = readFile(file("run.stderr"));
  if (c.twice) {
    // At once: the first step never ends.
    EXPECT_EQ(done.size(), 0u) << seen;
    EXPECT_EQ(message, "");
  } else {
    // The step in progress ends, then the run stops, and says so.
    EXPECT_EQ(done.size(), 1u) << seen;
    const std::string name = c.signal == SIGINT ? "SIGINT" : c.signal == SIGTERM ? "SIGTERM" : "SIGHUP";
    EXPECT_EQ(message, "pipesim: stopped by " + name + " after 1 step; no output written\n");
  }
  EXPECT_EQ(readFile(file("t.csv")), "earlier\n");
  EXPECT_FALSE(fs::exists(file("s.csv")));
  EXPECT_FALSE(fs::exists(file("d.svg")));
  EXPECT_FALSE(fs::exists(file("t.csv.run.json")));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, PipesimStop,
                         ::testing::Values(StopCase{"Interrupt", SIGINT, false}, StopCase{"Terminate", SIGTERM, false},
                                           StopCase{"HangUp", SIGHUP, false},
                                           StopCase{"InterruptTwice", SIGINT, true},
                                           StopCase{"TerminateTwice", SIGTERM, true}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.label); });

// A second signal ends the run at once, and still takes away what the run
// made: the merged parameter file (in the output folder, or a temporary)
// and the output folder itself.
TEST_F(Pipesim, ASecondSignalLeavesNoFolderAndNoMergedParameters) {
  fs::create_directories(file("tmp"));
  const std::string tmp = path("tmp");
  for (const bool intoFolder : {true, false}) {
    std::vector<std::string> args = {"--params", params(), "--steps", "6", "--set", "LeafConductiveCoeff=2"};
    if (intoFolder) args.insert(args.end(), {"--out", "o"});
    else args.insert(args.end(), {"--table", "t.csv"});
    FullPipe out;
    const int err = open(path("run.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = spawnPipesim(dir_, args, out.write, err, [&] { setenv("TMPDIR", tmp.c_str(), 1); });
    out.closeWrite();
    close(err);
    ASSERT_TRUE(waitUntilWritingStdout(pid)) << readFile(file("run.stderr"));
    EXPECT_EQ(fs::exists(file("o")), intoFolder);
    EXPECT_EQ(fs::is_empty(file("tmp")), intoFolder);
    signalTwice(pid, SIGTERM);
    out.drain();
    EXPECT_EQ(exitCode(pid), 128 + SIGTERM);
    EXPECT_FALSE(fs::exists(file("o"))) << intoFolder;
    EXPECT_TRUE(fs::is_empty(file("tmp"))) << intoFolder;
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// One run at a time owns an output folder: a second one given it while the
// first runs is refused, naming the first; a claim left by a run that died
// is taken over.
TEST_F(Pipesim, AnOutputFolderBelongsToOneRunAtATime) {
  fs::create_directories(file("o"));
  FullPipe out;
  const int err = open(path("first.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t first = spawnPipesim(dir_,
                                   {"--params", params(), "--steps", "2", "--out", "o", "--write", "table",
                                    "--quiet"},
                                   out.write, err, [] {});
  out.closeWrite();
  close(err);
  ASSERT_TRUE(waitUntilWritingStdout(first)) << readFile(file("first.stderr"));
  const Result second = run({"--steps", "2", "--out", "o", "--write", "series"}, "second");
  EXPECT_EQ(reports(out.drain()).size(), 2u);
  EXPECT_EQ(exitCode(first), 0) << readFile(file("first.stderr"));
  EXPECT_EQ(second.code, 2);
  EXPECT_EQ(second.err, "pipesim: --out o: in use by process " + std::to_string(first) +
                            " (.pipesim.lock); wait for it to end\n");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(file("o"))) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"table.csv", "run.json"}));

  // A claim nobody holds: its process has ended.
  fs::create_directories(file("p"));
  writeFile(file("p/.pipesim.lock"), "999999999\n");
  const Result after = run({"--steps", "2", "--out", "p", "--write", "series", "--quiet"}, "after");
  EXPECT_EQ(after.code, 0) << after.err;
  EXPECT_TRUE(fs::exists(file("p/series.csv")));
  EXPECT_FALSE(fs::exists(file("p/.pipesim.lock")));
}

// The line's delay is set to 0, so that it shows whatever the machine's speed.
TEST_F(Pipesim, ProgressShowsOnATerminalButNeverAmongTheReportLines) {
  const auto noDelay = [] { setenv("PIPESIM_PROGRESS_DELAY", "0", 1); };
  const std::vector<std::string> args = {"--params", params(), "--steps", "3"};
  {
    Terminal tty;
    ASSERT_GE(tty.slave, 0);
    const int out = open(path("alone.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = spawnPipesim(dir_, args, out, tty.slave, noDelay);
    close(out);
    close(tty.slave);
    tty.slave = -1;
    std::string seen;
    EXPECT_TRUE(readUntil(tty.master, "steps/s", seen)) << seen;
    readAll(tty.master, seen);
    EXPECT_EQ(exitCode(pid), 0);
    EXPECT_NE(seen.find("pipesim: step 3/3, "), std::string::npos) << seen;
    EXPECT_EQ(reports(readFile(file("alone.stdout"))).size(), 3u);
  }
  {
    Terminal tty;
    ASSERT_GE(tty.slave, 0);
    const pid_t pid = spawnPipesim(dir_, args, tty.slave, tty.slave, noDelay);
    close(tty.slave);
    tty.slave = -1;
    std::string seen;
    readAll(tty.master, seen);  // ends with EIO once the child is gone
    EXPECT_EQ(exitCode(pid), 0);
    EXPECT_EQ(seen.find("pipesim: step"), std::string::npos) << seen;
    // Every report line starts a line of its own.
    std::size_t count = 0;
    for (std::size_t at = seen.find("stem lng = "); at != std::string::npos; at = seen.find("stem lng = ", at + 1)) {
      ++count;
      EXPECT_TRUE(at == 0 || seen[at - 1] == '\n') << seen.substr(at > 40 ? at - 40 : 0, 80);
    }
    EXPECT_EQ(count, 3u);
  }
}

// A file-size limit makes the table's write fail as a full disk would.
TEST_F(Pipesim, AFailedWriteNamesItsReasonAndCommitsNothing) {
  writeFile(file("s.csv"), "earlier\n");
  const int out = open(path("run.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(path("run.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = spawnPipesim(dir_, {"--steps", "12", "--quiet", "--series", "s.csv", "--table", "t.csv"}, out,
                                 err, [] {
                                   signal(SIGXFSZ, SIG_IGN);
                                   const rlimit limit{20000, 20000};
                                   setrlimit(RLIMIT_FSIZE, &limit);
                                 });
  close(out);
  close(err);
  EXPECT_EQ(exitCode(pid), 1);
  EXPECT_EQ(readFile(file("run.stderr")), "pipesim: t.csv: write failed: File too large; no output written\n");
  EXPECT_EQ(readFile(file("s.csv")), "earlier\n");
  EXPECT_FALSE(fs::exists(file("t.csv")));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Each output is on disk before it takes its name: its temporary is synced,
// then renamed into place, as a shim preloaded into pipesim sees it.
TEST_F(Pipesim, EachOutputIsSyncedBeforeItIsRenamedIntoPlace) {
  const int out = open(path("run.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(path("run.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string log = path("fsync.log");
  const pid_t pid = spawnPipesim(dir_, {"--steps", "3", "--quiet", "--table", "t.csv", "--series", "s.csv", "--svg", "d.svg"},
                                 out, err, [&] {
                                   setenv("FSYNC_LOG", log.c_str(), 1);
                                   setenv("LD_PRELOAD", FSYNC_LOG_SHIM, 1);
                                   // A sanitized pipesim's runtime then comes second, which is harmless here.
                                   const char* asan = getenv("ASAN_OPTIONS");
                                   setenv("ASAN_OPTIONS",
                                          (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
                                 });
  close(out);
  close(err);
  ASSERT_EQ(exitCode(pid), 0) << readFile(file("run.stderr"));
  const std::vector<std::string> noted = lines(readFile(log));
  for (const char* output : {"t.csv", "s.csv", "d.svg", "t.csv.run.json"}) {
    SCOPED_TRACE(output);
    std::size_t renamed = noted.size();
    std::string temporary;
    for (std::size_t i = 0; i < noted.size(); ++i) {
      const std::vector<std::string> f = split(noted[i], ' ');
      if (f.size() == 3 && f[0] == "rename" && fs::path(f[2]).filename() == output) {
        renamed = i;
        temporary = fs::path(f[1]).filename().string();
      }
    }
    ASSERT_LT(renamed, noted.size()) << readFile(log);
    bool synced = false;
    for (std::size_t i = 0; i < renamed; ++i) {
      const std::vector<std::string> f = split(noted[i], ' ');
      synced = synced || (f.size() == 3 && f[0] == "fsync" && fs::path(f[1]).filename() == temporary);
    }
    EXPECT_TRUE(synced) << temporary << " renamed unsynced:\n" << readFile(log);
  }
}

}  // namespace
