/*
 * Cuts the text at its commas in one pass, checks that each field is a plain decimal before
 * converting it, and compares the three values with their ranges last.
 */
#include "app/years/RandomYearsOption.h"

#include <cstdlib>

#include "app/run/ParameterCheck.h"
#include "app/years/YearsFile.h"

RandomYears parseRandomYears(const std::string& text) {
  const std::string option = "--years-random " + text + ": ";
  double v[3];
  std::size_t from = 0;
  for (int k = 0; k < 3; ++k) {
    const std::size_t comma = k < 2 ? text.find(',', from) : text.size();
    // The last field runs to the end of the text, so "0.2,0.5,0.1,3" needs the second search;
    // "0.2,0.5" fails on its missing second comma.
    if (comma == std::string::npos || (k == 2 && text.find(',', from) != std::string::npos)) {
      throw YearsProblem(option + "expected three numbers SD,AC,OWN");
    }
    const std::string field = text.substr(from, comma - from);
    if (!isPlainDecimal(field)) throw YearsProblem(option + "'" + field + "' is not a plain decimal number");
    v[k] = std::strtod(field.c_str(), nullptr);
    from = comma + 1;
  }
  if (!(v[0] >= 0.0 && v[0] <= 1.0)) throw YearsProblem(option + "SD must be from 0 to 1");
  if (!(v[1] > -1.0 && v[1] < 1.0)) throw YearsProblem(option + "AC must lie above -1 and below 1");
  if (!(v[2] >= 0.0 && v[2] <= 1.0)) throw YearsProblem(option + "OWN must be from 0 to 1");
  return RandomYears{v[0], v[1], v[2]};
}
