#pragma once

// A CSV text read with the C library libcsv (RFC 4180: quoted fields,
// doubled quotes, line breaks inside quotes), into rows of cells that know
// where they stood, for messages that name line and column.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct CsvCell {
  std::optional<std::string> text;  // none for an empty unquoted field
  long line = 0;                    // 1-based; a quoted field across lines: the line it ends on
};

using CsvRow = std::vector<CsvCell>;

// Malformed CSV; what() reads "<file>:<line>:<column>: malformed CSV: ...".
class CsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every row of `text`, the header first; blank lines are skipped, a UTF-8
// byte-order mark is left out and CRLF line ends read as LF.
std::vector<CsvRow> readCsv(const std::string& text, const std::string& sourceName);
