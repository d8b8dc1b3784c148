#pragma once

// A run's table as typed NumPy columns, made from the same cells as
// pipesim's CSV file: a number is the value the file prints, not the
// printed text read back.
//
// Two halves, so that the plants can go before Python sees anything:
// collectColumns reads the grown runs without the interpreter (no Python
// object is touched, the interpreter lock need not be held); the values it
// gives own their storage, and pythonColumns hands that storage to NumPy
// without a copy.

#include <pybind11/pybind11.h>

#include <memory>
#include <vector>

#include "app/outputs/Tables.h"

struct TableValues;  // the filled columns; TableColumns.cpp
struct TableValuesDeleter {
  void operator()(TableValues* values) const;
};
using TableValuesPtr = std::unique_ptr<TableValues, TableValuesDeleter>;

TableValuesPtr collectColumns(const Table& table, const std::vector<PlantRun>& runs);

// {"names": [...], "kinds": [...], "columns": [...]} in the table's column
// order. A column is by kind: "text" (codes into "categories", of the
// narrowest of int8, int16 and int32 that pandas itself keeps for that many
// categories), "integer" (int64, with a bool "mask" of the empty cells when
// nullable), "real" (float64, NaN where empty). Needs the interpreter lock.
pybind11::dict pythonColumns(TableValuesPtr values);
