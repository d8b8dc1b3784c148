// Ring series end to end: years that differ, cores, the decadal ring-width
// file read back by a reader of its own, and the statistics of a stand.

#include <nlohmann/json.hpp>

#include <set>

#include "app/rings/DendroStatistics.h"
#include "tests/PipesimRun.h"
#include "tests/RwlReader.h"

namespace {

using namespace pipesim_test;

const std::string kYoungTree = PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json";
// A conifer whose only foliage is needles that live four years (the shipped
// one's side-shoot foliage lives 30): pinned, so that a ring answers to the
// years of four leaf cohorts.
const std::string kFourYearNeedles = PIPEMODEL_SOURCE_DIR "/tests/four-year-needles.json";

// The long CSV's series: id -> first year, widths in mm.
struct CsvSeries {
  long firstYear = 0;
  std::vector<double> widthsMm;
  std::string plant;
  long height = 0;
};
std::map<std::string, CsvSeries> seriesOfCsv(const fs::path& csv) {
  std::map<std::string, CsvSeries> out;
  for (const CsvRow& row : readCsv(csv)) {
    CsvSeries& s = out[row.at("series_id")];
    if (s.widthsMm.empty()) {
      s.firstYear = std::stol(row.at("year"));
      s.plant = row.at("plant");
      s.height = std::stol(row.at("core_height_cm"));
    }
    EXPECT_EQ(std::stol(row.at("year")), s.firstYear + static_cast<long>(s.widthsMm.size()));
    EXPECT_EQ(std::stol(row.at("ring")), static_cast<long>(s.widthsMm.size()) + 1);
    s.widthsMm.push_back(std::stod(row.at("width_mm")));
  }
  return out;
}

std::string plantArgs(std::vector<std::string>& args, const std::string& plant, int n) {
  for (int i = 0; i < n; ++i) {
    args.push_back("--plant");
    args.push_back(plant);
  }
  return plant;
}

}  // namespace

TEST_F(Pipesim, TheRingWidthFileHoldsEveryWidthOfTheLongCsv) {
  // A small stem, so that 60 plants of long, alike names grow in a moment.
  writeFile(file("tiny-stem-of-a-long-name.json"), kShortLivedLeaves);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::size_t series;
    long firstYear;  // of the first plant's first core
  };
  std::vector<std::string> sixty = {"--steps", "12", "--core", "0", "--core", "9"};
  plantArgs(sixty, "tiny-stem-of-a-long-name.json", 60);
  const Case cases[] = {
      {"from year 1, the base and breast height", {"--plant", kYoungTree, "--steps", "25", "--core", "0", "--core", "130"}, 2, 1},
      {"from 1995", {"--plant", kYoungTree, "--plant", kYoungTree, "--steps", "25", "--first-year", "1995"}, 2, 1997},
      {"60 plants of one long name, two heights", sixty, 120, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tag = "case" + std::to_string(n++);
    std::vector<std::string> args = c.args;
    for (const char* a : {"--quiet", "--rwl"}) args.push_back(a);
    args.push_back(tag + ".rwl");
    args.push_back("--ring-series");
    args.push_back(tag + ".csv");
    const Result r = run(args, tag);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto csv = seriesOfCsv(file(tag + ".csv"));
    const auto rwl = readRwl(readFile(file(tag + ".rwl")));
    EXPECT_EQ(csv.size(), c.series);
    ASSERT_EQ(rwl.size(), csv.size());
    EXPECT_EQ(csv.begin()->second.firstYear, c.firstYear);
    std::set<std::string> ids;
    for (const auto& [id, s] : csv) {
      ASSERT_EQ(rwl.count(id), 1u) << id;
      EXPECT_LE(id.size(), 8u);
      const ReadSeries& read = rwl.at(id);
      EXPECT_EQ(read.firstYear, s.firstYear) << id;
      ASSERT_EQ(read.widthsMm.size(), s.widthsMm.size()) << id;
      const double half = read.thousandths ? 0.0005 : 0.005;
      for (std::size_t k = 0; k < s.widthsMm.size(); ++k) EXPECT_NEAR(read.widthsMm[k], s.widthsMm[k], half + 1e-9) << id;
    }
  }
}

