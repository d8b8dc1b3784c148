// The sweep-description reader on arbitrary text. A description it cannot
// use must be rejected with SweepDescriptionError, whose message names the
// source; any other exception escaping, a crash or a leak is a finding. A
// description it accepts must plan as the planner expects without checking
// again: axes with values, zipped axes of one length, no value or seed
// twice, the series among the outputs.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "app/sweep/SweepDescription.h"

namespace {

constexpr const char* kSource = "fuzz/sweep.json";

void checkAccepted(const SweepDescription& d) {
  if (d.steps < 1 || d.steps > 100000) fuzzsupport::finding("steps out of range", std::to_string(d.steps));
  bool series = false;
  for (const std::string& w : d.write) series = series || w == "series";
  if (!series) fuzzsupport::finding("the series is not written", "");
  if (std::set<std::string>(d.seeds.begin(), d.seeds.end()).size() != d.seeds.size()) {
    fuzzsupport::finding("a seed comes twice", "");
  }
  std::set<std::string> keys;
  for (const SweepAxis& a : d.axes) {
    if (a.values.empty()) fuzzsupport::finding("an axis without values", a.key);
    if (!keys.insert(a.key).second) fuzzsupport::finding("a key varied twice", a.key);
    if (std::set<std::string>(a.values.begin(), a.values.end()).size() != a.values.size()) {
      fuzzsupport::finding("an axis holds a value twice", a.key);
    }
    if (d.zipped && a.values.size() != d.axes.front().values.size()) {
      fuzzsupport::finding("zipped axes of different lengths", a.key);
    }
  }
  // The first and the last parameter set, as the planner takes them.
  const std::size_t sets = d.parameterSets();
  if (sets == 0) fuzzsupport::finding("no parameter set", "");
  for (std::size_t i : {std::size_t{0}, sets - 1}) {
    if (d.parameterSet(i).size() != d.axes.size()) fuzzsupport::finding("a parameter set of the wrong size", "");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    checkAccepted(parseSweepDescription(text, kSource));
  } catch (const SweepDescriptionError& e) {
    fuzzsupport::checkMessage(e.what(), std::string(kSource) + ": ");
  }
  return 0;
}
