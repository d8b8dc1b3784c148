/*
 * Checks two parsers of yearly input: readYearsFile, which turns a CSV file into one factor per
 * step of the run, and parseRandomYears, which reads three numbers from an option's text. Both
 * report bad input by throwing YearsProblem, and the tests compare the whole message, so a change
 * of wording there must be repeated here. The file cases are first written to disk by fixture()
 * and then read back by path.
 */
#include "app/years/RandomYearsOption.h"
#include "app/years/YearsFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Binary mode keeps the bytes as given, so \r\n and the byte order mark reach the reader unchanged
// on every platform. The temporary stream closes at the end of its statement, so the text is on
// file before the path is returned.
std::string fixture(const std::string& name, const std::string& text) {
  const std::string dir = PIPEMODEL_TEST_OUTPUT_DIR "/years_file_test";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Returns the refusal as text, or "no problem" when the file is accepted, so a missing refusal
// shows up as an ordinary mismatch in the comparison.
std::string problem(const std::string& path, long steps, std::optional<long> firstYear) {
  try {
    readYearsFile(path, steps, firstYear);
  } catch (const YearsProblem& e) {
    return e.what();
  }
  return "no problem";
}

}  // namespace

TEST(YearsFile, ReadsStepsOrYearsInAnyOrder) {
  // One file combines a byte order mark, CRLF line ends, a comment, a blank line and rows out of
  // order. Step 9 lies beyond the run of 3 and is dropped.
  const std::string steps = fixture("steps.csv", "\xEF\xBB\xBFstep,factor\r\n# a comment\r\n2, 0.5\r\n1,1.25\r\n\r\n3,2e0\r\n9,7\r\n");
  EXPECT_EQ(readYearsFile(steps, 3, std::nullopt), (std::vector<double>{1.25, 0.5, 2.0}));
  // A climate record longer than the run: the years outside it are left out.
  const std::string years = fixture("years.csv", "year,factor\n1899,9\n1900,0.8\n1901,1.1\n1950,3\n");
  // With 1900 as step 1, the two steps are 1900 and 1901; the rows for 1899 and 1950 fall outside.
  EXPECT_EQ(readYearsFile(years, 2, 1900), (std::vector<double>{0.8, 1.1}));
}

TEST(YearsFile, RefusesEveryBadRowWithItsLine) {
  struct Case {
    const char* text;
    std::optional<long> firstYear;
    const char* message;  // after "PATH"
  };
  const Case cases[] = {
      {"", std::nullopt, ": empty; expected the header 'step,factor' or 'year,factor' and one row per step"},
      {"steps,factor\n1,1\n", std::nullopt, ":1: the first line must be the header 'step,factor' or 'year,factor', not 'steps,factor'"},
      {"year,factor\n1,1\n", std::nullopt, ":1: a 'year' column needs --first-year, the calendar year of step 1"},
      {"step,factor\n1,1\n2\n", std::nullopt, ":3: expected two fields, 'step,factor' or 'year,factor': 2"},
      {"step,factor\n1,1,1\n", std::nullopt, ":2: expected two fields, 'step,factor' or 'year,factor': 1,1,1"},
      {"step,factor\n1.5,1\n", std::nullopt, ":2: the step '1.5' is not a whole number of at most 12 digits"},
      {"year,factor\n1000000000000,1\n", 1, ":2: the year '1000000000000' is not a whole number of at most 12 digits"},
      {"step,factor\n1,0\n2,1\n", std::nullopt, ":2: the factor 0 must be a finite number above 0"},
      {"step,factor\n1,-0.5\n2,1\n", std::nullopt, ":2: the factor -0.5 must be a finite number above 0"},
      {"step,factor\n1,nan\n2,1\n", std::nullopt, ":2: the factor 'nan' is not a plain decimal number"},
      {"step,factor\n1,1e999\n2,1\n", std::nullopt, ":2: the factor 1e999 must be a finite number above 0"},
      {"step,factor\n0,1\n", std::nullopt, ":2: step 0: steps start at 1"},
      {"step,factor\n1,1\n2,1\n1,2\n", std::nullopt, ":4: step 1 given again (first on line 2)"},
      {"step,factor\n1,1\n", std::nullopt, ": no factor for step 2; the run has 2 steps"},
      {"year,factor\n2000,1\n", 2000, ": no factor for year 2001 (step 2); the run has 2 steps"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter gives each case a file of its own, which stays on disk for a look after a
    // failure.
    const std::string path = fixture("bad" + std::to_string(n++) + ".csv", c.text);
    EXPECT_EQ(problem(path, 2, c.firstYear), path + c.message) << c.text;
  }
  EXPECT_EQ(problem("/nonexistent/y.csv", 2, std::nullopt), "/nonexistent/y.csv: cannot open: No such file or directory");
}

TEST(RandomYearsOption, ReadsThreeNumbersInRange) {
  const RandomYears r = parseRandomYears("0.2,0.3,0.05");
  // Exact comparison is intended: the parsed text must give the same double as the literal.
  EXPECT_EQ(r.sd, 0.2);
  EXPECT_EQ(r.ac, 0.3);
  EXPECT_EQ(r.own, 0.05);
  // The limits differ: AC excludes its ends, so exactly 1 is refused, while SD and OWN may be 0 or
  // 1. Too few and too many fields share one message.
  const std::pair<const char*, const char*> bad[] = {
      {"0.2,0.3", "expected three numbers SD,AC,OWN"},
      {"0.2,0.3,0.05,1", "expected three numbers SD,AC,OWN"},
      {"0.2,x,0.05", "'x' is not a plain decimal number"},
      {"-0.1,0.3,0.05", "SD must be from 0 to 1"},
      {"0.2,1,0.05", "AC must lie above -1 and below 1"},
      {"0.2,0.3,1.5", "OWN must be from 0 to 1"},
  };
  for (const auto& [text, why] : bad) {
    try {
      parseRandomYears(text);
      ADD_FAILURE() << text;
    } catch (const YearsProblem& e) {
      EXPECT_EQ(std::string(e.what()), "--years-random " + std::string(text) + ": " + why);
    }
  }
}