TEST_F(Pipesim, AYearsFileScalesTheRingsFromItsYearOnAndAllOnesChangeNothing) {
  std::string ones = "year,factor\n";
  std::string good = "year,factor\n";
  for (int y = 2000; y < 2020; ++y) {
    ones += std::to_string(y) + ",1\n";
    good += std::to_string(y) + (y == 2010 ? ",1.5\n" : ",1\n");
  }
  writeFile(file("ones.csv"), ones);
  writeFile(file("good.csv"), good);
  const std::vector<std::string> base = {"--plant", kYoungTree, "--steps", "20", "--quiet", "--first-year", "2000"};
  auto with = [&](std::vector<std::string> extra, const std::string& dir) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("--out");
    args.push_back(dir);
    const Result r = run(args, dir);
    EXPECT_EQ(r.code, 0) << r.err;
    return r;
  };
  const Result plain = with({}, "plain");
  const Result allOnes = with({"--years", "ones.csv"}, "ones");
  const Result better = with({"--years", "good.csv"}, "good");
  // Factors of 1 are no factor at all: every output the same to the byte.
  EXPECT_EQ(allOnes.out, plain.out);
  for (const auto& entry : fs::directory_iterator(file("plain"))) {
    if (entry.path().filename() == "run.json") continue;
    EXPECT_EQ(readFile(file("ones") / entry.path().filename()), readFile(entry.path())) << entry.path().filename();
  }
  // A good 2010 (step 11): the rings before it as they were, the ring of
  // 2010 and those after it wider, while its leaves live.
  const auto before = seriesOfCsv(file("plain/ring-series.csv")), after = seriesOfCsv(file("good/ring-series.csv"));
  ASSERT_EQ(before.size(), 1u);
  const CsvSeries& a = before.begin()->second;
  const CsvSeries& b = after.begin()->second;
  ASSERT_EQ(a.widthsMm.size(), b.widthsMm.size());
  for (std::size_t k = 0; k < a.widthsMm.size(); ++k) {
    const long year = a.firstYear + static_cast<long>(k);
    if (year < 2010) {
      EXPECT_EQ(b.widthsMm[k], a.widthsMm[k]) << year;
    } else if (year <= 2011) {
      EXPECT_GT(b.widthsMm[k], a.widthsMm[k] * 1.05) << year;
    }
  }
  const nlohmann::json record = nlohmann::json::parse(readFile(file("good/run.json")));
  EXPECT_EQ(record["years"]["source"]["file"]["path"], "good.csv");
  EXPECT_EQ(record["years"]["firstYear"], 2000);
  EXPECT_EQ(record["years"]["plants"][0]["factors"][10], 1.5);
  EXPECT_FALSE(nlohmann::json::parse(readFile(file("plain/run.json"))).contains("years"));
}

TEST_F(Pipesim, BadYearsAndCoresAreRefusedWithTheirPlace) {
  writeFile(file("gap.csv"), "step,factor\n1,1\n3,1\n");
  writeFile(file("zero.csv"), "step,factor\n1,1\n2,0\n3,1\n");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--years", "gap.csv"}, "pipesim: gap.csv: no factor for step 2; the run has 3 steps\n"},
      {{"--years", "zero.csv"}, "pipesim: zero.csv:3: the factor 0 must be a finite number above 0\n"},
      {{"--years", "gap.csv", "--years-random", "0.2,0.3,0.05"},
       "pipesim: --years and --years-random: give the years one way, not both\n"},
      {{"--years-random", "0.2,0.3"}, "pipesim: --years-random 0.2,0.3: expected three numbers SD,AC,OWN\n"},
      {{"--core", "1.5"}, "pipesim: --core 1.5: must be a whole number of cm from 0 to 100000\n"},
      {{"--core", "130", "--core", "130"}, "pipesim: --core 130: given twice\n"},
      {{"--first-year", "0"}, "pipesim: --first-year 0: must be a whole number from 1 to 9999\n"},
      {{"--years", "zero.csv", "--rwl", "zero.csv"},
       "pipesim: zero.csv: the output of --rwl is the input of --years\n"},
  };
  for (const auto& [extra, message] : cases) {
    std::vector<std::string> args = {"--steps", "3", "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = run(args);
    EXPECT_EQ(r.code, 2) << message;
    EXPECT_EQ(r.err, message);
  }
}

