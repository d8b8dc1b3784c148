// Fits end to end: observations made by pipesim itself at known values,
// fitted back from far away; the same inputs give the same fit to the byte;
// a stopped fit still writes its best point; bad inputs get their place.

#include <signal.h>

#include <set>

#include <nlohmann/json.hpp>

#include "tests/PipesimRun.h"

using namespace pipesim_test;

namespace {

// A pinned plant, so that the figures here do not move with the shipped
// species.
const std::string kTree = PIPEMODEL_SOURCE_DIR "/tests/fit/small-tree.json";

struct Truth {
  std::vector<std::string> args;  // --set and --set-plant of the true values
  std::vector<int> seeds;         // averaged over, as the fit does
};

class PipesimFit : public Pipesim {
 protected:
  // Observations every third step of 15, the mean over the truth's seeds,
  // each scaled by a fixed pattern of relative noise.
  void observe(const Truth& truth, const std::string& columns, double noise) {
    std::map<int, std::map<std::string, double>> mean;
    for (int seed : truth.seeds) {
      std::vector<std::string> args = {"--plant", kTree, "--steps", "15", "--quiet", "--seed",
                                       std::to_string(seed), "--series", "truth.csv"};
      args.insert(args.end(), truth.args.begin(), truth.args.end());
      ASSERT_EQ(run(args, "truth").code, 0) << readFile(file("truth.stderr"));
      for (const CsvRow& row : readCsv(file("truth.csv"))) {
        const int age = std::stoi(row.at("age"));
        for (const char* c : {"stem_length_cm", "dbh_cm", "wood_volume_m3"}) {
          const std::string v = row.at(c);
          mean[age][c] += (v.empty() ? 0.0 : std::stod(v)) / static_cast<double>(truth.seeds.size());
        }
      }
      fs::remove(file("truth.csv"));
      fs::remove(file("truth.csv.run.json"));
    }
    const double pattern[] = {1, -1, 0.5, -0.5, 0};
    std::ostringstream csv;
    csv.precision(17);
    csv << "plant,age," << columns << "\n";
    int k = 0;
    for (int age = 3; age <= 15; age += 3, ++k) {
      csv << "small-tree," << age;
      for (const std::string& c : split(columns)) {
        const std::string series = c == "height_cm" ? "stem_length_cm" : c;
        csv << "," << mean[age][series] * (1 + noise * pattern[k % 5]);
      }
      csv << "\n";
    }
    writeFile(file("obs.csv"), csv.str());
  }

  nlohmann::json fit(const std::string& description, const std::string& out = "out",
                     std::vector<std::string> extra = {}) {
    writeFile(file(out + ".json"), description);
    std::vector<std::string> args = {"fit", out + ".json", "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = run(args, out);
    EXPECT_EQ(r.code, 0) << r.err;
    return r.code == 0 ? nlohmann::json::parse(readFile(file(out + "/fit.json"))) : nlohmann::json();
  }

  // A fit on a terminal, its progress line shown from the first evaluation.
  pid_t spawnFitOnTerminal(Terminal& tty, const std::vector<std::string>& args) {
    const pid_t pid = spawnPipesim(dir_, args, tty.slave, tty.slave, [] { setenv("PIPESIM_PROGRESS_DELAY", "0", 1); });
    close(tty.slave);
    tty.slave = -1;
    return pid;
  }

  // Reads the fit's progress line until it counts an evaluation: a stop
  // then has a best point to write.
  static bool waitForAnEvaluation(Terminal& tty, std::string& seen) {
    while (true) {
      if (!readUntil(tty.master, " evaluations", seen)) return false;
      const std::size_t end = seen.find(" evaluations");
      const std::size_t begin = seen.rfind("fit: ", end);
      const bool counted = begin != std::string::npos && seen.compare(begin, 7, "fit: 0 ") != 0;
      seen[end] = '_';  // looked at
      if (counted) return true;
    }
  }
};

std::string description(const std::string& fitted, const std::string& optimizer, const std::string& more = "") {
  return R"({"plants": [")" + kTree + R"("], "observations": "obs.csv", "steps": 15, )" + more +
         R"("fit": [)" + fitted + R"(], "optimizer": )" + optimizer + "}";
}

const char* const kTwoKeys =
    R"({"key": "LeafConductiveCoeff", "min": 0.1, "max": 10, "scale": "log", "start": 0.2},
       {"key": "/classes/0/length/final", "min": 1, "max": 30, "start": 25})";

}  // namespace

