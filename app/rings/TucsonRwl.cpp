/*
 * Writes ring-width series as fixed-column text. Each series has its id and years checked, then
 * gets one unit for all its widths, and its lines break at years ending in 0. The same conversion
 * serves the choice of unit and the writing, so both agree on rounding and on what fits. Series go
 * out as they are processed: when one throws, those before it are already in the stream.
 */
#include "app/rings/TucsonRwl.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr long kFieldMax = 999999;  // six columns
constexpr long kEndHundredth = 999;

bool validId(const std::string& id) {
  if (id.empty() || id.size() > 8) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The width in units per mm, rounded to the nearest; -1 when it does not fit.
long inUnits(double mm, double perMm) {
  const double v = std::round(mm * perMm);
  // Written as a negation so that NaN, which fails every comparison, is refused too. The range is
  // checked before the cast, which is undefined for values a long cannot hold.
  if (!(v >= 0.0) || v > static_cast<double>(kFieldMax)) return -1;
  return static_cast<long>(v);
}

std::string field(const char* format, long value) {
  char text[24];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

RwlUnit rwlUnitOf(const RwlSeries& series) {
  for (double w : series.widthsMm) {
    const long hundredths = inUnits(w, 100.0);
    // 0.004 mm rounds to 0 hundredths but is 4 thousandths; likewise 9.99 mm gives 999 hundredths,
    // the end marker, but 9990 thousandths.
    const bool readsAsAbsent = hundredths == 0 && w > 0.0;
    if ((readsAsAbsent || hundredths == kEndHundredth) && inUnits(w, 1000.0) >= 0) {
      // Only when every width still fits in six columns of thousandths.
      bool fits = true;
      // One width of 1200 mm, 1200000 thousandths, keeps the whole series in hundredths.
      for (double x : series.widthsMm) fits = fits && inUnits(x, 1000.0) >= 0;
      if (fits) return RwlUnit::kThousandth;
    }
  }
  return RwlUnit::kHundredth;
}

void writeRwl(std::ostream& out, const std::vector<RwlSeries>& series) {
  for (const RwlSeries& s : series) {
    if (!validId(s.id)) throw RwlProblem("series id '" + s.id + "': must be 1 to 8 letters, digits, '-' or '_'");
    const long last = s.firstYear + static_cast<long>(s.widthsMm.size()) - 1;
    if (s.firstYear < 1 || last + 1 > 9999) {
      throw RwlProblem("series " + s.id + ": its years " + std::to_string(s.firstYear) + " to " + std::to_string(last) +
                       " do not fit the format's four columns (1 to 9998, the year after the last for the end marker)");
    }
    const RwlUnit unit = rwlUnitOf(s);
    const double perMm = unit == RwlUnit::kThousandth ? 1000.0 : 100.0;
    // Relies on validId: an id over 8 long would make the unsigned subtraction wrap.
    const std::string id = s.id + std::string(8 - s.id.size(), ' ');
    std::string line;
    long lineYear = s.firstYear;
    int onLine = 0;
    auto startLine = [&](long year) {
      line = id + field("%4ld", year);
      lineYear = year;
      onLine = 0;
    };
    startLine(s.firstYear);
    for (std::size_t k = 0; k < s.widthsMm.size(); ++k) {
      const long year = s.firstYear + static_cast<long>(k);
      // The first test stops a series that begins in 1990 from writing an empty line first. One
      // from 1987 puts three widths on its first line.
      if (year != lineYear && year % 10 == 0) {
        out << line << '\n';
        startLine(year);
      }
      const long v = inUnits(s.widthsMm[k], perMm);
      if (v < 0) {
        char mm[32];
        std::snprintf(mm, sizeof mm, "%g", s.widthsMm[k]);
        throw RwlProblem("series " + s.id + ", year " + std::to_string(year) + ": a width of " + mm +
                         " mm cannot be written in six columns of " + (perMm == 100.0 ? "0.01" : "0.001") + " mm");
      }
      line += field("%6ld", v);
      ++onLine;
    }
    // Ten widths, say 1990 to 1999, leave no room, so the marker goes on a line dated 2000.
    if (onLine == 10) {
      out << line << '\n';
      startLine(last + 1);
    }
    line += field("%6ld", unit == RwlUnit::kThousandth ? -9999 : kEndHundredth);
    out << line << '\n';
  }
}
