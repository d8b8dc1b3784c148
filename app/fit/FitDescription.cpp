/*
 * Turns the JSON text of a fit description into a FitDescription, checking each value as it is
 * read so that a mistake is reported at its own place in the document. loadFitDescription reads
 * the file and passes its path on as the source name, which serves both the messages and the
 * resolving of relative file names. Problems with the file or the JSON leave as
 * FitDescriptionError, whichever layer found them. Optional fields that are absent keep the
 * defaults of the structure.
 */
#include "app/fit/FitDescription.h"

#include <cmath>
#include <cstdint>
#include <set>

#include "app/run/ParameterCheck.h"
#include "app/sweep/SweepDescription.h"
#include "hostsim/core/InputFile.h"
#include "hostsim/sim/JsonDocument.h"

namespace {

constexpr long kMaxSteps = 100000;
constexpr long kMaxStarts = 1000;
constexpr long kMaxEvaluations = 1000000;
// Eighteen digits, well within 64 bits, so the comparisons with it cannot overflow.
constexpr std::uint64_t kMaxSeed = 999999999999999999ULL;  // pipesim's --seed

// File names are relative to the description's folder, not the current one: "tree.json" named in
// "fits/oak.json" becomes "fits/tree.json". An absolute path, or a source without a folder, leaves
// the name as it is.
std::string inFolderOf(const std::string& source, const std::string& path) {
  const std::size_t slash = source.rfind('/');
  if (path.front() == '/' || slash == std::string::npos) return path;
  return source.substr(0, slash + 1) + path;
}

std::string fileName(const JsonReader& r, const std::string& source) {
  const std::string name = r.text("a file name");
  // The unsigned type matters: as signed chars, the bytes of UTF-8 letters would be negative and
  // count as control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) r.fail("must be a file name without control characters");
  }
  return inFolderOf(source, name);
}

// A bound of a pipe-model key, checked as a value in a parameter file.
void checkParameterBound(const JsonReader& r, const std::string& key, double v) {
  // The bound is checked in the form of its float value, not the double from the JSON, because the
  // float is what the model reads.
  const std::string text = shortestDecimal(static_cast<float>(v));
  const std::string why = parameterValueProblem(key, text);
  if (!why.empty()) r.fail(key + ": '" + text + "' " + why);
}

// Reads one entry of the fit array. The order counts: the key decides which checks apply, and min
// and max must be known before the scale and the start can be judged against them.
FitParameter readParameter(const JsonReader& r) {
  r.requireObject({"key", "min", "max", "scale", "start"});
  FitParameter p;
  p.pointer = r.pointer();
  const JsonReader key = r.required("key", "a parameter key or a plant field's JSON pointer");
  p.key = key.text("a parameter key or a plant field's JSON pointer");
  // A plant field passes without a look at the plants, which are not loaded here; a parameter key
  // must be one the model knows.
  if (!p.isPlantField() && !isParameterKey(p.key)) {
    const char* nearest = nearestParameterKey(p.key);
    key.fail("unknown key \"" + Orvex::excerpt(p.key) + "\"" +
             (nearest ? " (did you mean \"" + std::string(nearest) + "\"?)"
                      : " (the pipe model does not read it; a plant field is a JSON pointer such as "
                        "/classes/0/length/final)"));
  }
  // A switch has two settings and nothing in between, so an optimiser would find no slope to
  // follow.
  if (isSwitchParameterKey(p.key)) {
    key.fail(p.key + " is a switch (0 off, any other number on), not a value to search: fit each setting on its own, "
             "with it set in the base parameter file");
  }
  const JsonReader minField = r.required("min", "a number");
  const JsonReader maxField = r.required("max", "a number");
  // The limits lie just inside the range of a float, about 3.4028e38, so the casts below stay
  // finite.
  p.min = minField.number(-3.4e38, 3.4e38, false, "a number");
  p.max = maxField.number(-3.4e38, 3.4e38, false, "a number");
  // The bounds must differ, as equal ones leave nothing to search.
  if (!(p.min < p.max)) maxField.fail("must be above min (" + shortestDecimal(static_cast<float>(p.min)) + ")");
  if (r.has("scale")) {
    const JsonReader scale = r.field("scale");
    const std::string s = scale.text("\"linear\" or \"log\"");
    if (s != "linear" && s != "log") scale.fail("must be \"linear\" or \"log\"");
    p.logarithmic = s == "log";
  }
  // The logarithm needs positive bounds; max is above min, so checking min covers both.
  if (p.logarithmic && !(p.min > 0)) minField.fail("must be > 0 on a log scale");
  if (r.has("start")) {
    p.hasStart = true;
    // The range comes from this entry's own bounds, so a start outside the search box is refused
    // here.
    p.start = r.field("start").number(p.min, p.max, false, "a number from min to max");
  }
  if (!p.isPlantField()) {
    checkParameterBound(minField, p.key, p.min);
    checkParameterBound(maxField, p.key, p.max);
    // The plug-in reads a float: a range inside one float is one value.
    if (static_cast<float>(p.min) == static_cast<float>(p.max)) {
      // For example, 1.00000001 and 1.00000002 differ as doubles and pass the first check, but
      // both become 1 as floats.
      maxField.fail("must be above min (" + shortestDecimal(static_cast<float>(p.min)) + ") as a float, as " + p.key +
                    " is read: both are " + shortestDecimal(static_cast<float>(p.max)));
    }
  }
  return p;
}

}  // namespace

