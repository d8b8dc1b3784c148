#pragma once

// A sweep: which plants, on which parameters, varied along which axes, for
// how many steps, writing what. Read from JSON like a plant description
// (comments allowed, unknown fields refused, errors named by file and JSON
// pointer); docs/sweeps.md gives the fields.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

// One varied key and its values, as the text --set or --set-plant passes
// on. A key is a pipe-model parameter, or a field of the plant descriptions
// as [PLANT]/JSON-pointer (/classes/0/length/final).
struct SweepAxis {
  std::string key;
  std::vector<std::string> values;
  std::string pointer;  // where the axis is in the description, for messages ("/axes/1")

  bool plantField() const { return key.find('/') != std::string::npos; }
};

struct SweepDescription {
  std::string source;               // the file, for messages
  std::vector<std::string> plants;  // description files, as resolved; empty: the built-in plant
  std::string params;               // the base parameter file, as resolved; empty: the shipped one
  std::vector<std::string> seeds;   // of the plants' random draws; empty: pipesim's default
  std::vector<SweepAxis> axes;      // in the file's order; the first varies slowest
  bool zipped = false;              // false: every combination; true: the i-th values together
  long steps = 30;
  std::vector<std::string> write;   // output option names without dashes; "series" always among them

  // Parameter sets: the product of the axes' lengths, or their common
  // length when zipped; 1 with no axes.
  std::size_t parameterSets() const;
  // Runs: each plant with each seed and each parameter set.
  std::size_t runs() const;
  // The values of parameter set `i` (0-based), one per axis.
  std::vector<std::string> parameterSet(std::size_t i) const;
};

// what() reads "<file>: <JSON pointer>: <what>".
class SweepDescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses a sweep description; file names in it are relative to the folder
// of `sourceName`. Values are checked as a parameter file's would be; the
// files themselves are checked when the sweep is planned. Throws
// SweepDescriptionError.
SweepDescription parseSweepDescription(const std::string& text, const std::string& sourceName);

// Reads and parses the file at `path` (a regular file of at most 64 MiB).
SweepDescription loadSweepDescription(const std::string& path);

// The shortest decimal text that reads back as `value` (0.1, 1e-07, 30).
// Parameters are floats: two values of one float are one value.
std::string shortestDecimal(float value);
// The same for a double, as the plant descriptions hold most fields.
std::string shortestDecimalOfDouble(double value);
