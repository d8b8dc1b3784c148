#include "app/fit/FitSetup.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/run/ParameterCheck.h"
#include "app/run/ParameterOverrides.h"
#include "app/run/Provenance.h"
#include "app/sweep/SweepDescription.h"
#include "app/fit/CsvTable.h"
#include "app/run/PlantOverrides.h"

namespace {

PlantOverride plantOverride(const FitParameter& p, const std::string& value) {
  const std::size_t slash = p.key.find('/');
  return {p.key.substr(0, slash), p.key.substr(slash), value};
}

// The plants a description field selects: one by name, or all.
bool selects(const FitParameter& p, const PlantDescription& plant) {
  const std::string name = p.key.substr(0, p.key.find('/'));
  return name.empty() || name == plant.name;
}

std::string valueText(const FitSetup& setup, std::size_t k, double v, double* used) {
  const FitParameter& p = setup.description.fit[k];
  if (!p.isPlantField()) {
    // The plug-in reads its parameters as floats.
    // The plug-in reads its parameters as floats; the value reported is
    // the decimal it is given.
    const std::string text = shortestDecimal(static_cast<float>(v));
    *used = std::strtod(text.c_str(), nullptr);
    return text;
  }
  if (setup.wholeNumber[k]) {
    *used = std::round(v);
    return shortestDecimalOfDouble(*used);
  }
  *used = v;
  return shortestDecimalOfDouble(v);
}

}  // namespace

