#pragma once

// A run's table as typed NumPy columns, made from the same cells as
// pipesim's CSV file: a number is the value the file prints, not the
// printed text read back.

#include <pybind11/pybind11.h>

#include <vector>

#include "app/outputs/Tables.h"

// {"names": [...], "kinds": [...], "columns": [...]} in the table's column
// order. A column is by kind: "text" (int32 codes into "categories"),
// "integer" (int64, with a bool "mask" of the empty cells when nullable),
// "real" (float64, NaN where empty).
pybind11::dict tableColumns(const Table& table, const std::vector<PlantRun>& runs);
