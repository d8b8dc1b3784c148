// The text outputs' number forms against the C library's printf, whose
// "%.9g" and "%.17g" text the files have always held.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/outputs/NumberFormat.h"

namespace {

std::string printed(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string nine(double v) {
  char buf[numfmt::kMaxChars];
  return std::string(buf, numfmt::nineDigits(buf, v));
}

std::string seventeen(double v) {
  char buf[numfmt::kMaxChars];
  return std::string(buf, numfmt::seventeenDigits(buf, v));
}

// Each value in both forms; the first few differences named.
void expectPrintfText(const std::vector<double>& values, const char* what) {
  int wrong = 0;
  for (double v : values) {
    const std::string n = nine(v), s = seventeen(v);
    const std::string pn = printed("%.9g", v), ps = printed("%.17g", v);
    if (n == pn && s == ps) continue;
    if (++wrong <= 5) {
      ADD_FAILURE() << what << ": " << ps << " gives " << n << " / " << s << ", printf " << pn << " / " << ps;
    }
  }
  EXPECT_EQ(wrong, 0) << what << ": of " << values.size();
}

double fromBits(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

float floatFromBits(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Exact halfway points of the last digit kept, which the C library rounds
// to even: a whole number of `precision + 1 - t` digits plus an odd number
// of 2^-t, so that the exact decimal has precision + 1 digits ending in 5,
// and their neighbours one unit in the last place away.
std::vector<double> halfwayPoints(int precision, std::mt19937_64& random) {
  std::vector<double> values;
  for (int t = 1; t <= 4; ++t) {
    const int wholeDigits = precision + 1 - t;
    const double low = std::pow(10.0, wholeDigits - 1);
    std::uniform_int_distribution<uint64_t> whole(static_cast<uint64_t>(low), static_cast<uint64_t>(low * 10) - 1);
    std::uniform_int_distribution<uint64_t> odd(0, (uint64_t(1) << (t - 1)) - 1);
    for (int i = 0; i < 2000; ++i) {
      const double v = static_cast<double>(whole(random)) + static_cast<double>(2 * odd(random) + 1) / double(1 << t);
      for (double scale : {1.0, 1e-3, 1e-6, 1e3}) {
        // Scaled by a power of ten the value is no longer exact, which puts
        // it a hair off the halfway point, on either side.
        const double x = v * scale;
        values.insert(values.end(), {x, -x, std::nextafter(x, 0.0), std::nextafter(x, 2 * x)});
      }
    }
  }
  return values;
}

}  // namespace

TEST(NumberFormat, ValuesOfEveryKindGiveTheCLibrarysText) {
  std::mt19937_64 random(20261231);
  std::vector<double> floats, doubles, computed;
  // Any bit pattern: every exponent, subnormals included.
  for (int i = 0; i < 300000; ++i) {
    const float f = floatFromBits(static_cast<uint32_t>(random()));
    if (std::isfinite(f)) floats.push_back(f);
    const double d = fromBits(random());
    if (std::isfinite(d)) doubles.push_back(d);
  }
  // What the outputs hold: lengths and volumes in float, radii and
  // coordinates worked out in double.
  std::uniform_real_distribution<double> size(0.0, 2000.0);
  for (int i = 0; i < 300000; ++i) {
    computed.push_back(static_cast<float>(size(random)));
    computed.push_back(std::sqrt(size(random) / 3.141592653589793));
    computed.push_back(size(random) / 100.0 - 10.0);
  }
  expectPrintfText(floats, "random floats");
  expectPrintfText(doubles, "random doubles");
  expectPrintfText(computed, "output-like values");
}

TEST(NumberFormat, HalfwayPointsRoundToEvenAsTheCLibraryDoes) {
  std::mt19937_64 random(7);
  expectPrintfText(halfwayPoints(9, random), "halfway points of the ninth digit");
  expectPrintfText(halfwayPoints(17, random), "halfway points of the seventeenth digit");
}

TEST(NumberFormat, EdgesOfTheLayoutAndTheRangeGiveTheCLibrarysText) {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                0.1f,
                                0.1,
                                130.0,
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<float>::min(),
                                std::numeric_limits<float>::denorm_min(),
                                std::numeric_limits<float>::max(),
                                // Nines that carry into one more digit.
                                999999999.5,
                                999999999.4,
                                99999.99995,
                                9.9999999999999999e16,
                                0.00099999999995};
  // Where the fixed form gives way to the exponent form (below 1e-4, from
  // 1e9 for nine digits and 1e17 for seventeen), each power of ten and its
  // neighbours on both sides.
  for (int k = -330; k <= 310; ++k) {
    const double p = std::pow(10.0, k);
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL), -p});
  }
  for (uint64_t n = 0; n < 2000; ++n) values.push_back(static_cast<double>(n));
  expectPrintfText(values, "edges");
}

TEST(NumberFormat, NotANumberAndInfinitiesAsTheCLibraryWritesThem) {
  for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(nine(v), printed("%.9g", v));
    EXPECT_EQ(seventeen(v), printed("%.17g", v));
  }
}

// The drawing's coordinates, "%.1f": page-sized values, the exact halfway
// points n.25 and n.75 (printf rounds them to even) and their neighbours,
// tenths that binary holds only nearly, what rounds to "-0.0", and any bit
// pattern up to the largest double's 309 digits.
TEST(NumberFormat, TenthsGiveTheCLibrarysOneDecimal) {
  std::mt19937_64 random(26);
  std::uniform_real_distribution<double> page(-5000.0, 5000.0);
  std::vector<double> values = {0.0, -0.0, -0.04, -0.05, -0.05000001, 0.05, -1e-300, 0.95, -0.95, 9.95, 99.95,
                                std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::denorm_min()};
  for (int i = 0; i < 200000; ++i) values.push_back(page(random));
  for (int n = -20000; n <= 20000; ++n) {
    for (double x : {n + 0.25, n + 0.75, n * 0.05}) {
      values.insert(values.end(), {x, std::nextafter(x, -HUGE_VAL), std::nextafter(x, HUGE_VAL)});
    }
  }
  for (int i = 0; i < 20000; ++i) {
    const double d = fromBits(random());
    if (std::isfinite(d)) values.push_back(d);
  }
  int wrong = 0;
  for (double v : values) {
    char mine[numfmt::kTenthsChars], theirs[numfmt::kTenthsChars + 8];
    const std::string got(mine, numfmt::tenths(mine, v));
    std::snprintf(theirs, sizeof theirs, "%.1f", v);
    if (got != theirs && ++wrong <= 5) ADD_FAILURE() << printed("%.17g", v) << " gives " << got << ", printf " << theirs;
  }
  EXPECT_EQ(wrong, 0) << "of " << values.size();
}
