#include "TableColumns.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace py = pybind11;

namespace {

// A column's values in pages of their own, grown by remapping (no copy):
// the pages past the last value are never touched, so the column holds
// no more memory than its values, and gives it back to the system as soon
// as it goes. A growing vector would hold up to twice its values, and
// three times while it moves, while the grown plants are still there.
template <typename T>
class Mapped {
 public:
  Mapped() = default;
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  Mapped(Mapped&& other) noexcept { swap(other); }
  Mapped& operator=(Mapped&& other) noexcept {
    Mapped gone;
    gone.swap(other);
    swap(gone);
    return *this;
  }
  ~Mapped() {
    if (data_) ::munmap(data_, bytes_);
  }

  void push(T value) {
    if (size_ == bytes_ / sizeof(T)) grow();
    data_[size_++] = value;
  }
  std::size_t size() const { return size_; }
  T* data() { return data_; }
  // The storage, for a caller that unmaps it (pages, bytes).
  std::pair<void*, std::size_t> release() {
    std::pair<void*, std::size_t> held(data_, bytes_);
    data_ = nullptr;
    bytes_ = size_ = 0;
    return held;
  }

 private:
  void swap(Mapped& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
  }
  void grow() {
    const std::size_t bytes = bytes_ ? 2 * bytes_ : std::size_t{1} << 16;
    void* p = data_ ? ::mremap(data_, bytes_, bytes, MREMAP_MAYMOVE)
                    : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    bytes_ = bytes;
  }

  T* data_ = nullptr;
  std::size_t bytes_ = 0;
  std::size_t size_ = 0;
};

// A column's values held in half the width while every value so far fits
// exactly (the plug-in's floats, whole numbers of 32 bits), and widened
// once the plants are gone: at the run's peak, beside the grown plants, the
// tables take about half the memory. The first value that does not fit
// widens the column at once.
template <typename Narrow, typename Wide>
class HalfWidth {
 public:
  void push(Wide value, bool fits) {
    if (!wide_ && !fits) widen();
    if (wide_) values_.push(value);
    else narrow_.push(static_cast<Narrow>(value));
  }
  // Every value in the declared width; this column is empty after.
  Mapped<Wide>& widened() {
    widen();
    return values_;
  }

 private:
  void widen() {
    if (wide_) return;
    for (std::size_t i = 0; i < narrow_.size(); ++i) values_.push(static_cast<Wide>(narrow_.data()[i]));
    narrow_ = Mapped<Narrow>();
    wide_ = true;
  }

