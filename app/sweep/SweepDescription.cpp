/*
 * Turns a JSON sweep description into a SweepDescription and numbers its parameter sets.
 * loadSweepDescription reads the file and hands its text to parseSweepDescription, which goes
 * field by field, has readAxis list or compute each axis's values, and throws at the first
 * problem. Values become text early: checkedValue writes them in shortest decimal form, and the
 * search for duplicates compares that text. parameterSets, runs and parameterSet then do the
 * counting and index arithmetic on the finished axes.
 */
#include "app/sweep/SweepDescription.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <set>

#include "app/outputs/OutputFormats.h"
#include "app/run/ParameterCheck.h"
#include "hostsim/core/InputFile.h"
#include "hostsim/sim/JsonDocument.h"

namespace {

// Far more values than any calibration needs; the run count has its own
// limit when the sweep is planned.
constexpr long kMaxAxisValues = 100000;
constexpr long kMaxSteps = 100000;
constexpr std::uint64_t kMaxSeed = 999999999999999999ULL;  // pipesim's --seed

// Keeps the slash at the end, so a name can be appended directly: "a/b.json" gives "a/", and
// "b.json" gives an empty folder, which leaves names relative to the working directory.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string resolved(const std::string& folder, const std::string& path) {
  return path.front() == '/' ? path : folder + path;
}

// A file name that goes into a manifest line and a shell command: no tab,
// line break or other control character.
std::string fileName(const JsonReader& r, const std::string& folder) {
  const std::string name = r.text("a file name");
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) r.fail("must be a file name without control characters");
  }
  return resolved(folder, name);
}

// A pipe-model value is checked here; a description field's against the
// plants, when the sweep is planned.
std::string checkedValue(const JsonReader& r, const SweepAxis& axis, double v) {
  if (axis.plantField()) return shortestDecimalOfDouble(v);
  const std::string& key = axis.key;
  // The value is narrowed to a float before it is written, so the text that is checked and passed
  // on shows the parameter as it will be used. Plant fields, returned above, keep the precision of
  // a double.
  const std::string text = shortestDecimal(static_cast<float>(v));
  const std::string why = parameterValueProblem(key, text);
  if (!why.empty()) r.fail(key + ": '" + text + "' " + why);
  return text;
}

// Values that collapse into one float would run one parameter set twice,
// and a log axis must stay above 0 once its values are floats.
void refuseCollapsedValues(const JsonReader& r, const SweepAxis& axis, bool logarithmic) {
  // Comparing text is enough, because the shortest decimal form of a number reads back as that
  // same number: two different floats cannot share one text.
  for (std::size_t i = 0; i < axis.values.size(); ++i) {
    // A positive double can still become 0 as a float: 1e-50 passes the check of from and to in
    // readAxis and is caught here.
    if (logarithmic && !(std::strtof(axis.values[i].c_str(), nullptr) > 0.0f)) {
      r.fail("value " + std::to_string(i + 1) + " is " + axis.values[i] +
             " as a parameter (a float), and a log scale needs values > 0: raise from");
    }
    for (std::size_t k = 0; k < i; ++k) {
      if (axis.values[k] == axis.values[i]) {
        r.fail("values " + std::to_string(k + 1) + " and " + std::to_string(i + 1) + " are both " + axis.values[i] +
               " as a parameter (a float): give values that differ, or fewer");
      }
    }
  }
}

