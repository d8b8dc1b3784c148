#pragma once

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

}  // namespace numfmt