  Mapped<Narrow> narrow_;
  Mapped<Wide> values_;
  bool wide_ = false;
};

bool fitsInt32(long long value) {
  return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// Not a number stays not a number in a float.
bool exactAsFloat(double value) { return std::isnan(value) || static_cast<double>(static_cast<float>(value)) == value; }

struct ColumnValues {
  Mapped<int32_t> codes;  // text
  std::vector<std::string> categories;
  std::unordered_map<std::string, int32_t> codeOf;
  int32_t lastCode = -1;  // a text column mostly repeats its last name
  HalfWidth<int32_t, int64_t> integers;
  Mapped<uint8_t> empty;  // integer, when nullable
  HalfWidth<float, double> reals;
  // Text: the codes narrowed (takeCodes).
  Mapped<int8_t> codes8;
  Mapped<int16_t> codes16;
};

class ColumnSink final : public RowSink {
 public:
  explicit ColumnSink(const Table& table) : table_(table), values_(table.columns.size()) {}

  void text(std::string_view value) override {
    ColumnValues& c = values_[column_++];
    if (c.lastCode < 0 || c.categories[static_cast<std::size_t>(c.lastCode)] != value) {
      auto [it, added] = c.codeOf.try_emplace(std::string(value), static_cast<int32_t>(c.categories.size()));
      if (added) c.categories.push_back(it->first);
      c.lastCode = it->second;
    }
    c.codes.push(c.lastCode);
  }
  void integer(long long value) override {
    ColumnValues& c = values_[column_];
    if (table_.columns[column_++].nullable) c.empty.push(0);
    c.integers.push(value, fitsInt32(value));
  }
  void real(double value) override {
    // As the CSV's empty cell: not a number, whatever the non-finite value.
    const double cell = std::isfinite(value) ? value : std::numeric_limits<double>::quiet_NaN();
    values_[column_++].reals.push(cell, exactAsFloat(cell));
  }
  void empty() override {
    const Column& spec = table_.columns[column_];
    ColumnValues& c = values_[column_++];
    switch (spec.type) {
      case CellType::Integer:
        c.integers.push(0, true);
        c.empty.push(1);
        break;
      case CellType::Real:
        c.reals.push(std::numeric_limits<double>::quiet_NaN(), true);
        break;
      case CellType::Text:
        --column_;
        text("");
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

// Codes as narrow as pandas keeps them for that many categories (bits), so
// that its categorical takes them as they are instead of narrowing a copy.
int codeBits(std::size_t categories) { return categories < 127 ? 8 : categories < 32767 ? 16 : 32; }

template <typename T>
void narrow(Mapped<int32_t>& codes, Mapped<T>& into) {
  for (std::size_t i = 0; i < codes.size(); ++i) into.push(static_cast<T>(codes.data()[i]));
  codes = Mapped<int32_t>();
}

void takeCodes(ColumnValues& c) {
  switch (codeBits(c.categories.size())) {
    case 8: narrow(c.codes, c.codes8); break;
    case 16: narrow(c.codes, c.codes16); break;
    default: break;
  }
}

// A NumPy array that owns the column's pages: no copy.
template <typename T>
py::array owned(Mapped<T>& values) {
  const auto size = static_cast<py::ssize_t>(values.size());
  auto* held = new std::pair<void*, std::size_t>(values.release());
  py::capsule release(held, [](void* p) {
    auto* pages = static_cast<std::pair<void*, std::size_t>*>(p);
    if (pages->first) ::munmap(pages->first, pages->second);
    delete pages;
  });
  // An empty column has no pages: NumPy still wants an address.
  static T none{};
  return py::array_t<T>(size, held->first ? static_cast<T*>(held->first) : &none, release);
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

struct TableValues {
  const Table* table;
  std::vector<ColumnValues> columns;
};

void TableValuesDeleter::operator()(TableValues* values) const { delete values; }

TableValuesPtr collectColumns(const Table& table, const std::vector<PlantRun>& runs) {
  ColumnSink sink(table);
  table.rows(runs, sink);
  TableValuesPtr values(new TableValues{&table, std::move(sink.values())});
  for (std::size_t k = 0; k < table.columns.size(); ++k) {
    if (table.columns[k].type == CellType::Text) takeCodes(values->columns[k]);
  }
  return values;
}

py::dict pythonColumns(TableValuesPtr values) {
  const Table& table = *values->table;
  py::list names, kinds, columns;
  for (std::size_t k = 0; k < table.columns.size(); ++k) {
    const Column& spec = table.columns[k];
    ColumnValues& c = values->columns[k];
    names.append(spec.name);
    kinds.append(kindName(spec.type));
    py::dict column;
    switch (spec.type) {
      case CellType::Text:
        switch (codeBits(c.categories.size())) {
          case 8: column["codes"] = owned(c.codes8); break;
          case 16: column["codes"] = owned(c.codes16); break;
          default: column["codes"] = owned(c.codes); break;
        }
        column["categories"] = py::cast(c.categories);
        break;
      case CellType::Integer:
        column["values"] = owned(c.integers.widened());
        if (spec.nullable) column["mask"] = owned(c.empty).attr("view")("bool");
        break;
      case CellType::Real:
        column["values"] = owned(c.reals.widened());
        break;
    }
    c = ColumnValues();
    columns.append(column);
  }
  py::dict result;
  result["names"] = names;
  result["kinds"] = kinds;
  result["columns"] = columns;
  return result;
}