// A stand of ten conifers in years drawn with a common signal (SD 0.2,
// autocorrelation 0.3) and a little noise of each plant's own (0.05),
// against the same stand in the same years without the common signal and
// without any years. Ten clones grown by the same rules share their whole
// growth, crown changes included, which a smoothing spline does not take
// out: their detrended widths correlate highly with or without years. So
// the years' own signal is read, as a simulation can, from each plant's
// widths over its widths without years.
TEST_F(Pipesim, AStandInYearsOfACommonSignalCrossdates) {
  auto grow = [&](const std::string& tag, const std::string& years) {
    std::vector<std::string> args = {"--steps", "25", "--quiet", "--core", "130"};
    plantArgs(args, kFourYearNeedles, 10);
    if (!years.empty()) {
      args.push_back("--years-random");
      args.push_back(years);
    }
    args.push_back("--out");
    args.push_back(tag);
    args.push_back("--write");
    args.push_back("ring-series,ring-stats");
    const Result r = run(args, tag);
    EXPECT_EQ(r.code, 0) << r.err;
    return seriesOfCsv(file(tag + "/ring-series.csv"));
  };
  const auto common = grow("common", "0.2,0.3,0.05");
  const auto own = grow("own", "0,0.3,0.05");
  const auto none = grow("none", "");
  ASSERT_EQ(common.size(), 10u);
  // Each plant's widths over its widths without years, as dated series.
  auto ratios = [&](const std::map<std::string, CsvSeries>& with) {
    std::vector<DatedSeries> out;
    for (const auto& [id, s] : with) {
      const CsvSeries& n = none.at(id);
      DatedSeries d{s.firstYear, {}};
      for (std::size_t k = 0; k < s.widthsMm.size(); ++k) d.values.emplace_back(s.widthsMm[k] / n.widthsMm[k]);
      out.push_back(d);
    }
    return out;
  };
  const InterSeriesCorrelation shared = meanInterSeriesCorrelation(ratios(common));
  const InterSeriesCorrelation alone = meanInterSeriesCorrelation(ratios(own));
  ASSERT_TRUE(shared.mean && alone.mean);
  EXPECT_GE(*shared.mean, 0.6);
  EXPECT_LT(std::fabs(*alone.mean), 0.2);
  // The statistic pipesim prints, on the spline-detrended widths, is high
  // with the common signal too.
  const std::vector<CsvRow> stats = readCsv(file("common/ring-stats.csv"));
  EXPECT_GE(std::stod(stats.at(0).at("stand_mean_correlation")), 0.6);

  // The chronology follows the stand's years. Leaves live four years, so a
  // ring answers to its year and, through the leaves the year left, to the
  // three before: the chronology is smoother than the years, with a higher
  // autocorrelation and a lower mean sensitivity, never a higher one.
  const nlohmann::json record = nlohmann::json::parse(readFile(file("common/run.json")));
  const std::vector<double> stand = record["years"]["stand"].get<std::vector<double>>();
  const DatedSeries chron = chronology(ratios(common));
  std::vector<double> c;
  for (const auto& v : chron.values) c.push_back(*v);
  const std::vector<double> years(stand.begin() + (chron.firstYear - 1), stand.end());
  const double standSensitivity = *meanSensitivity(years), standAr1 = *firstOrderAutocorrelation(years);
  const double sensitivity = *meanSensitivity(c), ar1 = *firstOrderAutocorrelation(c);
  EXPECT_GT(sensitivity, 0.25 * standSensitivity);
  EXPECT_LT(sensitivity, 1.05 * standSensitivity);
  EXPECT_GT(ar1, standAr1 - 0.1);
  EXPECT_LT(ar1, 0.95);
  DatedSeries smoothed{chron.firstYear, {}};
  for (std::size_t t = 0; t < years.size(); ++t) {
    double sum = 0.0;
    int n = 0;
    for (std::size_t k = 0; k < 4 && k <= t + chron.firstYear - 1; ++k, ++n) sum += stand[t + chron.firstYear - 1 - k];
    smoothed.values.emplace_back(sum / n);
  }
  EXPECT_GE(*correlation(chron, smoothed), 0.8);
}
