// Sweeps end to end: planned, run by the real GNU parallel, merged, and
// checked against the same runs made one by one.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "tests/PipesimRun.h"

using namespace pipesim_test;

namespace {

// Drives the sweep commands through the real program and reads their effect back from the sweep
// folder. plan turns sweep.json into manifest.tsv, one command per run; run and exec carry those
// commands out and leave a status, the messages and the outputs under runs/ID; merge joins the
// finished runs into series.csv and final.csv, and refuses while one is incomplete. So a plan
// comes first and a merge last. The tests fail, stop or mark single runs in between, then check
// which ones a second start makes again.
const std::string kShipped = PIPEMODEL_SOURCE_DIR "/data/pipemodel.par";

// One manifest row without its command. values holds the cells between plant and command in column
// order, so a row with the cells 1, plant, 0.5, 10, command gives {0.5, 10}. In a sweep with
// seeds, the seed would be its first entry.
struct ManifestLine {
  std::string id, plant;
  std::vector<std::string> values;
};

std::vector<ManifestLine> manifest(const fs::path& dir) {
  std::vector<ManifestLine> out;
  const std::vector<std::string> all = lines(readFile(dir / "manifest.tsv"));
  // Row 0 holds the column names, so the runs begin at 1.
  for (std::size_t i = 1; i < all.size(); ++i) {
    const std::vector<std::string> cells = split(all[i], '\t');
    // Needs at least three cells: run, plant and command. With exactly three, begin() + 2 equals
    // end() - 1 and values is empty.
    out.push_back({cells[0], cells[1], std::vector<std::string>(cells.begin() + 2, cells.end() - 1)});
  }
  return out;
}

// The rows of a CSV that start with `prefix`, without it.
std::vector<std::string> rowsOf(const std::string& csv, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& row : lines(csv)) {
    // Position 0 makes rfind test the start of the row alone. The caller's prefix has a comma
    // after the run id, so "1," does not pick up the rows of run 18.
    if (row.rfind(prefix, 0) == 0) out.push_back(row.substr(prefix.size()));
  }
  return out;
}

// A run that runs again starts from an empty output folder: a file left in
// it says that it did not.
void mark(const fs::path& run) { writeFile(run / "out" / "not-run-again", ""); }
// True as long as the file from mark() is still there, which means that the run was skipped.
bool marked(const fs::path& run) { return fs::exists(run / "out" / "not-run-again"); }

// Gives an empty string when the file has no lines, so that comparing a status with "0" fails in
// the normal way instead of reading past the end of the list.
std::string firstLine(const fs::path& p) {
  const std::vector<std::string> l = lines(readFile(p));
  return l.empty() ? "" : l[0];
}

// A parameter file of the shipped values with `values` of `keys` written in.
std::string shippedWith(const std::vector<std::string>& keys, const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& l : lines(readFile(kShipped))) {
    std::string line = l;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      // keys and values go in pairs, so values needs an entry for each key. The match is made on
      // l, not on line, so a line already replaced is not matched again by a later key.
      if (l.rfind(keys[k] + " ", 0) == 0) line = keys[k] + " " + values[k];
    }
    text += line + "\n";
  }
  return text;
}

// A run's log made a FIFO that is already full: the run that writes its
// report lines there stops at its first one, inside its first step, until
// the test reads. The sweep is then at a known point, whatever the speed of
// the machine.
struct FullFifo {
  fs::path path;
  int read = -1;
  explicit FullFifo(const fs::path& where) : path(where) {
    fs::create_directories(where.parent_path());
    fs::remove(where);
    if (::mkfifo(where.c_str(), 0644) != 0) return;
    read = ::open(where.c_str(), O_RDONLY | O_NONBLOCK);
    const int write = ::open(where.c_str(), O_WRONLY | O_NONBLOCK);
    FullPipe::fill(write);
    ::close(write);
    ::fcntl(read, F_SETFL, ::fcntl(read, F_GETFL) & ~O_NONBLOCK);
  }
  ~FullFifo() {
    if (read >= 0) ::close(read);
  }
  // The process whose standard output is this FIFO once it sleeps writing
  // there; -1 when `owner` (what started it) ended first.
  pid_t writerOnceBlocked(pid_t owner) const {
    struct stat fifo {};
    if (::stat(path.c_str(), &fifo) != 0) return -1;
    while (true) {
      for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat out {};
        if (::stat((entry.path() / "fd/1").c_str(), &out) != 0) continue;
        if (out.st_ino != fifo.st_ino || out.st_dev != fifo.st_dev) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (writingStdout(pid)) return pid;
      }
      int status = 0;
      if (::waitpid(owner, &status, WNOHANG) == owner) return -1;
      ::usleep(1000);
    }
  }
  // Reads until the writer has closed it, and no writer can block on it
  // again: the FIFO gives way to an ordinary log.
  void drain() {
    char buf[4096];
    while (::read(read, buf, sizeof buf) > 0) {
    }
    fs::remove(path);
  }
};

