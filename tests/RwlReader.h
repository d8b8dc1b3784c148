#pragma once

// A reader of the decadal ring-width text, written from the format's
// description alone: fields by column (8 for the id, 4 for the year, 6 per
// value), the first line of a series at its first year and every later one
// at a year ending in 0, the series ending at 999 (widths in 0.01 mm) or
// -9999 (0.001 mm). Anything else is a format error, with its line.

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

struct ReadSeries {
  long firstYear = 0;
  std::vector<double> widthsMm;
  bool thousandths = false;
};

inline std::map<std::string, ReadSeries> readRwl(const std::string& text) {
  std::map<std::string, ReadSeries> out;
  std::istringstream in(text);
  std::string line, open;  // the series being read, empty between series
  std::vector<long> raw;
  long expectedYear = 0;
  int number = 0;
  auto fail = [&](const std::string& why) {
    throw std::runtime_error("line " + std::to_string(number) + ": " + why + ": '" + line + "'");
  };
  while (std::getline(in, line)) {
    ++number;
    if (line.size() < 12 + 6 || (line.size() - 12) % 6 != 0) fail("not 12 + 6k columns");
    std::string id = line.substr(0, 8);
    id.erase(id.find_last_not_of(' ') + 1);
    if (id.empty() || id.find(' ') != std::string::npos) fail("bad id");
    const long year = std::stol(line.substr(8, 4));
    if (open.empty()) {
      if (out.count(id)) fail("series id again");
      open = id;
      out[id].firstYear = year;
      expectedYear = year;
      raw.clear();
    } else {
      if (id != open) fail("a new series before the end marker of " + open);
      if (year % 10 != 0) fail("a continuation line not at a decade");
    }
    if (year != expectedYear) fail("year " + std::to_string(year) + " where " + std::to_string(expectedYear) + " was due");
    const std::size_t fields = (line.size() - 12) / 6;
    if (fields > 10) fail("more than ten values");
    for (std::size_t k = 0; k < fields; ++k) {
      const long v = std::stol(line.substr(12 + 6 * k, 6));
      if (v == 999 || v == -9999) {
        if (k + 1 != fields) fail("values after the end marker");
        ReadSeries& s = out[open];
        s.thousandths = v == -9999;
        for (long r : raw) s.widthsMm.push_back(static_cast<double>(r) / (s.thousandths ? 1000.0 : 100.0));
        open.clear();
        break;
      }
      if (v < 0) fail("a negative width");
      if (k > 0 && (year + static_cast<long>(k)) % 10 == 0) fail("a line across a decade");
      raw.push_back(v);
      ++expectedYear;
    }
    if (!open.empty() && fields != static_cast<std::size_t>(10 - (year % 10 == 0 ? 0 : year % 10))) {
      fail("a line that is not full before the end of its series");
    }
  }
  if (!open.empty()) throw std::runtime_error("series " + open + " has no end marker");
  return out;
}