// The parser compares against these names too, so changing one changes what a description may say.
const char* methodName(Method m) {
  switch (m) {
    case Method::bobyqa: return "bobyqa";
    case Method::neldermead: return "neldermead";
    case Method::crs2: return "crs2";
    case Method::isres: return "isres";
  }
  return "";
}

const char* objectiveName(Objective o) { return o == Objective::gaussian ? "gaussian" : "least-squares"; }

// Stops at the first problem, so a description is returned whole or not at all.
FitDescription parseFitDescription(const std::string& text, const std::string& sourceName) {
  try {
    const nlohmann::json root = parseJsonDocument(text, sourceName);
    const JsonReader r(sourceName, root, "");
    r.requireObject({"plants", "params", "observations", "steps", "seeds", "fit", "objective", "optimizer"});
    FitDescription d;
    d.source = sourceName;
    const JsonReader plants = r.required("plants", "an array of plant description files");
    plants.requireArray();
    if (plants.value().empty()) plants.fail("must name at least one plant description");
    for (std::size_t i = 0; i < plants.value().size(); ++i) d.plants.push_back(fileName(plants.item(i), sourceName));
    if (r.has("params")) d.params = fileName(r.field("params"), sourceName);
    d.observations = fileName(r.required("observations", "the observations' CSV file"), sourceName);
    if (r.has("steps")) d.steps = r.field("steps").whole(1, kMaxSteps, "a whole number from 1 to " + std::to_string(kMaxSteps));
    if (r.has("seeds")) {
      const JsonReader seeds = r.field("seeds");
      seeds.requireArray();
      if (seeds.value().empty()) seeds.fail("must hold at least one seed (or leave it out for the default)");
      std::set<std::uint64_t> seen;
      for (std::size_t i = 0; i < seeds.value().size(); ++i) {
        const JsonReader item = seeds.item(i);
        // The type is tested before the value is taken: -1, 2.0 and 1e3 are not unsigned integers
        // to the JSON library, nor is a number too large for 64 bits.
        if (!item.value().is_number_unsigned() || item.value().get<std::uint64_t>() > kMaxSeed) {
          item.fail("must be a whole number from 0 to " + std::to_string(kMaxSeed));
        }
        // The insertion reports a repeat: for seeds 1, 2, 1 the third item is the one named.
        if (!seen.insert(item.value().get<std::uint64_t>()).second) item.fail("seed given twice");
        // The seeds of the runs are kept as text, while the optimiser's own seed further down
        // stays a number.
        d.seeds.push_back(std::to_string(item.value().get<std::uint64_t>()));
      }
    }
    const JsonReader fit = r.required("fit", "an array of the parameters to fit");
    fit.requireArray();
    if (fit.value().empty()) fit.fail("must name at least one parameter to fit");
    std::set<std::string> keys;
    for (std::size_t i = 0; i < fit.value().size(); ++i) {
      d.fit.push_back(readParameter(fit.item(i)));
      // Two entries with one key would set the same value twice in a run. Keys are compared as
      // written, and the message points at the later entry.
      if (!keys.insert(d.fit.back().key).second) fit.item(i).field("key").fail("key \"" + d.fit.back().key + "\" is fitted twice");
    }
    if (r.has("objective")) {
      const JsonReader objective = r.field("objective");
      const std::string o = objective.text("\"least-squares\" or \"gaussian\"");
      if (o != "least-squares" && o != "gaussian") objective.fail("must be \"least-squares\" or \"gaussian\"");
      d.objective = o == "gaussian" ? Objective::gaussian : Objective::leastSquares;
    }
    if (r.has("optimizer")) {
      const JsonReader o = r.field("optimizer");
      o.requireObject({"method", "starts", "maxEvaluations", "tolerance", "seed"});
      if (o.has("method")) {
        const JsonReader method = o.field("method");
        const std::string m = method.text("a method");
        bool known = false;
        // A new method must be added to this list as well as to methodName, or descriptions cannot
        // choose it.
        for (Method candidate : {Method::bobyqa, Method::neldermead, Method::crs2, Method::isres}) {
          if (m == methodName(candidate)) {
            d.method = candidate;
            known = true;
          }
        }
        if (!known) method.fail("must be \"bobyqa\", \"neldermead\", \"crs2\" or \"isres\"");
      }
      if (o.has("starts")) d.starts = o.field("starts").whole(1, kMaxStarts, "a whole number from 1 to " + std::to_string(kMaxStarts));
      if (o.has("maxEvaluations")) {
        d.maxEvaluations = o.field("maxEvaluations").whole(1, kMaxEvaluations, "a whole number from 1 to " + std::to_string(kMaxEvaluations));
      }
      // Zero itself is refused, while 1 is still accepted.
      if (o.has("tolerance")) d.tolerance = o.field("tolerance").number(0, 1, true, "a number above 0, at most 1");
      if (o.has("seed")) {
        const JsonReader seed = o.field("seed");
        if (!seed.value().is_number_unsigned() || seed.value().get<std::uint64_t>() > kMaxSeed) {
          seed.fail("must be a whole number from 0 to " + std::to_string(kMaxSeed));
        }
        d.seed = seed.value().get<std::uint64_t>();
      }
    }
    return d;
  } catch (const JsonDocumentError& e) {
    // Callers then have a single type to catch, which fitMain answers with kBadInput.
    throw FitDescriptionError(e.what());
  }
}

FitDescription loadFitDescription(const std::string& path) {
  std::string text;
  try {
    // A file that cannot be read is reported like a faulty description, with the reader's own
    // text.
    text = Orvex::readInputFile(path);
  } catch (const Orvex::InputFileError& e) {
    throw FitDescriptionError(e.what());
  }
  return parseFitDescription(text, path);
}
