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

// Reads from `fd` until `text` has arrived (true) or the stream ends or ten
// minutes pass (false); what was read is appended to `seen`.
bool readUntil(int fd, const std::string& text, std::string& seen) {
  for (int waited = 0; waited < 600000;) {
    if (seen.find(text) != std::string::npos) return true;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, 100);
    if (ready == 0) {
      waited += 100;
      continue;
    }
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return false;
}

void readAll(int fd, std::string& seen) {
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
}

struct StopCase {
  const char* label;
  int signal;
  bool twice;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.label; }

class PipesimStop : public Pipesim, public ::testing::WithParamInterface<StopCase> {};

// The run is signalled shortly after its second report line, once the third
// step has begun (it takes more than a second): a step's report comes at the
// end of its growth step, the step's longest part.
TEST_P(PipesimStop, LeavesNoOutputAndNoTemporary) {
  const StopCase& c = GetParam();
  writeFile(file("slow.json"), kSlowSteps);
  writeFile(file("t.csv"), "earlier\n");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const int err = open(path("run.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = spawnPipesim(dir_,
                                 {"--plant", "slow.json", "--params", params(), "--steps", "6", "--table", "t.csv",
                                  "--series", "s.csv", "--svg", "d.svg", "--max-step-work", "1000000000000"},
                                 out[1], err, [] {});
  close(out[1]);
  close(err);
  std::string seen;
  ASSERT_TRUE(readUntil(out[0], "age = 2\n", seen)) << seen;
  // While the run is busy, its temporaries are there: three outputs and the
  // run's record.
  EXPECT_EQ(leftovers().size(), 4u);
  usleep(200000);
  kill(pid, c.signal);
  if (c.twice) {
    // Signals of one kind do not queue: the second must come once the first
    // has been taken.
    usleep(100000);
    kill(pid, c.signal);
  }
  readAll(out[0], seen);
  close(out[0]);
  EXPECT_EQ(exitCode(pid), 128 + c.signal);

  const std::vector<Report> done = reports(seen);
  const std::string message = readFile(file("run.stderr"));
  if (c.twice) {
    // At once: the third step never ends.
    EXPECT_EQ(done.size(), 2u) << seen;
    EXPECT_EQ(message, "");
  } else {
    // The step in progress ends, then the run stops, and says so.
    ASSERT_GE(done.size(), 2u);
    EXPECT_LT(done.size(), 6u);
    const std::string name = c.signal == SIGINT ? "SIGINT" : c.signal == SIGTERM ? "SIGTERM" : "SIGHUP";
    const std::string steps = std::to_string(done.size()) + (done.size() == 1 ? " step" : " steps");
    EXPECT_EQ(message, "pipesim: stopped by " + name + " after " + steps + "; no output written\n");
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
  writeFile(file("slow.json"), kSlowSteps);
  fs::create_directories(file("tmp"));
  const std::string tmp = path("tmp");
  for (const bool intoFolder : {true, false}) {
    std::vector<std::string> args = {"--plant", "slow.json", "--params", params(), "--steps", "6",
                                     "--set", "LeafConductiveCoeff=2", "--max-step-work", "1000000000000"};
    if (intoFolder) args.insert(args.end(), {"--out", "o"});
    else args.insert(args.end(), {"--table", "t.csv"});
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const int err = open(path("run.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = spawnPipesim(dir_, args, out[1], err, [&] { setenv("TMPDIR", tmp.c_str(), 1); });
    close(out[1]);
    close(err);
    std::string seen;
    // Within the third step, which takes more than a second.
    ASSERT_TRUE(readUntil(out[0], "age = 2\n", seen)) << seen;
    usleep(200000);
    kill(pid, SIGTERM);
    usleep(100000);
    kill(pid, SIGTERM);
    readAll(out[0], seen);
    close(out[0]);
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
  writeFile(file("slow.json"), kSlowSteps);
  fs::create_directories(file("o"));
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const int err = open(path("first.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t first = spawnPipesim(dir_,
                                   {"--plant", "slow.json", "--params", params(), "--steps", "2", "--out", "o",
                                    "--write", "table", "--quiet", "--max-step-work", "1000000000000"},
                                   out[1], err, [] {});
  close(out[1]);
  close(err);
  std::string seen;
  ASSERT_TRUE(readUntil(out[0], "age = 1\n", seen)) << seen;
  const Result second = run({"--steps", "2", "--out", "o", "--write", "series"}, "second");
  readAll(out[0], seen);
  close(out[0]);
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

// A terminal for pipesim's standard error, and maybe its standard output.
struct Terminal {
  int master = -1;
  int slave = -1;
  Terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
      slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
  }
  ~Terminal() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

// The line's delay is set to 0, so that it shows whatever the machine's speed.
TEST_F(Pipesim, ProgressShowsOnATerminalButNeverAmongTheReportLines) {
  writeFile(file("slow.json"), kSlowSteps);
  const auto noDelay = [] { setenv("PIPESIM_PROGRESS_DELAY", "0", 1); };
  const std::vector<std::string> args = {"--plant", "slow.json", "--params", params(), "--steps", "3"};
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

}  // namespace