// Reads one axis in either of its two forms, a list of values or a range with a count. Both end in
// refuseCollapsedValues, so an axis that is returned holds no two equal texts.
SweepAxis readAxis(const JsonReader& r) {
  r.requireObject({"key", "values", "from", "to", "count", "scale"});
  SweepAxis axis;
  axis.pointer = r.pointer();
  const JsonReader key = r.required("key", "a parameter key");
  axis.key = key.text("a parameter key");
  // A key with a slash counts as a plant field and is not looked up here, since its JSON pointer
  // can be judged only against the plant descriptions.
  if (!axis.plantField() && !isParameterKey(axis.key)) {
    const char* nearest = nearestParameterKey(axis.key);
    key.fail("unknown key \"" + Orvex::excerpt(axis.key) + "\"" +
             (nearest ? " (did you mean \"" + std::string(nearest) + "\"?)"
                      : " (the pipe model does not read it; a plant field is a JSON pointer such as "
                        "/classes/0/length/final)"));
  }
  if (r.has("values")) {
    // The two forms exclude each other, and the error is raised at the offending range field
    // rather than at the axis as a whole.
    for (const char* range : {"from", "to", "count", "scale"}) {
      if (r.has(range)) r.field(range).fail("an axis has either values or from, to and count");
    }
    const JsonReader values = r.field("values");
    values.requireArray();
    if (values.value().empty() || values.value().size() > static_cast<std::size_t>(kMaxAxisValues)) {
      values.fail("must hold from 1 to " + std::to_string(kMaxAxisValues) + " values");
    }
    for (std::size_t i = 0; i < values.value().size(); ++i) {
      const JsonReader item = values.item(i);
      // The bounds lie just inside the range of a float, so narrowing the value in checkedValue
      // cannot give infinity.
      axis.values.push_back(checkedValue(item, axis, item.number(-3.4e38, 3.4e38, false, "a number")));
    }
    refuseCollapsedValues(values, axis, false);
    return axis;
  }
  const std::string need = "values, or from, to and count";
  const double from = r.required("from", need).number(-3.4e38, 3.4e38, false, "a number");
  const double to = r.required("to", need).number(-3.4e38, 3.4e38, false, "a number");
  const long count = r.required("count", need).whole(1, kMaxAxisValues, "a whole number from 1 to " +
                                                                             std::to_string(kMaxAxisValues));
  bool logarithmic = false;
  if (r.has("scale")) {
    const JsonReader scale = r.field("scale");
    const std::string s = scale.text("\"linear\" or \"log\"");
    if (s != "linear" && s != "log") scale.fail("must be \"linear\" or \"log\"");
    logarithmic = s == "log";
  }
  // Both ends must be positive, as the formula below takes the power of their ratio. The message
  // points at `from` when that is at fault, otherwise at `to`.
  if (logarithmic && !(from > 0 && to > 0)) r.field(from > 0 ? "to" : "from").fail("must be > 0 on a log scale");
  // A single value cannot stand for two different ends; with equal ends a count of 1 is accepted
  // and gives that one value.
  if (count == 1 && from != to) r.field("count").fail("must be at least 2 when from and to differ");
  for (long i = 0; i < count; ++i) {
    // The ends exactly as written; between them evenly spaced, on the log
    // scale evenly spaced exponents.
    const double t = count == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(count - 1);
    // From 1 to 100 with a count of 3, t is 0, 0.5 and 1: the linear scale gives 1, 50.5 and 100,
    // the log scale 1, 10 and 100.
    double v = logarithmic ? from * std::pow(to / from, t) : from + t * (to - from);
    // Rounding in the formula could miss the ends by a little, so they are set outright.
    if (i == 0) v = from;
    if (i == count - 1) v = to;
    axis.values.push_back(checkedValue(r, axis, v));
  }
  refuseCollapsedValues(r, axis, logarithmic);
  return axis;
}

}  // namespace

