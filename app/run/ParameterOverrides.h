#pragma once

// Parameter values given on the command line (--set KEY=VALUE), on top of
// the parameter files. The plug-in reads only files, so a run with
// overrides hands it a merged copy of each parameter file.

#include <stdexcept>
#include <string>
#include <vector>

struct ParameterOverride {
  std::string key;
  std::string value;
};

// An override that cannot be used; what() names the --set item and why.
class BadOverride : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The --set items, in order, each checked like a value in a parameter file:
// a key the pipe model reads (a misspelling gets the nearest key), one plain
// decimal number, finite as a float, not negative for a coefficient. A key
// given twice is refused: which one was meant cannot be told. Throws
// BadOverride.
std::vector<ParameterOverride> parseOverrides(const std::vector<std::string>& items);

// The text of a parameter file with the overrides applied: the line of an
// overridden key gets the new value, every other line (comments included)
// stays as it was, and overridden keys the file lacks are added at the end.
std::string mergedParameterText(const std::string& baseText, const std::string& basePath,
                                const std::vector<ParameterOverride>& overrides);

// The merged copies of a run's parameter files, one per base file. With an
// output folder they go there, as params.par (params-1.par, params-2.par,
// ... for one file per plant) and stay when the run succeeds; without one,
// they are temporary files that go at the end of the run. Either way they
// go again when the run fails. Throws std::runtime_error when a file
// cannot be written.
class MergedParameterFiles {
 public:
  MergedParameterFiles(const std::vector<std::string>& baseFiles, const std::vector<ParameterOverride>& overrides,
                       const std::string& outDir);
  ~MergedParameterFiles();
  MergedParameterFiles(const MergedParameterFiles&) = delete;
  MergedParameterFiles& operator=(const MergedParameterFiles&) = delete;

  // In the order of the base files.
  const std::vector<std::string>& paths() const { return paths_; }
  // The run succeeded: files in the output folder stay.
  void keep();

 private:
  std::vector<std::string> paths_;
  std::vector<int> slots_;  // of the second signal's list (app/run/Interrupt.h)
  bool temporary_ = false;
  bool kept_ = false;
};
