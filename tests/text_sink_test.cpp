// The text writers' cells: what a number's remembered text gives back must
// be what converting it gives, whatever came before it in its slot, and a
// CSV cell is quoted exactly when it must be.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/outputs/CsvSink.h"
#include "app/outputs/NumberFormat.h"
#include "app/outputs/TextSink.h"

namespace {

std::string printed(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Values that come back often and values that share slots: few distinct
// ones, of every length, each written many times in a random order, with
// signed zeros and values one ulp apart (same slot more often than not,
// other text).
std::vector<double> repeatedValues() {
  std::vector<double> distinct = {0.0, -0.0, 1.0, -1.0, 0.1, 1e-5, 123456789.0, 1e9, 8.01113892, 13.4970558,
                                  std::nextafter(13.4970558, 14.0), 1.7976931348623157e308, 4.9e-324,
                                  -2.2250738585072014e-308, 1e22, 0.30000000000000004};
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> any(-1e4, 1e4);
  for (int i = 0; i < 3000; ++i) {
    const double v = any(random);
    distinct.push_back(v);
    distinct.push_back(static_cast<float>(v));
    distinct.push_back(std::nextafter(v, 0.0));
  }
  std::vector<double> values;
  std::uniform_int_distribution<std::size_t> pick(0, distinct.size() - 1);
  for (int i = 0; i < 200000; ++i) values.push_back(distinct[pick(random)]);
  return values;
}

TEST(TextSink, RememberedNumbersGiveTheTextOfTheirOwnBits) {
  const std::vector<double> values = repeatedValues();
  std::ostringstream written;
  {
    TextSink text(written);
    for (double v : values) {
      text.number(v);
      text.put(' ');
      text.exact(v);
      text.put('\n');
    }
  }
  std::string expected;
  for (double v : values) expected += printed("%.9g", v) + ' ' + printed("%.17g", v) + '\n';
  // Compared line by line, so that a failure names the value.
  std::istringstream got(written.str()), want(expected);
  std::string g, w;
  int wrong = 0;
  for (std::size_t line = 0; std::getline(want, w); ++line) {
    std::getline(got, g);
    if (g != w && ++wrong <= 5) ADD_FAILURE() << "value " << line << ": " << g << " instead of " << w;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(written.str().size(), expected.size());
}

TEST(TextSink, WholeNumbersAndTextLongerThanABlock) {
  std::ostringstream written;
  const std::string longText(TextSink::kBlock + 7, 'x');
  {
    TextSink text(written);
    for (long long v : {0LL, 9LL, 10LL, -1LL, -9LL, 1234567890123LL, LLONG_MAX, LLONG_MIN}) {
      text.whole(v);
      text.put(',');
    }
    text.put(longText);
    text.put("end");
  }
  EXPECT_EQ(written.str(), "0,9,10,-1,-9,1234567890123,9223372036854775807,-9223372036854775808," + longText + "end");
}

TEST(CsvSink, CellsQuotedOnlyWhenTheyMustBeAndEachColumnInItsDigits) {
  const Table table{"t",
                    {{"name", CellType::Text, "", false},
                     {"n", CellType::Integer, "", true},
                     {"short", CellType::Real, "", true},
                     {"long", CellType::Real, "", true, 17}},
                    nullptr,
                    nullptr};
  struct Case {
    const char* name;
    const char* cell;
  };
  const Case cases[] = {{"plain-name_1", "plain-name_1"},     {"a,b", "\"a,b\""},   {"say \"hi\"", "\"say \"\"hi\"\"\""},
                        {"two\nlines", "\"two\nlines\""},     {"", ""},             {"tab\there", "tab\there"}};
  std::ostringstream written;
  {
    CsvSink sink(written, table);
    sink.header();
    for (const Case& c : cases) {
      sink.text(c.name);
      sink.empty();
      sink.real(0.1);
      sink.real(0.1);
      sink.endRow();
    }
    sink.text("x");
    sink.integer(42);
    sink.real(NAN);
    sink.real(-INFINITY);
    sink.endRow();
  }
  std::string expected = "name,n,short,long\n";
  for (const Case& c : cases) expected += std::string(c.cell) + ",,0.1,0.10000000000000001\n";
  expected += "x,42,,\n";
  EXPECT_EQ(written.str(), expected);
}

}  // namespace