// A pipe-model coefficient and a length law's final value from starts far
// off (0.2 and 25 for 2 and 9), exact without noise, close with it.
TEST_F(PipesimFit, RecoversACoefficientAndALengthLaw) {
  struct Case {
    double noise;
    double tolerance;  // relative
  };
  for (const Case c : {Case{0.0, 1e-3}, Case{0.03, 0.15}}) {
    SCOPED_TRACE(c.noise);
    observe({{"--set", "LeafConductiveCoeff=2", "--set-plant", "/classes/0/length/final=9"}, {1}},
            "height_cm,dbh_cm", c.noise);
    const std::string out = c.noise > 0 ? "noisy" : "exact";
    const nlohmann::json j = fit(description(kTwoKeys, R"({"method": "bobyqa", "starts": 2, "maxEvaluations": 120,
                                             "tolerance": 1e-8})", R"("seeds": [1], )"),
                                 out);
    ASSERT_FALSE(j.is_null());
    EXPECT_NEAR(j["best"]["LeafConductiveCoeff"].get<double>(), 2.0, 2.0 * c.tolerance) << j.dump(1);
    EXPECT_NEAR(j["best"]["/classes/0/length/final"].get<double>(), 9.0, 9.0 * c.tolerance) << j.dump(1);
    EXPECT_FALSE(j["interrupted"].get<bool>());
    // A fit that reaches its observations inside its ranges warns of nothing.
    EXPECT_EQ(j["atBound"], nlohmann::json::array());
    EXPECT_EQ(j["farOff"], nlohmann::json::array());
    EXPECT_EQ(j["warnings"], nlohmann::json::array());
    EXPECT_EQ(readFile(file(out + ".stderr")).find("warning"), std::string::npos);
    // The first start begins at the keys' starts, a log-scale key's too.
    const std::vector<CsvRow> trace = readCsv(file(out + "/trace.csv"));
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace[0].at("LeafConductiveCoeff"), "0.2");
    EXPECT_EQ(trace[0].at("/classes/0/length/final"), "25");
  }
}

// A branching probability draws: its figures are the mean over the seeds,
// and only that mean pins it down.
TEST_F(PipesimFit, RecoversABranchingProbabilityAveragedOverSeeds) {
  observe({{"--set-plant", "/classes/0/branches/0/probability=0.6"}, {1, 2, 3, 4}}, "wood_volume_m3,dbh_cm", 0.0);
  const nlohmann::json j =
      fit(description(R"({"key": "/classes/0/branches/0/probability", "min": 0.05, "max": 1, "start": 0.1})",
                      R"({"method": "neldermead", "maxEvaluations": 40})", R"("seeds": [1, 2, 3, 4], )"));
  ASSERT_FALSE(j.is_null());
  EXPECT_NEAR(j["best"]["/classes/0/branches/0/probability"].get<double>(), 0.6, 0.05) << j.dump(1);
}

// Ring widths at breast height by the step each was laid down, as a core
// of the tree at the last step gives them.
TEST_F(PipesimFit, RecoversACoefficientFromRingWidths) {
  ASSERT_EQ(run({"--plant", kTree, "--steps", "15", "--quiet", "--set", "LeafConductiveCoeff=2", "--ring-series",
                 "core.csv"},
                "truth")
                .code,
            0);
  std::ostringstream csv;
  csv.precision(17);
  csv << "plant,age,ring_width_mm\n";
  for (const CsvRow& row : readCsv(file("core.csv"))) {
    if (std::stoi(row.at("step")) % 2 == 0) csv << "small-tree," << row.at("step") << "," << row.at("width_mm") << "\n";
  }
  writeFile(file("obs.csv"), csv.str());
  const nlohmann::json j =
      fit(description(R"({"key": "LeafConductiveCoeff", "min": 0.1, "max": 10, "scale": "log", "start": 0.2})",
                      R"({"method": "bobyqa", "maxEvaluations": 60, "tolerance": 1e-8})", R"("seeds": [1], )"));
  ASSERT_FALSE(j.is_null());
  EXPECT_NEAR(j["best"]["LeafConductiveCoeff"].get<double>(), 2.0, 2e-3) << j.dump(1);
}

