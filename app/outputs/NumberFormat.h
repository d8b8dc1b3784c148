#pragma once

#include <charconv>
#include <cstddef>

// Decimal text of numbers for the text outputs, written straight into a
// caller's buffer: the same characters as the C library's "%.9g" and
// "%.17g", three times faster than printf.
namespace numfmt {

// Room one number may need, sign and exponent included.
constexpr std::size_t kMaxChars = 32;

// Nine significant digits, trailing zeros dropped, the exponent form below
// 1e-4 and from 1e9 up: "%.9g", which gives every float back exactly.
// Writes at most kMaxChars characters at `out`; returns their end.
char* nineDigits(char* out, double v);

// Seventeen significant digits in the same form: "%.17g", which gives every
// double back exactly.
char* seventeenDigits(char* out, double v);

// Room "%.1f" may need: every digit of the largest double, sign and tenth.
constexpr std::size_t kTenthsChars = 320;

// One decimal ("%.1f"), as the drawing's coordinates are written: the
// standard's fixed form with a precision gives printf's characters,
// "-0.0" included. Writes at most kTenthsChars characters at `out`.
inline char* tenths(char* out, double v) {
  return std::to_chars(out, out + kTenthsChars, v, std::chars_format::fixed, 1).ptr;
}

}  // namespace numfmt
