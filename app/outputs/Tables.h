#pragma once

// The tables of a run (internodes, series, rings, cylinders): each column's
// name, type and unit declared once, and the rows produced once, cell by
// cell, for whichever reader takes them: the CSV writer, or the Python
// module, which builds typed columns from the same cells.

#include <string_view>
#include <vector>

#include "app/outputs/Outputs.h"

enum class CellType {
  Text,     // a name
  Integer,  // a whole number; empty where the column is nullable
  Real,     // a float or double; empty (NaN) where not a number
};

struct Column {
  const char* name;  // the CSV header's
  CellType type;
  const char* unit;  // "cm", "m3", ... or "" for none
  bool nullable;     // cells may be empty
  // Significant digits in the text formats: nine give every float back,
  // seventeen every double.
  int digits = 9;
};

// Takes a table's cells row by row, in column order.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void text(std::string_view value) = 0;
  virtual void integer(long long value) = 0;
  // Not a number or infinite: an empty cell.
  virtual void real(double value) = 0;
  // An empty cell of a nullable column.
  virtual void empty() = 0;
  virtual void endRow() = 0;
};

class CsvSink;

struct Table {
  const char* name;  // "table", "series", ...: the Python module's names
  std::vector<Column> columns;
  void (*rows)(const std::vector<PlantRun>& runs, RowSink& sink);
  // The same rows produced straight into the CSV writer (one function
  // template, made for both sinks).
  void (*csvRows)(const std::vector<PlantRun>& runs, CsvSink& sink);
};

const Table& internodeTable();
const Table& seriesTable();
const Table& ringTable();
const Table& cylinderTable();
const Table& standTable();
// Every table, in the order above.
const std::vector<const Table*>& tables();

// The series with the plants' stand figures after its own columns (alive,
// light, crown base, leaf area): what a run that keeps them writes in place
// of seriesTable(), so that a run without them writes the series as ever.
const Table& standSeriesTable();
// The internodes with each leaf's light in a last column: what a run that
// computed light writes in place of internodeTable().
const Table& litInternodeTable();
// The table a run writes for `table`: the series with its stand figures
// when the run keeps them, else `table` itself.
const Table& tableFor(const Table& table, const std::vector<PlantRun>& runs);

// A table as CSV, as tableFor gives it: the header of its column names,
// then its rows.
void writeCsv(std::ostream& out, const Table& table, const std::vector<PlantRun>& runs);
