#include "app/OutputText.h"

#include <cmath>
#include <cstdio>

namespace outtext {

// Numbers in CSV files: nine significant digits give every float back exactly.
std::string num(double v) {
  if (!std::isfinite(v)) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// Coordinates in SVG files: two decimals are finer than any screen.
std::string px(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  // A value such as -0.001 rounds to a negative zero, written here without its sign.
  if (s == "-0.00") s = "0.00";
  return s;
}

std::string xmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string csvField(const std::string& text) {
  // Text without separators passes unchanged; a"b becomes "a""b".
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// 1, 2 or 5 times a power of ten, the smallest not below `raw`.
double niceStep(double raw) {
  // Zero, negative and not-a-number input all fail this test, and log10 is not reached with them.
  if (!(raw > 0.0)) return 1.0;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    // For raw 23 the power is 10: 20 is too small, 50 is taken. The tolerance keeps a raw value
    // just above 20 by rounding error from jumping to 50.
    if (m * power >= raw * (1.0 - 1e-9)) return m * power;
  }
  return 10.0 * power;
}

}  // namespace outtext
