/*
 * Checks the text that writeRwl produces for ring-width series, from three sides: one exact
 * layout, a round trip through the separate reader readRwl, and the refusals raised as RwlProblem.
 * The tests get their text from written(), which renders into memory, so no files are touched.
 */
#include "app/rings/TucsonRwl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "tests/RwlReader.h"

namespace {

std::string written(const std::vector<RwlSeries>& series) {
  std::ostringstream out;
  writeRwl(out, series);
  return out.str();
}

// Each value is computed from its index rather than by repeated addition, so rounding error does
// not build up along the ramp.
std::vector<double> ramp(std::size_t n, double from, double step) {
  std::vector<double> w;
  for (std::size_t k = 0; k < n; ++k) w.push_back(from + step * static_cast<double>(k));
  return w;
}

}  // namespace

TEST(TucsonRwl, ExactLayout) {
  // Years 1995-2011: a first line of five, a full decade, then two and the
  // marker; widths in hundredths of a mm, right-aligned in six columns.
  RwlSeries s{"oak130", 1995, ramp(17, 1.0, 0.25)};
  // The first line stops at 1999 because lines break at decades. The last width is 1.0 + 16 * 0.25
  // = 5.00 mm, written as 500, and 999 takes the slot of 2012.
  EXPECT_EQ(written({s}),
            "oak130  1995   100   125   150   175   200\n"
            "oak130  2000   225   250   275   300   325   350   375   400   425   450\n"
            "oak130  2010   475   500   999\n");
}

TEST(TucsonRwl, ReadsBackThroughAnIndependentReader) {
  struct Case {
    const char* what;
    RwlSeries series;
    bool thousandths;
  };
  // The unit follows from the widths: 0.004 mm is 0.4 hundredths and would round to 0, an absent
  // ring, while 9.99 mm would become 999. 2500 mm is 250000 hundredths, which just fills six
  // columns.
  const Case cases[] = {
      {"from year 1: nine values on the first line", {"s1", 1, ramp(23, 2.0, 0.01)}, false},
      {"from 1995", {"s1995", 1995, ramp(12, 3.0, -0.2)}, false},
      {"a ring of width 0 is an absent ring, still hundredths", {"zero", 5, {1.2, 0.0, 0.8}}, false},
      {"a last line that is full: the marker on a line of its own", {"full", 1990, ramp(20, 1.0, 0.1)}, false},
      {"a width that rounds to 0 in hundredths needs thousandths", {"thin", 10, {1.2, 0.004, 0.8}}, true},
      {"9.99 mm would read as the end marker in hundredths", {"nine", 10, {1.2, 9.99, 0.8}}, true},
      {"8-character id", {"abcdefgh", 100, {1.0}}, false},
      {"a wide ring still fits hundredths", {"wide", 1, {2500.0, 1.0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = readRwl(written({c.series}));
    ASSERT_EQ(read.count(c.series.id), 1u);
    const ReadSeries& r = read.at(c.series.id);
    EXPECT_EQ(r.firstYear, c.series.firstYear);
    EXPECT_EQ(r.thousandths, c.thousandths);
    const double unit = c.thousandths ? 0.001 : 0.01;
    ASSERT_EQ(r.widthsMm.size(), c.series.widthsMm.size());
    // Rounding to the nearest unit may move a width by half a unit, 0.005 mm in hundredths; the
    // 1e-12 absorbs floating-point error at exact halves.
    for (std::size_t k = 0; k < r.widthsMm.size(); ++k) EXPECT_NEAR(r.widthsMm[k], c.series.widthsMm[k], unit / 2 + 1e-12);
  }
}

TEST(TucsonRwl, RefusesWhatTheFormatCannotHold) {
  struct Case {
    RwlSeries series;
    const char* message;
  };
  // 10000 mm is 1000000 hundredths, seven digits for six columns. Ten rings from 9990 end in 9999,
  // which would put the marker in year 10000.
  const Case cases[] = {
      {{"toolarge", 1, {1.0, 10000.0}}, "series toolarge, year 2: a width of 10000 mm cannot be written in six columns of 0.01 mm"},
      {{"nan", 1, {std::nan("")}}, "series nan, year 1: a width of nan mm cannot be written in six columns of 0.01 mm"},
      {{"neg", 1, {-0.5}}, "series neg, year 1: a width of -0.5 mm cannot be written in six columns of 0.01 mm"},
      {{"ninechars", 1, {1.0}}, "series id 'ninechars': must be 1 to 8 letters, digits, '-' or '_'"},
      {{"a b", 1, {1.0}}, "series id 'a b': must be 1 to 8 letters, digits, '-' or '_'"},
      {{"late", 9990, ramp(10, 1.0, 0.0)}, "series late: its years 9990 to 9999 do not fit the format's four columns "
                                            "(1 to 9998, the year after the last for the end marker)"},
      {{"early", 0, {1.0}}, "series early: its years 0 to 0 do not fit the format's four columns "
                            "(1 to 9998, the year after the last for the end marker)"},
  };
  // The last start that fits nine rings: they end in 9998 and leave 9999 for the marker.
  EXPECT_NO_THROW(written({{"last", 9990, ramp(9, 1.0, 0.0)}}));
  for (const Case& c : cases) {
    try {
      written({c.series});
      // Reached only when nothing was thrown, so a series accepted by mistake fails the test.
      ADD_FAILURE() << c.series.id << " written";
    } catch (const RwlProblem& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}