// The global methods too; the same inputs give the same trace and best to
// the byte, with every core or with one; no value leaves its bounds; the
// fitted inputs run as they are and reproduce the best objective's figures.
TEST_F(PipesimFit, SameInputsSameFitInsideTheBounds) {
  observe({{"--set", "LeafConductiveCoeff=2", "--set-plant", "/classes/0/length/final=9"}, {1}}, "height_cm,dbh_cm",
          0.02);
  for (const char* method : {"crs2", "isres"}) {
    SCOPED_TRACE(method);
    const std::string d =
        description(kTwoKeys, std::string(R"({"method": ")") + method + R"(", "maxEvaluations": 25, "seed": 7})");
    const nlohmann::json a = fit(d, std::string(method) + "-a");
    const nlohmann::json b = fit(d, std::string(method) + "-b", {"--jobs", "1"});
    ASSERT_FALSE(a.is_null());
    ASSERT_FALSE(b.is_null());
    const std::string trace = readFile(file(std::string(method) + "-a/trace.csv"));
    EXPECT_EQ(trace, readFile(file(std::string(method) + "-b/trace.csv")));
    EXPECT_EQ(a["best"].dump(), b["best"].dump());
    EXPECT_EQ(a["evaluations"], 25);
    const std::vector<CsvRow> rows = readCsv(file(std::string(method) + "-a/trace.csv"));
    ASSERT_EQ(rows.size(), 25u);
    for (const CsvRow& row : rows) {
      const double k = std::stod(row.at("LeafConductiveCoeff")), l = std::stod(row.at("/classes/0/length/final"));
      EXPECT_TRUE(k >= 0.1 && k <= 10 && l >= 1 && l <= 30) << k << " " << l;
    }
  }
  // The fitted files grow the fitted tree.
  const nlohmann::json a = nlohmann::json::parse(readFile(file("crs2-a/fit.json")));
  const Result fitted = run({"--plant", "crs2-a/plants/small-tree.json", "--params", "crs2-a/params.par", "--steps",
                             "15", "--quiet"},
                            "fitted");
  const Result direct = run({"--plant", kTree, "--steps", "15", "--quiet", "--set",
                             "LeafConductiveCoeff=" + a["best"]["LeafConductiveCoeff"].dump(),
                             "--set-plant",
                             "/classes/0/length/final=" + a["best"]["/classes/0/length/final"].dump()},
                            "direct");
  ASSERT_EQ(fitted.code, 0) << fitted.err;
  auto stemLines = [](const std::string& out) {
    std::vector<std::string> kept;
    for (const std::string& l : lines(out)) {
      if (l.rfind("stem lng", 0) == 0) kept.push_back(l);
    }
    return kept;
  };
  EXPECT_EQ(stemLines(fitted.out), stemLines(direct.out));
  EXPECT_EQ(stemLines(fitted.out).size(), 15u);
  EXPECT_NE(readFile(file("crs2-a/sensitivity.csv")).find("LeafConductiveCoeff,"), std::string::npos);
}

// A start run alone (a job array's share) is that start of the whole fit:
// the traces of each start, one after the other, are the whole fit's trace.
TEST_F(PipesimFit, EachStartAloneIsItsShareOfTheFit) {
  observe({{"--set", "LeafConductiveCoeff=2"}, {1}}, "height_cm,dbh_cm", 0.0);
  const std::string d = description(R"({"key": "LeafConductiveCoeff", "min": 0.1, "max": 10, "scale": "log"})",
                                    R"({"method": "bobyqa", "starts": 3, "maxEvaluations": 8})");
  const nlohmann::json whole = fit(d, "whole");
  std::vector<std::string> shares = {"start,evaluation,LeafConductiveCoeff,objective"};
  double best = 1e300;
  for (const char* k : {"1", "2", "3"}) {
    const nlohmann::json one = fit(d, std::string("start-") + k, {"--start", k});
    ASSERT_FALSE(one.is_null());
    EXPECT_EQ(one["starts"].size(), 1u);
    EXPECT_EQ(one["starts"][0]["start"], std::stoi(k));
    best = std::min(best, one["objective"].get<double>());
    const std::vector<std::string> rows = lines(readFile(file(std::string("start-") + k + "/trace.csv")));
    shares.insert(shares.end(), rows.begin() + 1, rows.end());
    // Each start's evaluations are numbered from 1, in the order they ran.
    const std::vector<CsvRow> numbered = readCsv(file(std::string("start-") + k + "/trace.csv"));
    EXPECT_EQ(static_cast<long>(numbered.size()), one["evaluations"].get<long>());
    for (std::size_t i = 0; i < numbered.size(); ++i) {
      EXPECT_EQ(numbered[i].at("start"), k);
      EXPECT_EQ(numbered[i].at("evaluation"), std::to_string(i + 1));
    }
  }
  EXPECT_EQ(shares, lines(readFile(file("whole/trace.csv"))));
  EXPECT_EQ(best, whole["objective"].get<double>());
  const Result past = run({"fit", "whole.json", "--out", "past", "--start", "4"}, "past");
  EXPECT_EQ(past.code, 2);
  EXPECT_EQ(past.err, "pipesim fit: --start 4: the description has 3 starts\n");
}

// SIGINT stops the search; the best point so far is written, marked. The
// signal comes once the progress line (shown at once) counts an evaluation.
TEST_F(PipesimFit, AnInterruptedFitWritesItsBestSoFar) {
  observe({{"--set", "LeafConductiveCoeff=2"}, {1}}, "height_cm,dbh_cm", 0.0);
  writeFile(file("long.json"),
            description(R"({"key": "LeafConductiveCoeff", "min": 0.1, "max": 10})",
                        R"({"method": "crs2", "maxEvaluations": 100000, "tolerance": 1e-15})"));
  Terminal tty;
  ASSERT_GE(tty.slave, 0);
  const pid_t pid = spawnFitOnTerminal(tty, {"fit", "long.json", "--out", "long"});
  std::string seen;
  ASSERT_TRUE(waitForAnEvaluation(tty, seen)) << seen;
  kill(pid, SIGINT);
  readAll(tty.master, seen);  // ends with EIO once the fit is gone
  EXPECT_EQ(exitCode(pid), 128 + SIGINT) << seen;
  const nlohmann::json j = nlohmann::json::parse(readFile(file("long/fit.json")));
  EXPECT_TRUE(j["interrupted"].get<bool>());
  EXPECT_EQ(j["stopped"], "interrupted");
  const double k = j["best"]["LeafConductiveCoeff"].get<double>();
  EXPECT_TRUE(k >= 0.1 && k <= 10) << k;
  EXPECT_GT(j["evaluations"].get<long>(), 0);
  EXPECT_EQ(static_cast<long>(readCsv(file("long/trace.csv")).size()), j["evaluations"].get<long>());
  // The fitted inputs, no temporary; no curves, which would need runs.
  std::set<std::string> written;
  for (const auto& entry : fs::directory_iterator(file("long"))) written.insert(entry.path().filename().string());
  EXPECT_EQ(written, (std::set<std::string>{"fit.json", "params.par", "plants", "trace.csv"}));
}

// Each bad description or observation file: exit 2, one line naming the
// file and the field, or the line and column.
TEST_F(PipesimFit, BadInputsNameTheirPlace) {
  const std::string obs = "plant,age,height_cm,dbh_cm\nsmall-tree,3,130,1\nsmall-tree,15,480,3.5\n";
  const std::string leaf = R"({"key": "LeafConductiveCoeff", "min": 0.1, "max": 10})";
  struct Case {
    std::string fitted, observations, more, message;
  } cases[] = {
      {R"({"key": "LeafConductiveCoef", "min": 0.1, "max": 10})", obs, "",
       R"(bad.json: /fit/0/key: unknown key "LeafConductiveCoef" (did you mean "LeafConductiveCoeff"?))"},
      {R"({"key": "/classes/0/length/last", "min": 1, "max": 10})", obs, "",
       "bad.json: /fit/0/min: " + kTree + ": /classes/0/length/last: no such field in the description"},
      {R"({"key": "oak/classes/0/length/final", "min": 1, "max": 10})", obs, "",
       "bad.json: /fit/0/key: no plant named \"oak\" (small-tree)"},
      {R"({"key": "/classes/0/length/final", "min": 10, "max": 1})", obs, "", "bad.json: /fit/0/max: must be above min (10)"},
      {R"({"key": "/classes/0/branches/0/probability", "min": 0.5, "max": 1.5})", obs, "",
       "bad.json: /fit/0/max: " + kTree + ": /classes/0/branches/0/probability: must be a number > 0, at most 1"},
      {R"({"key": "LeafConductiveCoeff", "min": -1, "max": 10})", obs, "",
       "bad.json: /fit/0/min: LeafConductiveCoeff: '-1' must not be negative"},
      {R"({"key": "LeafConductiveCoeff", "min": 0, "max": 10, "scale": "log"})", obs, "",
       "bad.json: /fit/0/min: must be > 0 on a log scale"},
      {leaf, "plant,age,height_cm\nsmall-tree,3,130\nsmall-tree,18,500\n", "",
       "obs.csv:3:2: age 18 is past the fit's 15 steps"},
      {leaf, "", "", "obs.csv: empty; the first line must name the columns (plant, age, height_cm, height_cm_sd, "
                     "dbh_cm, dbh_cm_sd, wood_volume_m3, wood_volume_m3_sd, ring_width_mm, "
                     "ring_width_mm_sd)"},
      {leaf, "plant,age,height_cm\n", "", "obs.csv: no observations below the header"},
      {leaf, "plant,age,heigth_cm\nsmall-tree,3,130\n", "",
       "obs.csv:1:3: unknown column \"heigth_cm\" (did you mean \"height_cm\"?) (the columns are plant, age, height_cm, height_cm_sd, dbh_cm, "
       "dbh_cm_sd, wood_volume_m3, wood_volume_m3_sd, ring_width_mm, ring_width_mm_sd)"},
      {leaf, "plant,age,height_cm,dbh_cm\nsmall-tree,3,130,1\nsmall-tree,6,abc,2\n", "",
       "obs.csv:3:3: height_cm \"abc\": must be a number, 0 or more"},
      {leaf, "plant,age,height_cm,height_cm_sd\nsmall-tree,3,130,0\n", "",
       "obs.csv:2:4: height_cm_sd \"0\": must be a number above 0"},
      {leaf, "plant,age,height_cm\nsmall-tree,3.5,130\n", "",
       "obs.csv:2:2: age \"3.5\": must be a whole number of steps from 1 to 100000"},
      {leaf, "plant,age,height_cm\nsmall-tree,100001,130\n", "",
       "obs.csv:2:2: age \"100001\": must be a whole number of steps from 1 to 100000"},
      {leaf, "plant,age,height_cm\nsmall-tree,3\n", "", "obs.csv:2:3: 2 fields where the header names 3"},
      {leaf, "plant,age,height_cm\n\"small-tree,3,130\n", "", "obs.csv:2:1: malformed CSV: a quoted field is not closed"},
      {leaf, "plant,age,height_cm\noak,3,130\n", "", "obs.csv:2:1: no plant named \"oak\" in the fit"},
      {R"({"key": "/classes/0/length/final", "min": 5, "max": 5})", obs, "", "bad.json: /fit/0/max: must be above min (5)"},
      {R"({"key": "LeafConductiveCoeff", "min": 1, "max": 1.00000001})", obs, "",
       "bad.json: /fit/0/max: must be above min (1) as a float, as LeafConductiveCoeff is read: both are 1"},
      {R"({"key": "optionBiomass", "min": 0, "max": 1})", obs, "",
       "bad.json: /fit/0/key: optionBiomass is a switch (0 off, any other number on), not a value to search: fit "
       "each setting on its own, with it set in the base parameter file"},
      {R"({"key": "/classes/0/length/final", "min": 1, "max": 9},
          {"key": "small-tree/classes/0/length/final", "min": 1, "max": 9})",
       obs, "",
       "bad.json: /fit/1/key: small-tree/classes/0/length/final is /classes/0/length/final of small-tree, as "
       "/classes/0/length/final (/fit/0) is: given twice"},
      {leaf, obs, R"("params": "missing.par", )", "bad.json: /params: missing.par: cannot open: No such file or directory"},
      // An objective too large for a double is no 0 at the lower bounds.
      {leaf, "plant,age,dbh_cm,dbh_cm_sd\nsmall-tree,15,1e300,1e-300\n", "",
       "the objective is infinite or NaN at every point tried (5 evaluations; the first, at LeafConductiveCoeff = "
       "5.05, gave inf): an observation's sd too small or a figure too large for a double"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    writeFile(file("obs.csv"), c.observations);
    writeFile(file("bad.json"), description(c.fitted, R"({"maxEvaluations": 5})", c.more));
    const Result r = run({"fit", "bad.json", "--out", "bad"}, "bad");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "pipesim fit: " + c.message + "\n");
    EXPECT_FALSE(fs::exists(file("bad")));
  }
}

