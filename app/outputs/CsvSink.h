#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/outputs/OutputText.h"
#include "app/outputs/Tables.h"
#include "app/outputs/TextSink.h"

// A table's rows as CSV text. Final, so that rows produced straight into it
// (Table::csvRows) call its cells without a virtual call each.
class CsvSink final : public RowSink {
 public:
  CsvSink(std::ostream& out, const Table& table) : text_(out), table_(table) {
    for (const Column& c : table.columns) exact_.push_back(c.digits > 9);
  }

  void text(std::string_view value) override {
    separate();
    if (outtext::csvNeedsQuotes(value)) {
      text_.put(outtext::csvField(std::string(value)));
    } else {
      text_.put(value);
    }
  }
  void integer(long long value) override {
    separate();
    text_.whole(value);
  }
  void real(double value) override {
    const bool exact = exact_[column_];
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
  std::vector<char> exact_;  // by column: seventeen digits
  std::size_t column_ = 0;  // of the cell about to be written
};