class Sweep : public Pipesim {
 protected:
  // A sweep over the built-in plant: LeafConductiveCoeff takes `values`.
  void planBuiltIn(const std::string& values, int steps, const std::string& extra = "") {
    writeFile(file("sweep.json"), R"({"axes": [{"key": "LeafConductiveCoeff", "values": [)" + values +
                                      "]}], \"steps\": " + std::to_string(steps) + extra + "}");
    const Result plan = run({"sweep", "plan", "sweep.json", "--out", "sw"}, "plan");
    ASSERT_EQ(plan.code, 0) << plan.err;
  }
  std::vector<std::string> stderrLines(const Result& r) { return lines(r.err); }
  // Starts pipesim with `args` in the background (its output in TAG.stdout
  // and TAG.stderr).
  pid_t start(const std::vector<std::string>& args, const std::string& tag) {
    const int out = ::open(path(tag + ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(path(tag + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = spawnPipesim(dir_, args, out, err, [] {});
    ::close(out);
    ::close(err);
    return pid;
  }
  // start(), returning once run 1 of sw waits in its first step for `held`
  // (its stdout.txt) to be read; the pid of that run in `run`.
  pid_t startUntilRunOneGrows(const std::vector<std::string>& args, const std::string& tag, FullFifo& held,
                              pid_t* run = nullptr) {
    const pid_t pid = start(args, tag);
    const pid_t writer = held.writerOnceBlocked(pid);
    EXPECT_GT(writer, 0) << readFile(file(tag + ".stderr"));
    if (run) *run = writer;
    return pid;
  }
  // Waits until the background `pid` says `text` on standard error (in
  // TAG.stderr); false when it ended first.
  bool waitUntilSaid(pid_t pid, const std::string& tag, const std::string& text) {
    while (readFile(file(tag + ".stderr")).find(text) == std::string::npos) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return false;
      ::usleep(1000);
    }
    return true;
  }
};

// Names no shell may read as anything but names.
const char* const kSweepFolder = "sweep 1 $(touch pwned) 'q\"";
// With the folder name above, this puts blanks, both kinds of quotes, a command substitution and
// backticks into paths that reach a shell. Were one left unquoted, touch would make a file named
// pwned, which the end of the next test looks for.
const char* const kOddPlant = "o'ak $(touch pwned) `x`.json";

TEST_F(Sweep, UnderParallelItsMergedFiguresAreThoseOfTheRunsMadeOneByOne) {
  // Without its "name", the plant is named by its odd file name.
  std::string tree = readFile(PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json");
  tree.erase(tree.find("\"name\": \"young-tree\","), std::string("\"name\": \"young-tree\",").size());
  writeFile(file("in/" + std::string(kOddPlant)), tree);
  writeFile(file("in/shrub.json"), readFile(PIPEMODEL_SOURCE_DIR "/tests/golden/shrub.json"));
  writeFile(file("in/sweep.json"), std::string(R"({
    // 2 plants x 3 x 3
    "plants": [")") + kOddPlant + R"(", "shrub.json"],
    "params": ")" + kShipped + R"(",
    "axes": [
      { "key": "LeafConductiveCoeff", "values": [0.5, 1, 2] },
      { "key": "minEffectiveRingNumber", "from": 1, "to": 100, "count": 3, "scale": "log" }
    ],
    "steps": 10
  })");
  const Result plan = run({"sweep", "plan", "in/sweep.json", "--out", kSweepFolder}, "plan");
  ASSERT_EQ(plan.code, 0) << plan.err;
  EXPECT_EQ(plan.out, std::string("planned 18 runs: ") + kSweepFolder + "/manifest.tsv\n");
  const Result sweep = run({"sweep", "run", kSweepFolder, "--jobs", "4"}, "sweep");
  ASSERT_EQ(sweep.code, 0) << sweep.err;
  EXPECT_EQ(lines(sweep.err).back().rfind(std::string("pipesim: sweep ") + kSweepFolder + ": 18 runs: 18 done, 0 failed, 0 left (", 0), 0u)
      << sweep.err;
  const Result merge = run({"sweep", "merge", kSweepFolder}, "merge");
  ASSERT_EQ(merge.code, 0) << merge.err;

  const fs::path sw = file(kSweepFolder);
  const std::string series = readFile(sw / "series.csv");
  const std::string final = readFile(sw / "final.csv");
  // The run id and the varied keys, then the columns of a run's series.
  ASSERT_EQ(run({"--plant", PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json", "--steps", "1", "--series", "header.csv"},
                "header")
                .code,
            0);
  const std::string header = "run,LeafConductiveCoeff,minEffectiveRingNumber," + lines(readFile(file("header.csv")))[0];
  EXPECT_EQ(lines(series)[0], header);
  EXPECT_EQ(lines(final)[0], header);
  EXPECT_EQ(lines(series).size(), 1u + 18 * 10);
  EXPECT_EQ(lines(final).size(), 1u + 18);

  const std::vector<ManifestLine> runs = manifest(sw);
  ASSERT_EQ(runs.size(), 18u);
  std::set<std::string> grid;
  std::set<std::string> finals;
  for (const ManifestLine& r : runs) {
    ASSERT_EQ(r.values.size(), 2u);
    grid.insert(r.plant + " " + r.values[0] + " " + r.values[1]);
    // The same run by hand: the plant where the test wrote it, the values
    // in a parameter file of its own.
    const std::string plant = r.plant.find("shrub") != std::string::npos ? "in/shrub.json" : "in/" + std::string(kOddPlant);
    writeFile(file("p" + r.id + ".par"), shippedWith({"LeafConductiveCoeff", "minEffectiveRingNumber"}, r.values));
    const Result one = run({"--plant", plant, "--params", "p" + r.id + ".par", "--steps", "10", "--series",
                            "one" + r.id + ".csv"},
                           "one" + r.id);
    ASSERT_EQ(one.code, 0) << one.err;
    std::vector<std::string> rows = lines(readFile(file("one" + r.id + ".csv")));
    rows.erase(rows.begin());
    const std::string prefix = r.id + "," + r.values[0] + "," + r.values[1] + ",";
    EXPECT_EQ(rowsOf(series, prefix), rows) << "run " << r.id;
    EXPECT_EQ(rowsOf(final, prefix), std::vector<std::string>{rows.back()})
        << "run " << r.id;
    finals.insert(rows.back());
  }
  EXPECT_EQ(grid.size(), 18u);
  // The values took effect: the plants and the leaf coefficients alone make six.
  EXPECT_GT(finals.size(), 6u);
  EXPECT_TRUE(grid.count("inputs/plants/2/shrub.json 2 10")) << *grid.begin();
  // Nothing in a name ran.
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
    EXPECT_NE(entry.path().filename(), "pwned") << entry.path();
  }
}

TEST_F(Sweep, AFailedRunLeavesItsMessageTheOthersCompleteAndARerunSkipsThem) {
  planBuiltIn("1, 2, 3", 3);
  const std::string good = readFile(file("sw/manifest.tsv"));
  // Run 2 made to fail: its command asks for no steps.
  std::string broken = good;
  const std::size_t at = broken.find("--steps 3", broken.find("\n2\t"));
  broken.replace(at, 9, "--steps 0");
  writeFile(file("sw/manifest.tsv"), broken);

  const Result first = run({"sweep", "run", "sw", "--jobs", "2"}, "first");
  EXPECT_EQ(first.code, 1);
  // The failure is told once, in the summary.
  const std::vector<std::string> told = lines(first.err);
  ASSERT_EQ(told.size(), 3u) << first.err;
  EXPECT_EQ(told[0].rfind("pipesim: sweep sw: 3 runs: 2 done, 1 failed, 0 left (", 0), 0u) << first.err;
  EXPECT_EQ(told[1], "  1 failed; the first, run 2 (exit 2): pipesim: --steps 0: must be a whole number from 1 to 100000");
  EXPECT_EQ(told[2], "  every run's message is in runs/ID/stderr.txt");
  EXPECT_EQ(readFile(file("sw/runs/2/stderr.txt")), "pipesim: --steps 0: must be a whole number from 1 to 100000\n");
  EXPECT_EQ(firstLine(file("sw/runs/2/status")), "2");
  EXPECT_EQ(firstLine(file("sw/runs/1/status")), "0");
  EXPECT_TRUE(fs::exists(file("sw/runs/3/out/series.csv")));

  const Result merge = run({"sweep", "merge", "sw"}, "merge");
  EXPECT_EQ(merge.code, 1);
  EXPECT_EQ(merge.err,
            "pipesim: sweep sw: 2 of 3 runs completed; nothing merged\n"
            "  failed (their messages in runs/ID/stderr.txt): 2\n"
            "  run them with: pipesim sweep run sw\n");
  EXPECT_FALSE(fs::exists(file("sw/series.csv")));

  // Mended, run again: only run 2 runs.
  writeFile(file("sw/manifest.tsv"), good);
  mark(file("sw/runs/1"));
  mark(file("sw/runs/3"));
  const Result again = run({"sweep", "run", "sw", "--jobs", "2"}, "again");
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(marked(file("sw/runs/1")));
  EXPECT_TRUE(marked(file("sw/runs/3")));
  EXPECT_EQ(firstLine(file("sw/runs/2/status")), "0");
  EXPECT_EQ(run({"sweep", "merge", "sw"}, "merge-again").code, 0);
}

TEST_F(Sweep, OnATerminalAProgressLineCountsTheRunsDoneFailedAndLeft) {
  planBuiltIn("1, 2, 3", 3);
  // Opens a pseudo-terminal pair: pipesim writes to the terminal end, the test reads from the
  // master end. The terminal can be opened only after grantpt and unlockpt. O_NOCTTY keeps it from
  // becoming the controlling terminal of the test program.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const pid_t pid = spawnPipesim(dir_, {"sweep", "run", "sw", "--jobs", "2"}, terminal, terminal, [] {});
  ::close(terminal);
  std::string seen;
  char buf[4096];
  // The loop ends when read returns 0 or an error, which happens once no process holds the
  // terminal end open. That is why the test closed its own copy first; with it open, read would
  // wait forever. Reading before waiting for the exit also keeps pipesim from blocking on a full
  // terminal buffer.
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
  ::close(master);
  EXPECT_EQ(exitCode(pid), 0) << seen;
  // The carriage return goes back to the start of the line and the escape sequence clears what is
  // left of it, so each count is written over the one before.
  EXPECT_EQ(seen.rfind("\rpipesim: sweep: 0 done, 0 failed, 3 left\x1b[K", 0), 0u) << seen;
  // Cleared, then the summary.
  EXPECT_NE(seen.find("\r\x1b[Kpipesim: sweep sw: 3 runs: 3 done, 0 failed, 0 left ("), std::string::npos) << seen;
}

TEST_F(Sweep, AKilledSweepResumesWhereItStopped) {
  planBuiltIn("1, 1.5, 2, 2.5, 3, 3.5", 20);
  // Run 1 ends; run 2 waits in its first step.
  FullFifo held(file("sw/runs/2/stdout.txt"));
  const pid_t pid = start({"sweep", "run", "sw", "--jobs", "1", "--runs-per-job", "1"}, "killed");
  ASSERT_GT(held.writerOnceBlocked(pid), 0) << readFile(file("killed.stderr"));
  // Run 2 is let go only once its job, stopped, can no longer record it done.
  ::kill(pid, SIGTERM);
  EXPECT_EQ(exitCode(pid), 128 + SIGTERM) << readFile(file("killed.stderr"));
  held.drain();
  std::vector<std::string> done;
  for (const char* id : {"1", "2", "3", "4", "5", "6"}) {
    if (firstLine(file(std::string("sw/runs/") + id + "/status")) == "0") done.push_back(id);
  }
  ASSERT_EQ(done, std::vector<std::string>{"1"});
  // GNU parallel stops its jobs with TERM, TERM, TERM, KILL within 375 ms and
  // does not wait past that: on a loaded machine a run whose job it killed
  // may still be ending when sweep run returns, and holds the folder until
  // then. Hence --wait, here and for the resumed run.
  const Result merge = run({"sweep", "merge", "sw", "--wait"}, "merge");
  EXPECT_EQ(merge.code, 1);
  EXPECT_NE(merge.err.find("  not run to the end: "), std::string::npos) << merge.err;

  for (const std::string& id : done) mark(file("sw/runs/" + id));
  const Result resumed = run({"sweep", "run", "sw", "--jobs", "2", "--wait"}, "resumed");
  EXPECT_EQ(resumed.code, 0) << resumed.err;
  for (std::size_t i = 0; i < done.size(); ++i) {
    EXPECT_TRUE(marked(file("sw/runs/" + done[i]))) << "run " << done[i] << " ran again";
  }
  EXPECT_EQ(run({"sweep", "merge", "sw"}, "merged").code, 0);
  EXPECT_EQ(lines(readFile(file("sw/final.csv"))).size(), 7u);
}

// What to run again comes from each run's own status, checked: a lost run,
// a status that is not exactly one this program writes, a done run whose
// outputs went, are all run again, and only they.
TEST_F(Sweep, ALostOrDamagedRunIsRunAgainAndOnlyThat) {
  planBuiltIn("1, 2, 3, 4, 5, 6", 2);
  ASSERT_EQ(run({"sweep", "run", "sw", "--jobs", "2"}, "first").code, 0);
  fs::remove_all(file("sw/runs/2"));
  writeFile(file("sw/runs/3/status"), "0abc\n0.1\nrun 3\n");
  writeFile(file("sw/runs/4/status"), "  +0\n0.1\nrun 4\n");
  writeFile(file("sw/runs/5/status"), "\n0\n");
  fs::remove(file("sw/runs/6/out/series.csv"));
  mark(file("sw/runs/1"));
  const Result merge = run({"sweep", "merge", "sw"}, "merge");
  EXPECT_EQ(merge.code, 1);
  EXPECT_NE(merge.err.find("  not run to the end: 2, 3, 4, 5, 6\n"), std::string::npos) << merge.err;
  const Result again = run({"sweep", "run", "sw", "--jobs", "2"}, "again");
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(marked(file("sw/runs/1")));
  for (const char* id : {"2", "3", "4", "5", "6"}) {
    EXPECT_EQ(readFile(file(std::string("sw/runs/") + id + "/status")).rfind("0\n", 0), 0u) << id;
  }
  EXPECT_EQ(run({"sweep", "merge", "sw"}, "merged").code, 0);
}

struct DamagedSeries {
  const char* label;
  std::function<std::string(const std::string&)> damage;
  const char* message;  // after "pipesim: sw/runs/2/out/series.csv:"
};

void PrintTo(const DamagedSeries& c, std::ostream* os) { *os << c.label; }

class SweepDamagedSeries : public Sweep, public ::testing::WithParamInterface<DamagedSeries> {};

// A merge takes only whole, well-formed series of the steps asked, and
// writes both tables or neither: the earlier merge stays as it was.
TEST_P(SweepDamagedSeries, IsRefusedAndTheEarlierMergeStays) {
  planBuiltIn("1, 2", 3);
  ASSERT_EQ(run({"sweep", "run", "sw", "--jobs", "2"}, "run").code, 0);
  ASSERT_EQ(run({"sweep", "merge", "sw"}, "merge").code, 0);
  const std::string series = readFile(file("sw/series.csv")), final = readFile(file("sw/final.csv"));
  const fs::path run2 = file("sw/runs/2/out/series.csv");
  writeFile(run2, GetParam().damage(readFile(run2)));
  const Result again = run({"sweep", "merge", "sw"}, "again");
  EXPECT_EQ(again.code, 2);
  EXPECT_EQ(again.err, std::string("pipesim: sw/runs/2/out/series.csv:") + GetParam().message +
                           "; run the run again (delete its status)\n");
  EXPECT_EQ(readFile(file("sw/series.csv")), series);
  EXPECT_EQ(readFile(file("sw/final.csv")), final);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(file("sw"))) {
    if (entry.path().filename().string().find(".csv.") != std::string::npos) left.push_back(entry.path().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

// The built-in plant's series: a header and ages 1, 2, 3.
std::string cutAt(const std::string& text, std::size_t keep) { return text.substr(0, keep); }
std::string lineOf(const std::string& text, int n) {
  std::size_t from = 0;
  for (int i = 0; i < n; ++i) from = text.find('\n', from) + 1;
  return text.substr(from, text.find('\n', from) + 1 - from);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, SweepDamagedSeries,
    ::testing::Values(
        DamagedSeries{"CutInARow", [](const std::string& t) { return cutAt(t, t.size() - 10); },
                      " cut short (no line break at its end)"},
        DamagedSeries{"CutAfterARow",
                      [](const std::string& t) { return cutAt(t, t.size() - lineOf(t, 3).size()); },
                      "3: plant 1 ends at age 2 of 3"},
        DamagedSeries{"HeaderOnly", [](const std::string& t) { return lineOf(t, 0); }, "1: no rows"},
        DamagedSeries{"AFieldMore",
                      [](const std::string& t) { return lineOf(t, 0) + lineOf(t, 1) + "x," + lineOf(t, 2) + lineOf(t, 3); },
                      "3: 15 fields where the header has 14"},
        DamagedSeries{"TextForANumber",
                      [](const std::string& t) {
                        std::vector<std::string> f = split(lineOf(t, 2).substr(0, lineOf(t, 2).size() - 1));
                        f[3] = "abc";
                        std::string row;
                        for (const std::string& v : f) row += (row.empty() ? "" : ",") + v;
                        return lineOf(t, 0) + lineOf(t, 1) + row + "\n" + lineOf(t, 3);
                      },
                      "3: stem_length_cm is 'abc', not a number"},
        DamagedSeries{"AStepMissing", [](const std::string& t) { return lineOf(t, 0) + lineOf(t, 1) + lineOf(t, 3); },
                      "3: age 3 where 2 comes next"}),
    [](const auto& info) { return std::string(info.param.label); });

const std::string kJobsAtWork =
    "jobs of an earlier sweep run (or sweep exec) are still running in it (processes ";

// The pids a refusal for jobs at work names, e.g. "(processes 12, 14)".
std::vector<long> namedPids(const std::string& message) {
  std::vector<long> pids;
  const std::size_t from = message.find(kJobsAtWork);
  if (from == std::string::npos) return pids;
  const std::size_t begin = from + kJobsAtWork.size();
  const std::string list = message.substr(begin, message.find(')', begin) - begin);
  for (const std::string& p : split(list, ',')) pids.push_back(std::stol(p));
  return pids;
}

std::string commandOf(long pid) {
  std::string text = readFile("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

// One sweep run at a time owns the folder; a merge waits for it too. Its
// jobs, orphaned by a kill -9 of sweep run alone, keep the folder until they
// end: the next sweep run is refused, or waits for them with --wait.
TEST_F(Sweep, ASecondSweepRunOnTheFolderIsRefused) {
  planBuiltIn("1, 2", 50);
  ASSERT_EQ(run({"sweep", "plan", "sweep.json", "--out", "never-stopped"}, "plan").code, 0);
  FullFifo held(file("sw/runs/1/stdout.txt"));
  const pid_t first = startUntilRunOneGrows({"sweep", "run", "sw", "--jobs", "1"}, "first", held);
  const std::string busy = "pipesim: sw: in use by process " + std::to_string(first) +
                           " (.pipesim.lock); wait for it to end\n";
  const Result second = run({"sweep", "run", "sw", "--jobs", "1"}, "second");
  EXPECT_EQ(second.code, 2);
  EXPECT_EQ(second.err, busy);
  const Result merge = run({"sweep", "merge", "sw"}, "merge");
  EXPECT_EQ(merge.code, 2);
  EXPECT_EQ(merge.err, busy);
  std::string firstsId = readFile(file("sw/.pipesim-jobs.lock"));
  ::kill(first, SIGKILL);
  EXPECT_EQ(exitCode(first), 128 + SIGKILL);

  // Its job goes on with run 1, then run 2: no sweep run nor merge until it
  // has ended. The processes named are the job and its run, alive.
  for (const char* command : {"run", "merge"}) {
    const Result refused = run({"sweep", command, "sw"}, std::string("refused-") + command);
    EXPECT_EQ(refused.code, 2) << command;
    EXPECT_EQ(refused.err.rfind("pipesim: sw: " + kJobsAtWork, 0), 0u) << refused.err;
    const std::vector<long> pids = namedPids(refused.err);
    EXPECT_GE(pids.size(), 2u) << refused.err;
    std::string kill = "kill";
    for (long pid : pids) {
      EXPECT_NE(commandOf(pid).find("pipesim"), std::string::npos) << pid << ": " << commandOf(pid);
      kill += " " + std::to_string(pid);
    }
    EXPECT_NE(refused.err.find("; wait for them to end (--wait waits), or stop them: " + kill + "\n"),
              std::string::npos)
        << refused.err;
  }
  const std::vector<long> named = namedPids(run({"sweep", "run", "sw"}, "again").err);
  EXPECT_TRUE(std::any_of(named.begin(), named.end(),
                          [](long pid) { return commandOf(pid).find(" sweep exec sw --batch 0 ") != std::string::npos; }));
  // Run 1 goes on once the waiting sweep run has said that it waits.
  const pid_t waiting = start({"sweep", "run", "sw", "--jobs", "2", "--wait"}, "waited");
  ASSERT_TRUE(waitUntilSaid(waiting, "waited", "pipesim: sweep sw: waiting: ")) << readFile(file("waited.stderr"));
  held.drain();
  EXPECT_EQ(exitCode(waiting), 0) << readFile(file("waited.stderr"));
  EXPECT_EQ(readFile(file("waited.stderr")).rfind("pipesim: sweep sw: waiting: " + kJobsAtWork, 0), 0u)
      << readFile(file("waited.stderr"));
  ASSERT_EQ(run({"sweep", "merge", "sw"}, "merged").code, 0);
  ASSERT_EQ(run({"sweep", "run", "never-stopped", "--jobs", "2"}, "reference").code, 0);
  ASSERT_EQ(run({"sweep", "merge", "never-stopped"}, "reference-merge").code, 0);
  for (const char* table : {"series.csv", "final.csv"}) {
    EXPECT_EQ(readFile(file("sw") / table), readFile(file("never-stopped") / table)) << table;
  }

  // A job the killed sweep run's parallel would start now runs nothing.
  fs::remove(file("sw/runs/2/status"));
  ASSERT_FALSE(firstsId.empty());
  firstsId.pop_back();
  const Result stale = run({"sweep", "exec", "sw", "--batch", "0", "--batches", "1", "--sweep-run", firstsId}, "stale");
  EXPECT_EQ(stale.code, 1);
  EXPECT_EQ(stale.err, "pipesim: sweep sw: a later sweep run has taken the folder; this job of an earlier one runs "
                       "nothing\n");
  EXPECT_FALSE(fs::exists(file("sw/runs/2/status")));
}

// A sweep exec started by hand holds the folder as parallel's jobs do:
// both it and the run it started are named; merge --wait merges after it.
TEST_F(Sweep, AnExecAtWorkKeepsSweepRunAndMergeWaiting) {
  planBuiltIn("1", 50);
  FullFifo held(file("sw/runs/1/stdout.txt"));
  const pid_t exec = startUntilRunOneGrows({"sweep", "exec", "sw"}, "exec", held);
  const std::string e = std::to_string(exec);
  std::vector<std::string> children = split(readFile("/proc/" + e + "/task/" + e + "/children"), ' ');
  ASSERT_EQ(children.size(), 2u) << "one run, then the space after it";
  std::vector<long> pids = {exec, std::stol(children[0])};
  std::sort(pids.begin(), pids.end());
  const std::string a = std::to_string(pids[0]), b = std::to_string(pids[1]);
  const Result refused = run({"sweep", "run", "sw"}, "refused");
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.err, "pipesim: sw: " + kJobsAtWork + a + ", " + b +
                             "); wait for them to end (--wait waits), or stop them: kill " + a + " " + b + "\n");
  // Seen from a pid namespace that hides them, they are named by their lock.
  if (std::system("unshare --pid --fork --mount-proc true > /dev/null 2>&1") == 0) {
    const std::string hidden = "cd '" + dir_.string() + "' && unshare --pid --fork --mount-proc '" PIPESIM_EXE
                               "' sweep run sw 2> hidden.stderr";
    const int status = std::system(hidden.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
    EXPECT_EQ(readFile(file("hidden.stderr")),
              "pipesim: sw: jobs of an earlier sweep run (or sweep exec) are still running in it (they hold "
              ".pipesim-jobs.lock); wait for them to end (--wait waits), or stop them\n");
  }
  const pid_t merging = start({"sweep", "merge", "sw", "--wait"}, "merged");
  ASSERT_TRUE(waitUntilSaid(merging, "merged", "waiting: ")) << readFile(file("merged.stderr"));
  held.drain();
  EXPECT_EQ(exitCode(merging), 0);
  EXPECT_EQ(readFile(file("merged.stderr")), "pipesim: sweep sw: waiting: " + kJobsAtWork + a + ", " + b +
                                                 ")\npipesim: merged 1 runs: sw/series.csv, sw/final.csv\n");
  EXPECT_EQ(exitCode(exec), 0);
}

// The folder's name goes into the job script's comment escaped: a line
// break in it cannot start a command, nor end the #SBATCH header.
TEST_F(Sweep, AFolderNameCannotBreakTheJobScript) {
  writeFile(file("sweep.json"), R"({"steps": 2})");
  const std::string folder = "nl\ntouch INJECTED #";
  ASSERT_EQ(run({"sweep", "plan", "sweep.json", "--out", folder}, "plan").code, 0);
  ASSERT_EQ(run({"sweep", "slurm", folder}, "slurm").code, 0);
  const std::vector<std::string> script = lines(readFile(file(folder) / "sweep.sbatch"));
  ASSERT_GT(script.size(), 3u);
  for (std::size_t i = 0; i + 1 < script.size(); ++i) EXPECT_EQ(script[i][0], '#') << script[i];
  EXPECT_EQ(script.back().rfind("exec ", 0), 0u);
  EXPECT_NE(readFile(file(folder) / "sweep.sbatch").find("nl\\x0atouch INJECTED"), std::string::npos);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(file(folder).c_str()) != 0) _exit(126);
    ::setenv("SLURM_ARRAY_TASK_ID", "0", 1);
    ::execl("/bin/sh", "sh", "sweep.sbatch", static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_EQ(exitCode(pid), 0);
  EXPECT_FALSE(fs::exists(file(folder) / "INJECTED"));
  EXPECT_FALSE(fs::exists(file("INJECTED")));
}

// Options given empty or too long, and messages that quote the folder.
TEST_F(Sweep, EmptyAndOverlongOptionsAreRefusedByName) {
  writeFile(file("sweep.json"), R"({"steps": 2})");
  ASSERT_EQ(run({"sweep", "plan", "sweep.json", "--out", "sw"}, "plan").code, 0);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"sweep", "plan", "sweep.json", "--out", ""}, "pipesim: --out: must name a folder, not be empty\n"},
      {{"sweep", "slurm", "sw", "--time", ""}, "pipesim: --time: must not be empty\n"},
      {{"sweep", "slurm", "sw", "--time", std::string(120, '1')}, "pipesim: --time: at most 100 characters\n"},
      {{"sweep", "merge", "no\x1b[2Jthere"}, "pipesim: no\\x1b[2Jthere/manifest.tsv: cannot open: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args, "bad");
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_EQ(r.err, c.message);
  }
}

TEST_F(Sweep, MergeListsTheRunsThatAreMissing) {
  planBuiltIn("1, 2, 3, 4", 2);
  // Given ids, exec makes just those runs, so 2 and 4 are left for merge to list.
  const Result some = run({"sweep", "exec", "sw", "1", "3"}, "some");
  ASSERT_EQ(some.code, 0) << some.err;
  const Result merge = run({"sweep", "merge", "sw"}, "merge");
  EXPECT_EQ(merge.code, 1);
  EXPECT_EQ(merge.err,
            "pipesim: sweep sw: 2 of 4 runs completed; nothing merged\n"
            "  not run to the end: 2, 4\n"
            "  run them with: pipesim sweep run sw\n");
  EXPECT_FALSE(fs::exists(file("sw/series.csv")));
  EXPECT_FALSE(fs::exists(file("sw/final.csv")));

  // Without parallel's job log too (a Slurm task run again), what completed
  // is not run again.
  mark(file("sw/runs/1"));
  // Without ids exec takes the whole manifest, here 1 to 4. Runs 1 and 3 are already complete, so
  // 2 and 4 remain.
  const Result rest = run({"sweep", "exec", "sw"}, "rest");
  ASSERT_EQ(rest.code, 0) << rest.err;
  EXPECT_TRUE(marked(file("sw/runs/1")));
  EXPECT_EQ(firstLine(file("sw/runs/4/status")), "0");
  EXPECT_EQ(run({"sweep", "merge", "sw"}, "merged").code, 0);
}

TEST_F(Sweep, ARunStoppedBySignalRecordsNoStatus) {
  planBuiltIn("1", 50);
  // Stopped within the run's first step.
  FullFifo held(file("sw/runs/1/stdout.txt"));
  pid_t grower = -1;
  const pid_t pid = startUntilRunOneGrows({"sweep", "exec", "sw"}, "exec", held, &grower);
  // The job passes the signal on to its run, which takes it before its
  // first step may end.
  ::kill(pid, SIGTERM);
  waitUntilTaken(pid, SIGTERM);
  waitUntilTaken(grower, SIGTERM);
  held.drain();
  EXPECT_EQ(exitCode(pid), 128 + SIGTERM) << readFile(file("exec.stderr"));
  EXPECT_EQ(readFile(file("sw/runs/1/stderr.txt")), "pipesim: stopped by SIGTERM after 1 step; no output written\n");
  EXPECT_FALSE(fs::exists(file("sw/runs/1/status")));
  const Result merge = run({"sweep", "merge", "sw"}, "merge");
  EXPECT_EQ(merge.code, 1);
  EXPECT_NE(merge.err.find("  not run to the end: 1\n"), std::string::npos) << merge.err;
}

TEST_F(Sweep, ThePlanWritesOneQuotedCommandPerRunPlantsSlowestThenSeeds) {
  writeFile(file("it's.json"), readFile(PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json"));
  writeFile(file("sweep.json"), R"({"plants": ["it's.json"], "seeds": [7, 8], "steps": 2, "write": ["table", "viewer"],
                                   "axes": [{"key": "LeafConductiveCoeff", "values": [1, 2.5]}]})");
  const Result plan = run({"sweep", "plan", "sweep.json", "--out", "sw"}, "plan");
  ASSERT_EQ(plan.code, 0) << plan.err;
  const std::string command = "pipesim --plant 'inputs/plants/1/it'\\''s.json' --seed ";
  const std::string tail = " --steps 2 --out runs/";
  EXPECT_EQ(readFile(file("sw/manifest.tsv")),
            "run\tplant\tseed\tLeafConductiveCoeff\tcommand\n"
            "1\tinputs/plants/1/it's.json\t7\t1\t" + command + "7 --set LeafConductiveCoeff=1" + tail + "1/out --write series,table,viewer --quiet\n"
            "2\tinputs/plants/1/it's.json\t7\t2.5\t" + command + "7 --set LeafConductiveCoeff=2.5" + tail + "2/out --write series,table,viewer --quiet\n"
            "3\tinputs/plants/1/it's.json\t8\t1\t" + command + "8 --set LeafConductiveCoeff=1" + tail + "3/out --write series,table,viewer --quiet\n"
            "4\tinputs/plants/1/it's.json\t8\t2.5\t" + command + "8 --set LeafConductiveCoeff=2.5" + tail + "4/out --write series,table,viewer --quiet\n");
  EXPECT_EQ(readFile(file("sw/inputs/plants/1/it's.json")), readFile(file("it's.json")));
  EXPECT_EQ(readFile(file("sw/sweep.json")), readFile(file("sweep.json")));
  const Result exec = run({"sweep", "exec", "sw", "4"}, "exec");
  ASSERT_EQ(exec.code, 0) << exec.err << readFile(file("sw/runs/4/stderr.txt"));
  EXPECT_TRUE(fs::exists(file("sw/runs/4/out/table.csv")));
  // The viewer page with the run's scene, as a run's --out writes it.
  EXPECT_TRUE(fs::exists(file("sw/runs/4/out/viewer/index.html")));
  EXPECT_EQ(readFile(file("sw/runs/4/out/viewer/stand.glb")).substr(0, 4), "glTF");
  EXPECT_NE(readFile(file("sw/runs/4/out/run.json")).find("\"seed\": 8"), std::string::npos);
}

TEST_F(Sweep, APlanPastItsLimitOrIntoAUsedFolderIsRefused) {
  // Two axes of three values make 3 x 3 = 9 runs, one more than the limit of 8 allows.
  writeFile(file("sweep.json"), R"({"axes": [{"key": "LeafConductiveCoeff", "values": [1, 2, 3]},
                                             {"key": "effectiveRingSlope", "values": [1, 2, 3]}]})");
  const Result big = run({"sweep", "plan", "sweep.json", "--out", "sw", "--max-runs", "8"}, "big");
  EXPECT_EQ(big.code, 2);
  EXPECT_EQ(big.err, "pipesim: sweep.json: 9 runs, past the limit of 8; raise it with --max-runs\n");
  EXPECT_FALSE(fs::exists(file("sw")));

  writeFile(file("used/x"), "");
  const Result used = run({"sweep", "plan", "sweep.json", "--out", "used"}, "used");
  EXPECT_EQ(used.code, 2);
  EXPECT_EQ(used.err, "pipesim: --out used: the folder must be new or empty\n");

  // The plant does not exist, so the plan fails on its inputs and must not leave the folder sw
  // behind.
  writeFile(file("bad.json"), R"({"plants": ["missing.json"]})");
  const Result missing = run({"sweep", "plan", "bad.json", "--out", "sw"}, "missing");
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.err, "pipesim: missing.json: cannot open: No such file or directory\n");
  EXPECT_FALSE(fs::exists(file("sw")));
  // Nothing half-planned beside it either.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find(".planning-"), std::string::npos) << entry.path();
  }
}

TEST_F(Sweep, TheSlurmArrayGivesEachTaskItsShareOfTheManifest) {
  // Five runs at two per task need three tasks, hence the array 0-2: runs 1 and 2, runs 3 and 4,
  // then run 5 alone. The %2 behind it comes from --max-parallel.
  planBuiltIn("1, 2, 3, 4, 5", 2);
  const Result slurm = run({"sweep", "slurm", "sw", "--partition", "debug", "--time", "0:10:00", "--mem", "500M",
                            "--max-parallel", "2", "--runs-per-task", "2"},
                           "slurm");
  ASSERT_EQ(slurm.code, 0) << slurm.err;
  const std::string script = readFile(file("sw/sweep.sbatch"));
  for (const char* line : {"#SBATCH --array=0-2%2\n", "#SBATCH --output=slurm/task-%a.out\n", "#SBATCH --partition=debug\n",
                           "#SBATCH --time=0:10:00\n", "#SBATCH --mem=500M\n"}) {
    EXPECT_NE(script.find(line), std::string::npos) << line << "\n" << script;
  }
  // Slurm does not make the folder of an --output path, so it has to exist before the job is
  // submitted.
  EXPECT_TRUE(fs::is_directory(file("sw/slurm")));

  // What Slurm does for task 1: the script, from the sweep folder.
  const int out = ::open(path("task.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The codes 126 and 127 tell a failed chdir from a failed execl. _exit leaves the child at
    // once, without running the test program's exit handlers or flushing its copied buffers a
    // second time.
    if (::chdir(file("sw").c_str()) != 0) _exit(126);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::setenv("SLURM_ARRAY_TASK_ID", "1", 1);
    ::execl("/bin/sh", "sh", "sweep.sbatch", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out);
  EXPECT_EQ(exitCode(pid), 0) << readFile(file("task.stdout"));
  // Tasks count from 0 and runs from 1, so task 1 has runs 3 and 4. A status for another run would
  // mean that the shares overlap.
  for (const char* id : {"1", "2", "5"}) EXPECT_FALSE(fs::exists(file(std::string("sw/runs/") + id + "/status"))) << id;
  for (const char* id : {"3", "4"}) EXPECT_EQ(firstLine(file(std::string("sw/runs/") + id + "/status")), "0") << id;

  // The partition is written into a line of the script, and the blank is outside the characters
  // allowed there.
  const Result bad = run({"sweep", "slurm", "sw", "--partition", "a b"}, "bad");
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.err, "pipesim: --partition a b: only letters, digits and - _ : . , are allowed\n");
}

}  // namespace

// A job done with its own batch goes on with the runs of the others that
// nobody has claimed, and never runs one that another job claimed.
TEST_F(Sweep, AJobTakesOnTheRunsLeftUnclaimedAndOnlyThose) {
  planBuiltIn("1, 2, 3, 4, 5, 6", 2);
  fs::create_directories(file("claims"));
  // A claim is a file named after the run. This one stands for another job that already took run
  // 5.
  writeFile(file("claims/5"), "");
  // The job ends with 0 although run 5 was not made: a run claimed elsewhere is not a failure of
  // this job.
  const Result job = run({"sweep", "exec", "sw", "--batch", "0", "--batches", "3", "--claims", "claims"}, "job");
  ASSERT_EQ(job.code, 0) << job.err;
  for (const char* id : {"1", "2", "3", "4", "6"}) {
    EXPECT_EQ(firstLine(file(std::string("sw/runs/") + id + "/status")), "0") << "run " << id;
    EXPECT_TRUE(fs::exists(file(std::string("claims/") + id))) << "run " << id;
  }
  EXPECT_FALSE(fs::exists(file("sw/runs/5/status")));
  // --claims without --batch and --batches is refused as bad input.
  EXPECT_EQ(run({"sweep", "exec", "sw", "--claims", "claims"}, "alone").code, 2);
}

// A description field varies like a parameter: its runs are --set-plant
// runs, merged under the pointer; a value the description reader refuses
// fails the plan with the reader's message.
TEST_F(Sweep, ADescriptionFieldIsAnAxisCheckedByTheDescriptionReader) {
  const std::string tree = PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json";
  writeFile(file("sweep.json"), R"({"plants": [")" + tree + R"("], "steps": 4,
      "axes": [{"key": "/classes/0/length/final", "values": [2, 3.5]}, {"key": "LeafConductiveCoeff", "values": [1.5]}]})");
  const Result plan = run({"sweep", "plan", "sweep.json", "--out", "sw"}, "plan");
  ASSERT_EQ(plan.code, 0) << plan.err;
  const std::vector<ManifestLine> runs = manifest(file("sw"));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].values, (std::vector<std::string>{"3.5", "1.5"}));
  ASSERT_EQ(run({"sweep", "exec", "sw"}, "exec").code, 0) << readFile(file("sw/runs/2/stderr.txt"));
  ASSERT_EQ(run({"sweep", "merge", "sw"}, "merge").code, 0);
  EXPECT_EQ(lines(readFile(file("sw/final.csv")))[0].rfind("run,/classes/0/length/final,LeafConductiveCoeff,", 0), 0u);
  // Run 2 is the run of that value given by hand.
  const Result byHand = run({"--plant", tree, "--steps", "4", "--set-plant", "/classes/0/length/final=3.5", "--set",
                             "LeafConductiveCoeff=1.5", "--series", "hand.csv"},
                            "hand");
  ASSERT_EQ(byHand.code, 0) << byHand.err;
  EXPECT_EQ(rowsOf(readFile(file("sw/runs/2/out/series.csv")), ""), rowsOf(readFile(file("hand.csv")), ""));

  writeFile(file("bad.json"), R"({"plants": [")" + tree + R"("], "axes": [{"key": "/classes/0/length/final", "values": [2, -1]}]})");
  const Result bad = run({"sweep", "plan", "bad.json", "--out", "bad"}, "bad");
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.err, "pipesim: bad.json: /axes/0: " + tree + ": /classes/0/length/final: must be a number > 0 (cm)\n");
  EXPECT_FALSE(fs::exists(file("bad")));
}
