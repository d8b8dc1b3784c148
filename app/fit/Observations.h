#pragma once

// Observed trees to fit a run to: a CSV of plant, age and any of the stem
// figures pipesim's series holds, each with an optional standard deviation.
// docs/fitting.md gives the columns.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

// The figures an observation may give: the stem figures by age, as the
// series names them, and the width of the ring laid down at a step, at
// breast height of the tree at the end of the run.
enum class Variable { height, dbh, woodVolume, ringWidth };
inline constexpr std::size_t kVariableCount = 4;

// The observation column ("height_cm") and the column of the series or of
// the ring series it is compared with ("stem_length_cm", "width_mm").
const char* observationColumn(Variable v);
const char* seriesColumn(Variable v);

struct Observation {
  std::string plant;   // the plant's name in the run
  long age = 0;        // in steps, 1 or more; of a ring width, the step it was laid down
  Variable variable = Variable::height;
  double value = 0.0;  // in the column's unit
  double sd = 0.0;     // 0: none given
  long line = 0;       // where it stands in its file, for messages
  long column = 0;
};

struct Observations {
  std::string source;
  std::vector<Observation> rows;  // in the file's order; within a row height, DBH, volume
  long lastAge() const;
};

// what() reads "<file>:<line>:<column>: <what>" (or "<file>: <what>" for
// the file as a whole).
class ObservationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the CSV text of `sourceName`. Throws ObservationError for the
// first bad header, row or cell.
Observations parseObservations(const std::string& text, const std::string& sourceName);

// Reads and parses the file at `path` (a regular file of at most 64 MiB).
Observations loadObservations(const std::string& path);
