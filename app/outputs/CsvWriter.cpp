#include <string>

#include "app/outputs/OutputText.h"
#include "app/outputs/Tables.h"
#include "app/outputs/TextSink.h"

namespace {

class CsvSink final : public RowSink {
 public:
  CsvSink(std::ostream& out, const Table& table) : text_(out), table_(table) {}

  void text(std::string_view value) override {
    separate();
    // Quoted only when it holds a separator, a quote or a line end.
    if (value.find_first_of(",\"\n") == std::string_view::npos) {
      text_.put(value);
    } else {
      text_.put(outtext::csvField(std::string(value)));
    }
  }
  void integer(long long value) override {
    separate();
    text_.whole(value);
  }
  void real(double value) override {
    const bool exact = table_.columns[column_].digits > 9;
    separate();
    if (exact) text_.exact(value);
    else text_.number(value);
  }
  void empty() override { separate(); }
  void endRow() override {
    text_.put('\n');
    column_ = 0;
  }

  void header() {
    for (std::size_t c = 0; c < table_.columns.size(); ++c) {
      if (c > 0) text_.put(',');
      text_.put(table_.columns[c].name);
    }
    text_.put('\n');
  }

 private:
  void separate() {
    if (column_++ > 0) text_.put(',');
  }
  TextSink text_;
  const Table& table_;
  std::size_t column_ = 0;  // of the cell about to be written
};

}  // namespace

void writeCsv(std::ostream& out, const Table& table, const std::vector<PlantRun>& runs) {
  CsvSink sink(out, table);
  sink.header();
  table.rows(runs, sink);
}

const std::vector<const Table*>& tables() {
  static const std::vector<const Table*> all = {&internodeTable(), &seriesTable(), &ringTable(), &cylinderTable()};
  return all;
}