FitSetup setUpFit(const FitDescription& description, const std::string& pluginPath) {
  FitSetup s;
  s.description = description;
  s.pluginPath = pluginPath;
  const std::string& source = description.source;
  // Every run reads the base parameter file: a bad one fails here, once,
  // rather than in the first run.
  if (!description.params.empty()) {
    try {
      checkParameterFile(description.params);
    } catch (const ParameterFileProblem& e) {
      throw BadInput(source + ": /params: " + e.what());
    }
  }
  for (const std::string& path : description.plants) {
    try {
      s.plants.push_back(loadPlantDescription(path));
    } catch (const PlantDescriptionError& e) {
      throw BadInput(e.what());
    }
  }
  // Named as the run names them: a repeated name gets -2, -3, ...
  {
    std::set<std::string> taken;
    for (PlantDescription& d : s.plants) {
      std::string name = d.name;
      for (int n = 2; !taken.insert(name).second; ++n) name = d.name + "-" + std::to_string(n);
      d.name = name;
    }
  }
  bool draws = false;  // a plant, or a plant at a bound of a key, draws from its random stream
  for (const PlantDescription& plant : s.plants) draws = draws || plant.draws();
  for (std::size_t k = 0; k < description.fit.size(); ++k) {
    const FitParameter& p = description.fit[k];
    s.wholeNumber.push_back(false);
    if (!p.isPlantField()) continue;
    const std::string name = p.key.substr(0, p.key.find('/'));
    bool any = false;
    for (const PlantDescription& plant : s.plants) {
      if (!selects(p, plant)) continue;
      any = true;
      // The bounds go through the description reader, as a value in the
      // file would: its message, with the file and the pointer.
      for (const char* bound : {"min", "max"}) {
        const double v = std::string(bound) == "min" ? p.min : p.max;
        try {
          draws = withPlantOverrides(plant, {plantOverride(p, shortestDecimalOfDouble(v))}).draws() || draws;
        } catch (const PlantDescriptionError& e) {
          throw BadInput(source + ": " + p.pointer + "/" + bound + ": " + e.what());
        }
      }
      const nlohmann::json resolved = nlohmann::json::parse(resolvedDescriptionJson(plant));
      if (resolved.at(nlohmann::json::json_pointer(p.key.substr(name.size()))).is_number_integer()) {
        s.wholeNumber.back() = true;
      }
    }
    if (!any) {
      std::string names;
      for (const PlantDescription& plant : s.plants) names += (names.empty() ? "" : ", ") + plant.name;
      throw BadInput(source + ": " + p.pointer + "/key: no plant named \"" + name + "\" (" + names + ")");
    }
  }
  // One field of one plant under two keys (/classes/0/length/final and
  // oak/classes/0/length/final) would be fitted twice, each run taking
  // whichever came last.
  {
    std::vector<PlantOverride> fields;
    std::vector<std::size_t> keyOf;
    for (std::size_t k = 0; k < description.fit.size(); ++k) {
      if (!description.fit[k].isPlantField()) continue;
      fields.push_back(plantOverride(description.fit[k], ""));
      keyOf.push_back(k);
    }
    std::vector<std::string> names;
    for (const PlantDescription& plant : s.plants) names.push_back(plant.name);
    if (const auto overlap = overlappingOverrides(fields, names)) {
      const FitParameter& a = description.fit[keyOf[overlap->first]];
      const FitParameter& b = description.fit[keyOf[overlap->second]];
      throw BadInput(source + ": " + b.pointer + "/key: " + b.key + " is " + fields[overlap->second].pointer + " of " +
                     overlap->plant + ", as " + a.key + " (" + a.pointer + ") is: given twice");
    }
  }

  // A plant that draws is one tree of many: its figures are the mean over
  // several seeds unless the description names its own. One that draws
  // nothing grows the same on every seed, and one run says it all.
  if (s.description.seeds.empty() && draws) {
    for (int seed = 1; seed <= kDefaultSeedCount; ++seed) s.description.seeds.push_back(std::to_string(seed));
    s.seedsByDefault = true;
  }

  try {
    s.observations = loadObservations(description.observations);
  } catch (const ObservationError& e) {
    throw BadInput(e.what());
  }
  s.steps = description.steps > 0 ? description.steps : s.observations.lastAge();
  for (const Observation& o : s.observations.rows) {
    const std::string where = s.observations.source + ":" + std::to_string(o.line) + ":";
    bool known = false;
    for (const PlantDescription& plant : s.plants) known = known || plant.name == o.plant;
    if (!known) throw BadInput(where + "1: no plant named \"" + o.plant + "\" in the fit");
    if (o.age > s.steps) {
      throw BadInput(where + "2: age " + std::to_string(o.age) + " is past the fit's " + std::to_string(s.steps) +
                     " steps");
    }
  }
  // Each figure's spread: the standard deviation of its observations, else
  // their mean, else 1, so that figures of different units weigh alike.
  for (std::size_t v = 0; v < kVariableCount; ++v) {
    double sum = 0, sumSquares = 0;
    long n = 0;
    for (const Observation& o : s.observations.rows) {
      if (static_cast<std::size_t>(o.variable) != v) continue;
      sum += o.value;
      sumSquares += o.value * o.value;
      ++n;
    }
    const double mean = n ? sum / static_cast<double>(n) : 0.0;
    const double variance = n ? std::max(0.0, sumSquares / static_cast<double>(n) - mean * mean) : 0.0;
    s.spread[v] = variance > 1e-12 * mean * mean ? std::sqrt(variance) : (std::fabs(mean) > 0 ? std::fabs(mean) : 1.0);
  }
  return s;
}

std::string describePoint(const FitSetup& setup, const FitPoint& point) {
  std::string out;
  for (std::size_t k = 0; k < point.texts.size(); ++k) {
    out += (out.empty() ? "" : ", ") + setup.description.fit[k].key + " = " + point.texts[k];
  }
  return out;
}

double unitOf(const FitSetup& setup, std::size_t k, double value) {
  const FitParameter& p = setup.description.fit[k];
  const double u = p.logarithmic ? std::log(value / p.min) / std::log(p.max / p.min) : (value - p.min) / (p.max - p.min);
  return std::min(1.0, std::max(0.0, u));
}

