#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A bad years file or option: the message names the file and line, or the
// option.
struct YearsProblem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A years file: a header `step,factor` or `year,factor`, then one row per
// step of the run (a year is step firstYear + step - 1), in any order; rows
// of years outside the run are left out, blank lines and lines starting with
// '#' skipped, a byte-order mark and CRLF line ends accepted. Every factor a
// plain decimal number above 0. Gives the factor of each step 1 ... steps;
// throws YearsProblem ("FILE:LINE: ...") for a malformed row, a factor that
// is not positive and finite, a step given twice, a step missing, or a year
// column without `firstYear`.
std::vector<double> readYearsFile(const std::string& path, long steps, std::optional<long> firstYear);
