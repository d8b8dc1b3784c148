#include "app/outputs/NumberFormat.h"

#include <charconv>

namespace numfmt {

// The standard's conversion with a precision is defined as printf's in the
// C locale, without its format string and locale lookups.
char* nineDigits(char* out, double v) {
  return std::to_chars(out, out + kMaxChars, v, std::chars_format::general, 9).ptr;
}

char* seventeenDigits(char* out, double v) {
  return std::to_chars(out, out + kMaxChars, v, std::chars_format::general, 17).ptr;
}

}  // namespace numfmt