FitPoint pointAt(const FitSetup& setup, const std::vector<double>& unit) {
  FitPoint point;
  for (std::size_t k = 0; k < unit.size(); ++k) {
    const FitParameter& p = setup.description.fit[k];
    const double u = std::min(1.0, std::max(0.0, unit[k]));
    double v = p.logarithmic ? p.min * std::exp(u * std::log(p.max / p.min)) : p.min + u * (p.max - p.min);
    // The ends exactly as written.
    if (u == 0.0) v = p.min;
    if (u == 1.0) v = p.max;
    v = std::min(p.max, std::max(p.min, v));
    double used = v;
    point.texts.push_back(valueText(setup, k, v, &used));
    point.values.push_back(used);
  }
  return point;
}

Options runOptions(const FitSetup& setup, const FitPoint& point, std::size_t seedIndex) {
  Options o;
  o.plants = setup.description.plants;
  if (!setup.description.params.empty()) o.params = {setup.description.params};
  o.steps = std::to_string(setup.steps);
  o.plugin = setup.pluginPath;
  if (!setup.description.seeds.empty()) o.seed = setup.description.seeds[seedIndex];
  o.quiet = true;
  for (std::size_t k = 0; k < point.texts.size(); ++k) {
    const FitParameter& p = setup.description.fit[k];
    (p.isPlantField() ? o.plantSets : o.sets).push_back(p.key + "=" + point.texts[k]);
  }
  return o;
}

namespace {

// Adds a table's figures into `sum` and `count` by plant (plant_index) and
// the step in `ageColumn`, the variables in `figures` from their columns.
// Rows of `filterColumn` other than `filterValue` are left out (cores at
// other heights).
void accumulate(const std::string& text, const FitSetup& setup, const char* ageColumn,
                const std::vector<Variable>& figures, ModelCurves& sum,
                std::vector<std::vector<std::array<int, kVariableCount>>>& count, const char* filterColumn = nullptr,
                const char* filterValue = nullptr) {
  const std::vector<CsvRow> rows = readCsv(text, "a run's table");
  if (rows.empty()) throw std::runtime_error("a run gave an empty table");
  auto find = [&](const std::string& name) {
    for (std::size_t c = 0; c < rows[0].size(); ++c) {
      if (rows[0][c].text.value_or("") == name) return c;
    }
    throw std::runtime_error("a run's table lacks the column " + name);
  };
  const std::size_t plantColumn = find("plant_index"), age = find(ageColumn);
  const std::size_t filter = filterColumn ? find(filterColumn) : 0;
  std::vector<std::size_t> columns;
  for (Variable v : figures) columns.push_back(find(seriesColumn(v)));
  for (std::size_t r = 1; r < rows.size(); ++r) {
    auto cell = [&](std::size_t c) { return rows[r].at(c).text.value_or(""); };
    if (filterColumn && cell(filter) != filterValue) continue;
    const long plant = std::stol(cell(plantColumn)) - 1;
    const long step = std::lround(std::stod(cell(age)));
    if (plant < 0 || static_cast<std::size_t>(plant) >= sum.size() || step < 1 || step > setup.steps) continue;
    for (std::size_t k = 0; k < figures.size(); ++k) {
      const std::string t = cell(columns[k]);
      if (t.empty()) continue;
      const std::size_t v = static_cast<std::size_t>(figures[k]);
      sum[static_cast<std::size_t>(plant)][static_cast<std::size_t>(step - 1)][v] += std::stod(t);
      ++count[static_cast<std::size_t>(plant)][static_cast<std::size_t>(step - 1)][v];
    }
  }
}

}  // namespace

bool observesRings(const FitSetup& setup) {
  for (const Observation& o : setup.observations.rows) {
    if (o.variable == Variable::ringWidth) return true;
  }
  return false;
}

