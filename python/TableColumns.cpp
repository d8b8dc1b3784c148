#include "TableColumns.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

namespace py = pybind11;

namespace {

struct ColumnValues {
  std::vector<int32_t> codes;  // text
  std::vector<std::string> categories;
  std::unordered_map<std::string, int32_t> codeOf;
  std::vector<int64_t> integers;
  std::vector<uint8_t> empty;  // integer, when nullable
  std::vector<double> reals;
};

class ColumnSink final : public RowSink {
 public:
  explicit ColumnSink(const Table& table) : table_(table), values_(table.columns.size()) {}

  void text(std::string_view value) override {
    ColumnValues& c = values_[column_++];
    auto [it, added] = c.codeOf.try_emplace(std::string(value), static_cast<int32_t>(c.categories.size()));
    if (added) c.categories.push_back(it->first);
    c.codes.push_back(it->second);
  }
  void integer(long long value) override {
    ColumnValues& c = values_[column_];
    if (table_.columns[column_++].nullable) c.empty.push_back(0);
    c.integers.push_back(value);
  }
  void real(double value) override {
    // As the CSV's empty cell: not a number, whatever the non-finite value.
    values_[column_++].reals.push_back(std::isfinite(value) ? value : std::numeric_limits<double>::quiet_NaN());
  }
  void empty() override {
    const Column& spec = table_.columns[column_];
    ColumnValues& c = values_[column_++];
    switch (spec.type) {
      case CellType::Integer:
        c.integers.push_back(0);
        c.empty.push_back(1);
        break;
      case CellType::Real:
        c.reals.push_back(std::numeric_limits<double>::quiet_NaN());
        break;
      case CellType::Text:
        text("");
        --column_;
        break;
    }
  }
  void endRow() override { column_ = 0; }

  std::vector<ColumnValues>& values() { return values_; }

 private:
  const Table& table_;
  std::vector<ColumnValues> values_;
  std::size_t column_ = 0;
};

// A NumPy array that owns the vector's storage: no copy.
template <typename T>
py::array owned(std::vector<T>&& values) {
  auto* held = new std::vector<T>(std::move(values));
  py::capsule release(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(static_cast<py::ssize_t>(held->size()), held->data(), release);
}

const char* kindName(CellType type) {
  switch (type) {
    case CellType::Text: return "text";
    case CellType::Integer: return "integer";
    case CellType::Real: return "real";
  }
  return "";
}

}  // namespace

py::dict tableColumns(const Table& table, const std::vector<PlantRun>& runs) {
  ColumnSink sink(table);
  table.rows(runs, sink);
  py::list names, kinds, columns;
  for (std::size_t k = 0; k < table.columns.size(); ++k) {
    const Column& spec = table.columns[k];
    ColumnValues& c = sink.values()[k];
    names.append(spec.name);
    kinds.append(kindName(spec.type));
    py::dict column;
    switch (spec.type) {
      case CellType::Text:
        column["codes"] = owned(std::move(c.codes));
        column["categories"] = py::cast(c.categories);
        break;
      case CellType::Integer:
        column["values"] = owned(std::move(c.integers));
        if (spec.nullable) column["mask"] = owned(std::move(c.empty)).attr("view")("bool");
        break;
      case CellType::Real:
        column["values"] = owned(std::move(c.reals));
        break;
    }
    columns.append(column);
  }
  py::dict result;
  result["names"] = names;
  result["kinds"] = kinds;
  result["columns"] = columns;
  return result;
}
