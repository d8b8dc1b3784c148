#pragma once

#include <string>

// The merged tables of a sweep, built one run's series.csv at a time.
struct MergedTables {
  std::string header;  // the runs' own header line, from the first run
  std::string series;  // every row, each after its run's prefix
  std::string final;   // each plant's last row, likewise
};

// Adds one run's series.csv `text` (read from `path`) to `tables`, each
// row after `prefix` (the run id and its varied values, comma-separated,
// ending with a comma; `prefixHeader` names them). The text must be
// whole and the run's own: the first run's columns (plant, plant_index and
// age among them), every row with as many fields, whole numbers where they
// count and numbers or nothing elsewhere, and for each plant the ages 1 to
// `steps` in order, nothing after the last line break. Throws SweepError
// naming the file, the line and what is wrong; the tables are then as
// before.
void addRunSeries(MergedTables& tables, const std::string& prefixHeader, const std::string& prefix,
                  const std::string& text, const std::string& path, long steps);