ModelCurves curvesFromSeries(const FitSetup& setup, const std::vector<std::string>& seriesTexts,
                             const std::vector<std::string>& ringTexts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ModelCurves sum(setup.plants.size(),
                  std::vector<std::array<double, kVariableCount>>(static_cast<std::size_t>(setup.steps)));
  std::vector<std::vector<std::array<int, kVariableCount>>> count(
      setup.plants.size(), std::vector<std::array<int, kVariableCount>>(static_cast<std::size_t>(setup.steps)));
  for (const std::string& text : seriesTexts) {
    accumulate(text, setup, "age", {Variable::height, Variable::dbh, Variable::woodVolume}, sum, count);
  }
  // The cores at breast height, the only ones a fit's runs take.
  for (const std::string& text : ringTexts) {
    accumulate(text, setup, "step", {Variable::ringWidth}, sum, count, "core_height_cm", "130");
  }
  for (std::size_t p = 0; p < sum.size(); ++p) {
    for (std::size_t a = 0; a < sum[p].size(); ++a) {
      for (std::size_t v = 0; v < kVariableCount; ++v) {
        const int n = count[p][a][v];
        sum[p][a][v] = n ? sum[p][a][v] / n : nan;
      }
    }
  }
  return sum;
}

namespace {

// Each observation with the model's figure beside it (0 where the model has
// none) and its residual over its sd, or over the figure's spread.
template <typename Each>
void forEachResidual(const FitSetup& setup, const ModelCurves& curves, Each each) {
  for (const Observation& o : setup.observations.rows) {
    std::size_t plant = 0;
    while (setup.plants[plant].name != o.plant) ++plant;
    const std::size_t v = static_cast<std::size_t>(o.variable);
    double model = curves[plant][static_cast<std::size_t>(o.age - 1)][v];
    if (std::isnan(model)) model = 0.0;
    const double scale = o.sd > 0 ? o.sd : setup.spread[v];
    each(o, v, model, (o.value - model) / scale);
  }
}

}  // namespace

std::array<ResidualSize, kVariableCount> residualSizes(const FitSetup& setup, const ModelCurves& curves) {
  std::array<ResidualSize, kVariableCount> out{};
  std::array<double, kVariableCount> squares{};
  forEachResidual(setup, curves, [&](const Observation& o, std::size_t v, double, double r) {
    squares[v] += r * r;
    ++out[v].observations;
    out[v].allWithSd = (out[v].observations == 1 || out[v].allWithSd) && o.sd > 0;
  });
  for (std::size_t v = 0; v < kVariableCount; ++v) {
    out[v].rms = out[v].observations ? std::sqrt(squares[v] / static_cast<double>(out[v].observations))
                                     : std::numeric_limits<double>::quiet_NaN();
  }
  return out;
}

double objectiveOf(const FitSetup& setup, const ModelCurves& curves) {
  constexpr double kLogTwoPi = 1.8378770664093453;
  double total = 0.0;
  // Gaussian errors without a given sd: per figure, the sum of squares,
  // whose most likely error is then sqrt(sum / n).
  std::array<double, kVariableCount> squares{};
  std::array<long, kVariableCount> unweighed{};
  forEachResidual(setup, curves, [&](const Observation& o, std::size_t v, double model, double r) {
    if (setup.description.objective == Objective::leastSquares) {
      total += r * r;
    } else if (o.sd > 0) {
      total += 0.5 * r * r + std::log(o.sd) + 0.5 * kLogTwoPi;
    } else {
      squares[v] += (o.value - model) * (o.value - model);
      ++unweighed[v];
    }
  });
  for (std::size_t v = 0; v < kVariableCount; ++v) {
    if (unweighed[v] == 0) continue;
    const double n = static_cast<double>(unweighed[v]);
    // A perfect match would be an infinitely likely error of zero: the
    // error is taken at least a millionth of the figure's spread.
    const double floor = 1e-12 * setup.spread[v] * setup.spread[v];
    total += 0.5 * n * (std::log(std::max(squares[v] / n, floor)) + 1.0 + kLogTwoPi);
  }
  return total;
}
