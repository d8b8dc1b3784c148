/*
 * Loads the whole file and goes through it line by line. The first line that is neither blank nor
 * a comment must be the header, which settles whether the first column counts steps or years. Each
 * later row is reduced to a step and kept in a map with its factor and line number, so rows may
 * come in any order and repeats are caught. A last pass over the steps builds the result and finds
 * gaps.
 */
#include "app/years/YearsFile.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>

#include "app/run/ParameterCheck.h"
#include "hostsim/core/InputFile.h"

namespace {

std::string trimmed(const std::string& s) {
  const std::size_t from = s.find_first_not_of(" \t");
  if (from == std::string::npos) return "";
  return s.substr(from, s.find_last_not_of(" \t") - from + 1);
}

// A whole number written as digits, with an optional minus sign.
std::optional<long> wholeNumber(const std::string& text) {
  std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  // The sign is not counted as a digit, and a lone "-" ends here. Twelve digits fit a 64-bit long,
  // so the loop below cannot overflow one.
  if (i == text.size() || text.size() - i > 12) return std::nullopt;
  long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return text[0] == '-' ? -value : value;
}

}  // namespace

std::vector<double> readYearsFile(const std::string& path, long steps, std::optional<long> firstYear) {
  std::string text;
  try {
    text = Orvex::readInputFile(path);
  } catch (const Orvex::InputFileError& e) {
    throw YearsProblem(e.what());
  }
  // Left in place, the mark would become part of the first field and the header would match
  // neither name.
  text.erase(0, Orvex::byteOrderMarkSize(text));
  std::map<long, std::pair<double, long>> byStep;  // step -> factor, line
  bool byYear = false, header = false;
  long lineNumber = 0;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
    if (trimmed(line).empty() || trimmed(line)[0] == '#') continue;
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos) {
      throw YearsProblem(where + "expected two fields, 'step,factor' or 'year,factor': " + Orvex::excerpt(line));
    }
    const std::string first = trimmed(line.substr(0, comma)), second = trimmed(line.substr(comma + 1));
    if (!header) {
      if ((first != "step" && first != "year") || second != "factor") {
        throw YearsProblem(where + "the first line must be the header 'step,factor' or 'year,factor', not '" +
                           Orvex::excerpt(line) + "'");
      }
      byYear = first == "year";
      if (byYear && !firstYear) {
        throw YearsProblem(where + "a 'year' column needs --first-year, the calendar year of step 1");
      }
      header = true;
      continue;
    }
    const std::optional<long> when = wholeNumber(first);
    if (!when) {
      throw YearsProblem(where + "the " + (byYear ? "year" : "step") + " '" + Orvex::excerpt(first) +
                         "' is not a whole number of at most 12 digits");
    }
    if (!isPlainDecimal(second)) {
      throw YearsProblem(where + "the factor '" + Orvex::excerpt(second) + "' is not a plain decimal number");
    }
    // strtod leaves errno alone on success, so an old ERANGE would otherwise condemn a good
    // factor.
    errno = 0;
    const double factor = std::strtod(second.c_str(), nullptr);
    if (!(factor > 0.0) || !std::isfinite(factor) || errno == ERANGE) {
      throw YearsProblem(where + "the factor " + second + " must be a finite number above 0");
    }
    // With a first year of 1990, the year 1995 becomes step 6. The header check has made sure that
    // firstYear is set here.
    const long step = byYear ? *when - *firstYear + 1 : *when;
    if (!byYear && step < 1) throw YearsProblem(where + "step " + first + ": steps start at 1");
    // A row outside the run has already had its number and factor checked, but it is not entered,
    // so a repeat of it goes unnoticed.
    if (step < 1 || step > steps) continue;
    // emplace keeps an existing entry, so on a repeat `at` still holds the line of the first row.
    auto [at, fresh] = byStep.emplace(step, std::make_pair(factor, lineNumber));
    if (!fresh) {
      throw YearsProblem(where + (byYear ? "year " : "step ") + first + " given again (first on line " +
                         std::to_string(at->second.second) + ")");
    }
  }
  if (!header) throw YearsProblem(path + ": empty; expected the header 'step,factor' or 'year,factor' and one row per step");
  std::vector<double> factors;
  for (long step = 1; step <= steps; ++step) {
    auto it = byStep.find(step);
    if (it == byStep.end()) {
      const std::string which = byYear ? "year " + std::to_string(*firstYear + step - 1) + " (step " + std::to_string(step) + ")"
                                       : "step " + std::to_string(step);
      throw YearsProblem(path + ": no factor for " + which + "; the run has " + std::to_string(steps) + " steps");
    }
    factors.push_back(it->second.first);
  }
  return factors;
}