std::string shortestDecimal(float value) {
  char buf[64];
  // to_chars without a precision gives the shortest text that reads back exactly, and does not
  // depend on the locale. It writes no terminating zero, so the string is cut at result.ptr. 64
  // characters are ample for a float or a double.
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

std::string shortestDecimalOfDouble(double value) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

std::size_t SweepDescription::parameterSets() const {
  // Must come before the zipped case, which reads the first axis.
  if (axes.empty()) return 1;
  if (zipped) return axes.front().values.size();
  std::size_t n = 1;
  for (const SweepAxis& a : axes) n *= a.values.size();
  return n;
}

std::size_t SweepDescription::runs() const {
  // An empty list of plants or seeds stands for one default, so it counts as 1: two plants, no
  // seeds and 6 parameter sets make 12 runs.
  return std::max<std::size_t>(plants.size(), 1) * std::max<std::size_t>(seeds.size(), 1) * parameterSets();
}

std::vector<std::string> SweepDescription::parameterSet(std::size_t i) const {
  std::vector<std::string> values(axes.size());
  // On a grid, `i` is read as a number whose digits are the axis positions, with the last axis as
  // the lowest digit, so that it varies fastest. With axes of 2 and 3 values, set 4 gives 4 % 3 =
  // 1 for the last axis and 4 / 3 = 1 for the first: the second value of both. Zipped axes share
  // `i` itself, which must therefore be below parameterSets().
  for (std::size_t a = axes.size(); a-- > 0;) {
    const std::size_t n = axes[a].values.size();
    values[a] = axes[a].values[zipped ? i : i % n];
    if (!zipped) i /= n;
  }
  return values;
}

SweepDescription parseSweepDescription(const std::string& text, const std::string& sourceName) {
  try {
    const nlohmann::json root = parseJsonDocument(text, sourceName);
    const JsonReader r(sourceName, root, "");
    r.requireObject({"plants", "params", "seeds", "axes", "combine", "steps", "write"});
    SweepDescription d;
    d.source = sourceName;
    const std::string folder = folderOf(sourceName);
    if (r.has("plants")) {
      const JsonReader plants = r.field("plants");
      plants.requireArray();
      if (plants.value().empty()) plants.fail("must name at least one plant description (or leave it out for the built-in plant)");
      for (std::size_t i = 0; i < plants.value().size(); ++i) d.plants.push_back(fileName(plants.item(i), folder));
    }
    if (r.has("params")) d.params = fileName(r.field("params"), folder);
    if (r.has("seeds")) {
      const JsonReader seeds = r.field("seeds");
      seeds.requireArray();
      if (seeds.value().empty()) seeds.fail("must hold at least one seed (or leave it out for the default)");
      for (std::size_t i = 0; i < seeds.value().size(); ++i) {
        const JsonReader item = seeds.item(i);
        // The JSON library marks a non-negative integer as unsigned, so -1 and 1.0 are both
        // refused, and get() is reached only for a number it can return unchanged.
        if (!item.value().is_number_unsigned() || item.value().get<std::uint64_t>() > kMaxSeed) {
          item.fail("must be a whole number from 0 to " + std::to_string(kMaxSeed));
        }
        d.seeds.push_back(std::to_string(item.value().get<std::uint64_t>()));
        for (std::size_t k = 0; k + 1 < d.seeds.size(); ++k) {
          if (d.seeds[k] == d.seeds.back()) item.fail("seed " + d.seeds.back() + " is given twice");
        }
      }
    }
    if (r.has("axes")) {
      const JsonReader axes = r.field("axes");
      axes.requireArray();
      std::set<std::string> keys;
      for (std::size_t i = 0; i < axes.value().size(); ++i) {
        d.axes.push_back(readAxis(axes.item(i)));
        // insert() reports false for a key already in the set. Two axes on one key would set the
        // same parameter twice in one run.
        if (!keys.insert(d.axes.back().key).second) axes.item(i).field("key").fail("key \"" + d.axes.back().key + "\" is varied twice");
      }
    }
    if (r.has("combine")) {
      const JsonReader combine = r.field("combine");
      const std::string c = combine.text("\"grid\" or \"zip\"");
      if (c != "grid" && c != "zip") combine.fail("must be \"grid\" (every combination) or \"zip\" (the i-th values together)");
      d.zipped = c == "zip";
    }
    if (d.zipped) {
      // Runs after all axes are read, since `combine` may stand anywhere in the file. Equal
      // lengths are what lets parameterSet use one index for every zipped axis.
      for (std::size_t i = 1; i < d.axes.size(); ++i) {
        if (d.axes[i].values.size() != d.axes[0].values.size()) {
          r.field("axes").item(i).fail("has " + std::to_string(d.axes[i].values.size()) +
                                       " values; zipped axes must all have as many as the first (" +
                                       std::to_string(d.axes[0].values.size()) + ")");
        }
      }
    }
    if (r.has("steps")) d.steps = r.field("steps").whole(1, kMaxSteps, "a whole number from 1 to " + std::to_string(kMaxSteps));
    // The series goes first whether or not the file asks for it; a "series" in the list is skipped
    // below so that it does not appear twice.
    d.write = {"series"};
    if (r.has("write")) {
      const JsonReader write = r.field("write");
      write.requireArray();
      for (std::size_t i = 0; i < write.value().size(); ++i) {
        const JsonReader item = write.item(i);
        const std::string name = item.text("an output's option name");
        // The viewer page, as a run's --write names it: viewer/ in the run's folder.
        bool known = name == "viewer";
        std::string names;
        for (const OutputFormat& f : outputFormats()) {
          // The + 2 steps over the two dashes at the start of the option's name, as descriptions
          // name outputs without them.
          known = known || name == f.option + 2;
          names += (names.empty() ? "" : ", ") + std::string(f.option + 2);
        }
        if (!known) item.fail("\"" + Orvex::excerpt(name) + "\" is not an output (" + names + ", viewer)");
        if (name != "series") d.write.push_back(name);
      }
    }
    return d;
  } catch (const JsonDocumentError& e) {
    // Passed on under this module's own error type with the message unchanged, as
    // loadSweepDescription does for a file it cannot read, so callers have one type to catch.
    throw SweepDescriptionError(e.what());
  }
}

SweepDescription loadSweepDescription(const std::string& path) {
  std::string text;
  try {
    text = Orvex::readInputFile(path);
  } catch (const Orvex::InputFileError& e) {
    throw SweepDescriptionError(e.what());
  }
  return parseSweepDescription(text, path);
}
