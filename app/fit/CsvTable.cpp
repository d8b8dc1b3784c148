#include "app/fit/CsvTable.h"

#include <csv.h>

#include <algorithm>
#include <memory>

#include "hostsim/core/InputFile.h"

namespace {

// The reader calls back once per field and once per row end; the text is
// fed to it a line at a time, so that each field knows its line.
struct Collector {
  long line = 0;
  CsvRow row;
  std::vector<CsvRow> rows;
};

void onField(void* field, std::size_t size, void* data) {
  Collector& c = *static_cast<Collector*>(data);
  CsvCell cell;
  cell.line = c.line;
  if (field) cell.text = std::string(static_cast<const char*>(field), size);
  c.row.push_back(std::move(cell));
}

void onRowEnd(int, void* data) {
  Collector& c = *static_cast<Collector*>(data);
  c.rows.push_back(std::move(c.row));
  c.row.clear();
}

}  // namespace

std::vector<CsvRow> readCsv(const std::string& text, const std::string& sourceName) {
  csv_parser parser;
  // Strict: a stray quote is an error, not part of the text.
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL | CSV_EMPTY_IS_NULL) != 0) {
    throw CsvError(sourceName + ": cannot start the CSV reader");
  }
  std::unique_ptr<csv_parser, void (*)(csv_parser*)> owned(&parser, csv_free);
  Collector collector;
  auto where = [&] {
    return sourceName + ":" + std::to_string(collector.line) + ":" + std::to_string(collector.row.size() + 1) + ": ";
  };
  // A spreadsheet's byte-order mark is no part of the first column's name.
  for (std::size_t from = Orvex::byteOrderMarkSize(text); from < text.size();) {
    const std::size_t end = std::min(text.find('\n', from), text.size() - 1) + 1;
    ++collector.line;
    if (csv_parse(&parser, text.data() + from, end - from, onField, onRowEnd, &collector) != end - from) {
      throw CsvError(where() + "malformed CSV: " + csv_strerror(csv_error(&parser)));
    }
    from = end;
  }
  if (csv_fini(&parser, onField, onRowEnd, &collector) != 0) {
    throw CsvError(where() + "malformed CSV: a quoted field is not closed");
  }
  return collector.rows;
}
