#pragma once

// A fit: which plants on which parameters, against which observations, for
// how many steps and seeds, which keys to fit within which bounds, the
// objective and the optimiser. JSON read like a sweep description (comments
// allowed, unknown fields refused, errors named by file and JSON pointer);
// docs/fitting.md gives the fields.

#include <stdexcept>
#include <string>
#include <vector>

struct FitParameter {
  // A pipe-model parameter ("LeafConductiveCoeff"), or a field of the plant
  // descriptions as [PLANT]/JSON-pointer: "/classes/0/length/final" for
  // every plant, "oak/classes/0/length/final" for the plant named oak.
  std::string key;
  double min = 0.0;
  double max = 0.0;
  bool logarithmic = false;  // searched on the logarithm of the value
  bool hasStart = false;
  double start = 0.0;  // where the first start begins; else the middle of the range
  std::string pointer;  // where the key is in the description, for messages ("/fit/1")

  bool isPlantField() const { return !key.empty() && key.find('/') != std::string::npos; }
};

enum class Objective { leastSquares, gaussian };
enum class Method { bobyqa, neldermead, crs2, isres };

const char* methodName(Method m);
const char* objectiveName(Objective o);

struct FitDescription {
  std::string source;               // the file, for messages
  std::vector<std::string> plants;  // description files, as resolved
  std::string params;               // the base parameter file, as resolved; empty: the shipped one
  std::string observations;         // the CSV, as resolved
  long steps = 0;                   // 0: the last observed age
  std::vector<std::string> seeds;   // of the plants' random draws; empty: pipesim's default
  std::vector<FitParameter> fit;
  Objective objective = Objective::leastSquares;
  Method method = Method::bobyqa;
  long starts = 1;
  long maxEvaluations = 200;  // per start
  double tolerance = 1e-4;    // relative, on the objective and on the scaled parameters
  unsigned long seed = 1;     // of the starting points and of the global methods' draws
};

// what() reads "<file>: <JSON pointer>: <what>".
class FitDescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses a fit description; file names in it are relative to the folder of
// `sourceName`. Pipe-model bounds are checked as a parameter file's values
// are; description fields are checked against the plants when the fit is
// set up. Throws FitDescriptionError.
FitDescription parseFitDescription(const std::string& text, const std::string& sourceName);

// Reads and parses the file at `path` (a regular file of at most 64 MiB).
FitDescription loadFitDescription(const std::string& path);