namespace {

// A fit started in the background that a failed assertion must not leave
// running: killed and reaped at the end of the scope unless reaped before.
struct BackgroundFit {
  pid_t pid;
  bool reaped = false;
  int exitCode() {
    reaped = true;
    return pipesim_test::exitCode(pid);
  }
  ~BackgroundFit() {
    if (reaped) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> out;
  std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  for (pid_t child; in >> child;) out.push_back(child);
  return out;
}

// The state letter of /proc/PID/stat ('T' stopped, 'Z' ended), or 0.
char stateOf(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

}  // namespace

// A fit owns its folder while it runs, as a plain run does: a second fit or
// run into it is refused, naming the first, and takes nothing of it.
TEST_F(PipesimFit, ClaimsItsFolderWhileItRuns) {
  observe({{"--set", "LeafConductiveCoeff=2"}, {1}}, "height_cm,dbh_cm", 0.0);
  writeFile(file("long.json"),
            description(R"({"key": "LeafConductiveCoeff", "min": 0.1, "max": 10})",
                        R"({"method": "crs2", "maxEvaluations": 100000, "tolerance": 1e-15})", R"("seeds": [1], )"));
  Terminal tty;
  ASSERT_GE(tty.slave, 0);
  BackgroundFit first{spawnFitOnTerminal(tty, {"fit", "long.json", "--out", "long"})};
  const pid_t pid = first.pid;
  // The claim is the first thing the fit does, before its first
  // evaluation; it holds until the fit ends, which this one does only when
  // stopped, and then with a best point to write.
  std::string seen;
  ASSERT_TRUE(waitForAnEvaluation(tty, seen)) << seen;
  ASSERT_TRUE(fs::exists(file("long/.pipesim.lock")));
  const std::string busy = "--out long: in use by process " + std::to_string(pid) + " (.pipesim.lock); wait for it to end\n";
  const Result second = run({"fit", "long.json", "--out", "long", "--quiet"}, "second");
  EXPECT_EQ(second.code, 2);
  EXPECT_EQ(second.err, "pipesim fit: " + busy);
  const Result plain = run({"--plant", kTree, "--steps", "2", "--quiet", "--out", "long", "--write", "series"}, "plain");
  EXPECT_EQ(plain.code, 2);
  EXPECT_EQ(plain.err, "pipesim: " + busy);
  kill(pid, SIGINT);
  readAll(tty.master, seen);  // ends with EIO once the fit is gone
  EXPECT_EQ(first.exitCode(), 128 + SIGINT) << seen;
  // The first fit's files are whole and its own.
  const nlohmann::json j = nlohmann::json::parse(readFile(file("long/fit.json")));
  EXPECT_TRUE(j["interrupted"].get<bool>());
  EXPECT_EQ(static_cast<long>(readCsv(file("long/trace.csv")).size()), j["evaluations"].get<long>());
  EXPECT_FALSE(fs::exists(file("long/.pipesim.lock")));
  EXPECT_FALSE(fs::exists(file("long/series.csv")));
}


// A run or a start lost mid-fit (killed, out of memory, a crashing plug-in)
// fails the fit, naming it, instead of a shorter fit that exits 0.
TEST_F(PipesimFit, ALostRunFailsTheFit) {
  observe({{"--set", "LeafConductiveCoeff=2"}, {1}}, "height_cm,dbh_cm", 0.0);
  writeFile(file("long.json"),
            description(R"({"key": "LeafConductiveCoeff", "min": 0.1, "max": 10})",
                        R"({"method": "crs2", "maxEvaluations": 100000, "tolerance": 1e-15})", R"("seeds": [1], )"));
  // A start lives as long as its search: killed while it is stopped, it
  // was killed alive.
  {
    const int err = open(path("start.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    BackgroundFit lost{spawnPipesim(dir_, {"fit", "long.json", "--out", "start", "--quiet"}, err, err, [] {})};
    close(err);
    bool killed = false;
    for (int i = 0; i < 60000 && !killed; ++i) {
      for (pid_t start : childrenOf(lost.pid)) {
        if (kill(start, SIGSTOP) != 0) continue;
        for (int j = 0; j < 1000 && stateOf(start) != 'T'; ++j) usleep(1000);
        killed = kill(start, SIGKILL) == 0;
        break;
      }
      if (!killed) usleep(1000);
    }
    ASSERT_TRUE(killed);
    EXPECT_EQ(lost.exitCode(), 1);
    const std::string said = readFile(file("start.stderr"));
    EXPECT_EQ(said,
              "pipesim fit: start 1's process was killed by SIGKILL during its search (out of memory, a crash, or "
              "killed); nothing written\n");
    EXPECT_FALSE(fs::exists(file("start")));
  }
  // A run killed as it starts the plug-in, as the out-of-memory killer would.
  writeFile(file("short.json"), description(R"({"key": "LeafConductiveCoeff", "min": 0.1, "max": 10})",
                                            R"({"maxEvaluations": 5})", R"("seeds": [1], )"));
  const Result r = run({"fit", "short.json", "--out", "run", "--plugin", KILLED_ON_START_PLUGIN}, "run");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "pipesim fit: the run at LeafConductiveCoeff = 5.05 with seed 1 was killed by SIGKILL before it gave its "
            "figures (out of memory, a crash of the plug-in, or killed); nothing written\n");
  EXPECT_FALSE(fs::exists(file("run")));
}

// A run that fails inside a fit is named with its own message and the
// values and seed it was given.
TEST_F(PipesimFit, AFailingRunIsNamedWithItsValues) {
  writeFile(file("obs.csv"), "plant,age,height_cm\nsmall-tree,3,130\n");
  writeFile(file("not-a-plugin.so"), "text\n");
  writeFile(file("bad.json"), description(R"({"key": "LeafConductiveCoeff", "min": 0.1, "max": 10})",
                                          R"({"maxEvaluations": 5})"));
  const Result r = run({"fit", "bad.json", "--out", "bad", "--plugin", "not-a-plugin.so"}, "bad");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.rfind("pipesim fit: the run at LeafConductiveCoeff = 5.05 with seed 1 failed: cannot load the "
                        "plug-in not-a-plugin.so: ",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(fs::exists(file("bad")));
}

// A best value at a bound, and observations the model cannot reach inside
// the ranges, are said on standard error and marked in fit.json.
TEST_F(PipesimFit, WarnsOfABestAtABoundAndObservationsOutOfReach) {
  observe({{"--set", "LeafConductiveCoeff=2"}, {1}}, "height_cm,dbh_cm", 0.0);
  const nlohmann::json j = fit(description(R"({"key": "LeafConductiveCoeff", "min": 0.02, "max": 0.08, "scale": "log"})",
                                           R"({"maxEvaluations": 20})", R"("seeds": [1], )"));
  ASSERT_FALSE(j.is_null());
  EXPECT_EQ(j["best"]["LeafConductiveCoeff"], 0.08);
  EXPECT_EQ(j["atBound"], nlohmann::json::array({"LeafConductiveCoeff"}));
  // The height grows alike at any coefficient; the DBH does not.
  EXPECT_EQ(j["farOff"], nlohmann::json::array({"dbh_cm"}));
  EXPECT_GT(j["residuals"]["dbh_cm"]["rms"].get<double>(), 1.0);
  EXPECT_EQ(j["residuals"]["dbh_cm"]["over"], "spread");
  const std::string err = readFile(file("out.stderr"));
  EXPECT_NE(err.find("pipesim fit: warning: LeafConductiveCoeff = 0.08 is at its upper bound 0.08 (within 1 % of its "
                     "range): the best value may lie above it"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("pipesim fit: warning: dbh_cm: the fitted model misses the observations by "), std::string::npos)
      << err;
  EXPECT_EQ(j["warnings"].size(), 2u);
}

// A plant that draws is fitted over several seeds unless told otherwise,
// and the fit says how far one tree's draws move the objective; one that
// draws nothing grows alike on every seed and runs once.
TEST_F(PipesimFit, SeveralSeedsWhereThePlantsDraw) {
  observe({{"--set", "LeafConductiveCoeff=2"}, {1, 2}}, "height_cm,dbh_cm", 0.0);
  std::string fixed = readFile(kTree);
  fixed.replace(fixed.find("\"probability\": 0.6"), 18, "\"probability\": 1");
  writeFile(file("fixed-tree.json"), fixed);
  const std::string leaf = R"({"key": "LeafConductiveCoeff", "min": 0.5, "max": 8, "scale": "log"})";
  const nlohmann::json drawing = fit(description(leaf, R"({"maxEvaluations": 6})"), "drawing");
  ASSERT_FALSE(drawing.is_null());
  EXPECT_EQ(drawing["seeds"], nlohmann::json::array({1, 2, 3, 4}));
  EXPECT_TRUE(drawing["seedsByDefault"].get<bool>());
  const nlohmann::json spread = drawing["objectiveBySeed"];
  ASSERT_EQ(spread["objectives"].size(), 4u);
  EXPECT_LT(spread["min"].get<double>(), spread["max"].get<double>());
  EXPECT_GT(spread["sd"].get<double>(), 0.0);
  std::string one = description(leaf, R"({"maxEvaluations": 6})");
  one.replace(one.find(kTree), kTree.size(), "fixed-tree.json");
  const nlohmann::json alike = fit(one, "alike");
  ASSERT_FALSE(alike.is_null());
  EXPECT_EQ(alike["seeds"], nlohmann::json::array());
  EXPECT_FALSE(alike["seedsByDefault"].get<bool>());
  EXPECT_FALSE(alike.contains("objectiveBySeed"));
}

// Each plant's fitted description has a file of its own, whatever its name.
TEST_F(PipesimFit, FittedPlantFilesNeverCollide) {
  std::string tree = readFile(kTree);
  const std::size_t name = tree.find("\"small-tree\"");
  for (const char* n : {"a,b", "a;b", ".a"}) {
    std::string t = tree;
    t.replace(name, 12, std::string("\"") + n + "\"");
    writeFile(file(std::string("tree") + std::to_string(static_cast<int>(n[1])) + ".json"), t);
  }
  writeFile(file("obs.csv"), "plant,age,height_cm\na;b,3,130\n");
  const nlohmann::json j = fit(R"({"plants": ["tree44.json", "tree59.json", "tree97.json"], "observations": "obs.csv",
                                  "seeds": [1], "fit": [{"key": "LeafConductiveCoeff", "min": 0.1, "max": 10}],
                                  "optimizer": {"maxEvaluations": 2}})");
  ASSERT_FALSE(j.is_null());
  for (const auto& [file_name, plant] : std::map<std::string, std::string>{{"a%2Cb.json", "a,b"}, {"a%3Bb.json", "a;b"}, {"%2Ea.json", ".a"}}) {
    const nlohmann::json d = nlohmann::json::parse(readFile(file("out/plants/" + file_name)));
    EXPECT_EQ(d["name"], plant) << file_name;
  }
}

// A best fit whose tree no forest holds is warned of as a plain run of it
// would be, and marked.
TEST_F(PipesimFit, WarnsOfAnImplausibleFittedTree) {
  // A stem as thick as a fifth of its height after 25 years: H/D 6.
  writeFile(file("obs.csv"), "plant,age,height_cm,dbh_cm\nsmall-tree,25,589,98\n");
  const nlohmann::json j = fit(R"({"plants": [")" + kTree + R"("], "observations": "obs.csv", "seeds": [1],
      "fit": [{"key": "LeafConductiveCoeff", "min": 100, "max": 3000, "scale": "log"}],
      "optimizer": {"maxEvaluations": 12}})");
  ASSERT_FALSE(j.is_null());
  ASSERT_EQ(j["implausible"].size(), 1u) << j.dump(1);
  const std::string line = j["implausible"][0];
  EXPECT_EQ(line.rfind("small-tree: not a plausible tree: H/D ", 0), 0u) << line;
  EXPECT_NE(line.find("(look at LeafConductiveCoeff)"), std::string::npos) << line;
  EXPECT_NE(readFile(file("out.stderr")).find("pipesim fit: warning: the fitted tree, " + line + "\n"), std::string::npos);
}
