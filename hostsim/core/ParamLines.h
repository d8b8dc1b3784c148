#pragma once

// The lines of a parameter file, as the host's parameter sets read them.
// Anything else that reads parameter files (pipesim's checks) reads them
// through this too, so that the two cannot disagree on what a file says.

#include <string>
#include <vector>

#include "host/OrvexExport.h"
#include "host/ParamSet.h"

namespace Orvex {

// One `name value` line.
struct ParamLine {
  int number = 0;     // from 1
  std::string name;   // never empty
  std::string value;  // blanks around it removed; never empty
};

// The `name value` lines of a file's text, in order. A UTF-8 byte-order
// mark at the start is skipped, a line may end in CRLF, blank lines and
// lines starting with `#` are skipped, and a blank followed by `#` starts a
// trailing comment. The name runs to the first blank or tab, the value is
// the rest. Throws ParamFileError, naming `path` and the line, for a name
// without value or a name given twice.
ORVEX_EXPORT std::vector<ParamLine> readParamLines(const std::string& text, const std::string& path);

// True when the whole of `value` reads as a float (nan and inf included),
// in any locale; `*number` is then that float. This is the number a
// NumericParameter holds.
ORVEX_EXPORT bool readParamNumber(const std::string& value, float* number);

// "PATH:LINE: WHAT" (line 0: "PATH: WHAT"), the form of every message about
// a parameter file.
ORVEX_EXPORT std::string paramFileMessage(const std::string& path, int line, const std::string& what);

}  // namespace Orvex
