/*
 * Carries a fit from its description to its results: it claims the output folder, sets up and
 * searches, then profiles the best point and writes the fitted inputs with a record of the fit.
 * The best row of the search's trace feeds all later steps, and its texts, not its rounded
 * numbers, go into the written files. The profile's evaluations also supply the curves for the
 * residuals, the warnings and the chart. When a stop signal ends the search or the profile, those
 * parts are left out and the rest is still reported. Files are committed only after all of them
 * have been finished.
 */
#include "app/fit/FitRun.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/run/OutputFile.h"
#include "app/run/OutputFolder.h"
#include "app/outputs/OutputText.h"
#include "app/run/ParameterOverrides.h"
#include "app/run/PipesimRun.h"
#include "app/run/Provenance.h"
#include "app/sweep/SweepDescription.h"
#include "app/fit/ChildProcesses.h"
#include "app/fit/FitChart.h"
#include "app/fit/FitEvaluation.h"
#include "app/fit/FitSearch.h"
#include "app/fit/FitSetup.h"
#include "app/run/PlantOverrides.h"
#include "hostsim/core/InputFile.h"

using nlohmann::ordered_json;

namespace {

// A step of a twentieth of each key's range, on its scale, either side of
// the best point.
constexpr double kProfileStep = 0.05;

// JSON has no infinity or NaN, so such a figure is written as null.
ordered_json number(double v) { return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr); }

// The hash is taken when the record is built, after the search, so it describes the file as it
// stands at that moment.
ordered_json fileRecord(const std::string& path) { return {{"path", path}, {"sha256", sha256OfFile(path)}}; }

// A plant's name as a file name, one name to one file: letters, digits,
// '-' and '_' as they are, '.' too but not first, every other byte as %XX
// ("a,b" is a%2Cb, "a;b" a%3Bb).
std::string fileNameOf(const std::string& name) {
  // '%' is itself escaped, as %25, so a name that already contains "%2C" cannot meet the escaped
  // form of another. "../x" becomes "%2E.%2Fx", which neither starts with a dot nor leaves the
  // folder.
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // A byte above 127 may be negative as a plain char, and hex[c >> 4] would then read before the
    // table.
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || (c == '.' && i > 0);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Within this fraction of its scaled range from a bound, a best value may
// only be the nearest the range lets it come to a better one outside.
constexpr double kBoundFraction = 0.01;
// A figure is out of the model's reach when its residuals' root mean
// square is above 2 sd, or, with no sd given, above the spread of its
// observations: a flat line at their mean would miss them by that much.
constexpr double kFarOffSd = 2.0;
// Used in place of kFarOffSd as soon as the figure's observations do not all have an sd.
constexpr double kFarOffSpread = 1.0;

// The findings are kept twice, as bare names or lines for the JSON lists and as full sentences in
// `messages`.
struct FitWarnings {
  std::vector<std::string> atBound;  // keys
  std::vector<std::string> farOff;   // observation columns
  std::vector<std::string> implausible;  // the best point's runs' plausibility warnings
  std::array<ResidualSize, kVariableCount> residuals{};
  // False when the best point was not run again; the zeros in `residuals` then mean nothing and
  // are not reported.
  bool residualsKnown = false;
  std::vector<std::string> messages;
};

// Judges the best point in three ways: by its keys' closeness to their bounds, by its residuals
// and by its runs' own warnings. The first needs only the trace row, so it works for an
// interrupted fit too. The other two read the first evaluation, which has to be that of the best
// point.
FitWarnings warningsOf(const FitSetup& setup, const TraceRow& best, const std::vector<Evaluation>& evaluations) {
  FitWarnings w;
  const std::vector<FitParameter>& keys = setup.description.fit;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const double u = best.unit[k];
    // The test is on the scaled value from 0 to 1, so it also suits keys searched on a logarithm.
    // 0.004 counts as at the lower bound, 0.995 as at the upper, and 0.02 passes.
    if (u > kBoundFraction && u < 1.0 - kBoundFraction) continue;
    const bool low = u <= kBoundFraction;
    w.atBound.push_back(keys[k].key);
    const std::string bound = shortestDecimalOfDouble(low ? keys[k].min : keys[k].max);
    w.messages.push_back(keys[k].key + " = " + best.point.texts[k] + " is at its " + (low ? "lower" : "upper") +
                         " bound " + bound + " (within 1 % of its range): the best value may lie " +
                         (low ? "below" : "above") + " it; widen the range if a value there is credible");
  }
  if (evaluations.empty()) return w;
  w.residuals = residualSizes(setup, evaluations.front().curves);
  w.residualsKnown = true;
  for (std::size_t v = 0; v < kVariableCount; ++v) {
    const ResidualSize& r = w.residuals[v];
    // Written as a negated "greater than" so that a NaN residual is skipped as well. An rms of 1.5
    // is passed over when measured in sd, but warned of when measured in spreads.
    if (r.observations == 0 || !(r.rms > (r.allWithSd ? kFarOffSd : kFarOffSpread))) continue;
    const std::string column = observationColumn(static_cast<Variable>(v));
    w.farOff.push_back(column);
    char rms[32];
    std::snprintf(rms, sizeof rms, "%.3g", r.rms);
    w.messages.push_back(column + ": the fitted model misses the observations by " + rms +
                         (r.allWithSd ? " sd" : " times their spread") + " (root mean square over " +
                         std::to_string(r.observations) + (r.observations == 1 ? " observation" : " observations") +
                         (r.allWithSd ? "; above 2 is far outside them" : "; above 1 is worse than their mean") +
                         "): no value within the ranges reaches them");
  }
  // The fitted tree as a plain run of it would be warned of.
  for (const std::string& line : evaluations.front().implausible) {
    w.implausible.push_back(line);
    w.messages.push_back("the fitted tree, " + line);
  }
  return w;
}

// One row per evaluation in the order of the trace, with the values as the texts the point holds.
// Keys are quoted as CSV fields where needed; the columns follow the order of the description's
// keys.
std::string traceText(const FitSetup& setup, const SearchResult& result) {
  std::string out = "start,evaluation";
  for (const FitParameter& p : setup.description.fit) out += "," + outtext::csvField(p.key);
  out += ",objective\n";
  for (const TraceRow& r : result.trace) {
    out += std::to_string(r.start) + "," + std::to_string(r.evaluation);
    for (const std::string& t : r.point.texts) out += "," + t;
    out += "," + shortestDecimalOfDouble(r.objective) + "\n";
  }
  return out;
}

// What the two steps of one key gave. Values are on the key's own scale, while the curvature
// refers to the scaled range from 0 to 1.
struct Profile {
  double lowValue, lowObjective, highValue, highObjective, curvature;
};

// One key at a time a step either way from the best point, the others
// held: the objective's rise and its curvature per squared range (on the
// key's scale). A key the data pin down curves steeply; a flat one is free.
std::vector<Profile> profiles(const FitSetup& setup, const TraceRow& best, double bestObjective, unsigned cores,
                              std::vector<FitPoint>& points, std::vector<Evaluation>& evaluations) {
  // `points` must come in holding just the best point. The pairs are added behind it, so key k has
  // its low step at index 1 + 2k and its high step at 2 + 2k: key 1 uses 3 and 4.
  const std::size_t n = best.unit.size();
  std::vector<double> lows(n), highs(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Steps are cut off at the range's ends, so they may be uneven or zero. From 0.98 the high
    // step goes to 1.0, only 0.02 away, and the low one to 0.93.
    lows[k] = std::max(0.0, best.unit[k] - kProfileStep);
    highs[k] = std::min(1.0, best.unit[k] + kProfileStep);
    std::vector<double> u = best.unit;
    u[k] = lows[k];
    points.push_back(pointAt(setup, u));
    u[k] = highs[k];
    points.push_back(pointAt(setup, u));
  }
  // All points go in one call so that their runs share the cores. The best point is run again
  // because the trace has its objective but not its curves.
  evaluations = evaluateAll(setup, points, cores);
  std::vector<Profile> out;
  for (std::size_t k = 0; k < n; ++k) {
    const double fl = evaluations[1 + 2 * k].objective, fh = evaluations[2 + 2 * k].objective;
    const double hl = best.unit[k] - lows[k], hh = highs[k] - best.unit[k];
    // The second difference on uneven steps; at a bound, one side only
    // gives no curvature.
    const double curvature = hl > 0 && hh > 0
                                 ? 2.0 * ((fh - bestObjective) / hh + (fl - bestObjective) / hl) / (hl + hh)
                                 : std::nan("");
    out.push_back({points[1 + 2 * k].values[k], fl, points[2 + 2 * k].values[k], fh, curvature});
  }
  return out;
}

// An unknown curvature leaves its field empty, so each row still has seven columns.
std::string sensitivityText(const FitSetup& setup, const TraceRow& best, const std::vector<Profile>& p) {
  std::string out = "key,value,low_value,objective_at_low,high_value,objective_at_high,curvature\n";
  for (std::size_t k = 0; k < p.size(); ++k) {
    out += outtext::csvField(setup.description.fit[k].key) + "," + best.point.texts[k] + "," +
           shortestDecimalOfDouble(p[k].lowValue) + "," + shortestDecimalOfDouble(p[k].lowObjective) + "," + shortestDecimalOfDouble(p[k].highValue) + "," +
           shortestDecimalOfDouble(p[k].highObjective) + "," + (std::isfinite(p[k].curvature) ? shortestDecimalOfDouble(p[k].curvature) : "") +
           "\n";
  }
  return out;
}

}  // namespace

// Returns the summary and, when an output folder is given, fills it. Bad input, failed or lost
// runs and output errors leave as exceptions. An interruption does so only when no point was
// evaluated; otherwise the best point so far is returned and marked as interrupted.
FitSummary runFit(const FitDescription& description, const FitOptions& options) {
  const std::string started = utcNow();
  // Claimed first: a second fit or run into it is refused before any work,
  // and a folder that cannot be written fails at once.
  OutputFolder folder(options.outDir);
  const std::string pluginPath = options.plugin.empty() ? defaultPluginPath() : options.plugin;
  // The setup comes before the search so that a description that does not fit its plants fails
  // before the search spends any time.
  const FitSetup setup = setUpFit(description, pluginPath);
  // One path serves both the merged parameters and the recorded hash, so the record names the very
  // file the fitted parameters were built on.
  const std::string baseParams = description.params.empty() ? shippedParameterFile() : description.params;

  const unsigned cores = options.jobs ? options.jobs : availableCores();
  if (options.onlyStart > description.starts) {
    throw BadInput("--start " + std::to_string(options.onlyStart) + ": the description has " +
                   std::to_string(description.starts) + (description.starts == 1 ? " start" : " starts"));
  }
  const SearchResult result = search(setup, cores, options.progress && !options.quiet, options.onlyStart);
  // An empty trace has no best point and not even a first one to name in a message, so this test
  // must stay ahead of the next.
  if (result.trace.empty()) throw Interrupted{stopRequested(), 0};
  // A negative index means that no point gave a usable objective. It must be ruled out before the
  // index is converted to an unsigned one below.
  if (result.best < 0) {
    const TraceRow& first = result.trace.front();
    const std::string at = describePoint(setup, first.point);
    throw EvaluationFailed("the objective is infinite or NaN at every point tried (" +
                           std::to_string(result.trace.size()) + " evaluations; the first, at " + at + ", gave " +
                           shortestDecimalOfDouble(first.objective) +
                           "): an observation's sd too small or a figure too large for a double");
  }
  const TraceRow& best = result.trace[static_cast<std::size_t>(result.best)];

  FitSummary summary;
  summary.objective = best.objective;
  summary.evaluations = static_cast<long>(result.trace.size());
  summary.interrupted = result.interrupted;
  // Why the fit ended: interrupted, or why the start that found the best did.
  summary.stopped = "interrupted";
  for (const StartOutcome& s : result.starts) {
    // Several starts may have ended for different reasons; the one reported belongs to the start
    // that produced the best row.
    if (!result.interrupted && s.start == best.start) summary.stopped = s.stopped;
  }
  // Relies on the point's values standing in the same order as the description's keys, as do the
  // loops over `k` further down.
  for (std::size_t k = 0; k < best.point.values.size(); ++k) {
    summary.best.emplace_back(description.fit[k].key, best.point.values[k]);
  }
  summary.traceCsv = traceText(setup, result);

  // The best point's curves and its profile need runs, which a stop signal
  // has ended: they are left out of an interrupted fit.
  std::vector<FitPoint> points{best.point};
  std::vector<Evaluation> evaluations;
  std::vector<Profile> profile;
  if (!result.interrupted) {
    try {
      // Fills `evaluations` as well as the profile. Only an interruption is caught here; a failed
      // or lost run ends the whole fit.
      profile = profiles(setup, best, best.objective, cores, points, evaluations);
      summary.sensitivityCsv = sensitivityText(setup, best, profile);
    } catch (const Interrupted&) {
      summary.interrupted = true;
      summary.stopped = "interrupted";
      // An empty list is the sign, for everything below, that there are no curves, residuals, seed
      // figures or chart.
      evaluations.clear();
    }
  }

  // The fitted inputs, ready to run.
  std::vector<ParameterOverride> parameters;
  std::vector<PlantOverride> fields;
  for (std::size_t k = 0; k < best.point.texts.size(); ++k) {
    const FitParameter& p = description.fit[k];
    if (p.isPlantField()) {
      // The key is cut at its first slash, which stays with the pointer.
      // "oak/classes/0/length/final" gives plant "oak" and "/classes/0/length/final"; a key that
      // starts with a slash gives an empty plant name, which stands for every plant.
      const std::size_t slash = p.key.find('/');
      fields.push_back({p.key.substr(0, slash), p.key.substr(slash), best.point.texts[k]});
    } else {
      parameters.push_back({p.key, best.point.texts[k]});
    }
  }
  std::string baseText;
  try {
    baseText = Orvex::readInputFile(baseParams);
  } catch (const Orvex::InputFileError& e) {
    throw BadInput(e.what());
  }
  // Merged before any output file is opened, so an override that cannot be applied leaves no
  // result files.
  const std::string fittedParams = mergedParameterText(baseText, baseParams, parameters);

  ordered_json j;
  ordered_json bestJson = ordered_json::object();
  for (const auto& [key, value] : summary.best) bestJson[key] = value;
  j["best"] = bestJson;
  j["objective"] = summary.objective;
  j["evaluations"] = summary.evaluations;
  j["stopped"] = summary.stopped;
  j["interrupted"] = summary.interrupted;
  ordered_json starts = ordered_json::array();
  for (const StartOutcome& s : result.starts) {
    starts.push_back({{"start", s.start}, {"evaluations", s.evaluations}, {"stopped", s.stopped}});
  }
  j["starts"] = starts;
  j["objectiveKind"] = objectiveName(description.objective);
  j["optimizer"] = {{"method", methodName(description.method)},
                    {"starts", description.starts},
                    {"maxEvaluations", description.maxEvaluations},
                    {"tolerance", description.tolerance},
                    {"seed", description.seed}};
  j["steps"] = setup.steps;
  ordered_json seeds = ordered_json::array();
  // Seeds are held as text and written as JSON numbers. They come from the setup's copy of the
  // description, the one the runs were made with.
  for (const std::string& s : setup.description.seeds) seeds.push_back(std::stoull(s));
  j["seeds"] = seeds;
  j["seedsByDefault"] = setup.seedsByDefault;
  // bySeed is filled only when there are several seeds, so the division by size - 1 below is by at
  // least one.
  if (!evaluations.empty() && !evaluations.front().bySeed.empty()) {
    // The best point's objective for each seed's tree alone: how much the
    // draws of one tree move it.
    const std::vector<double>& bySeed = evaluations.front().bySeed;
    // The sd is that of a sample: objectives of 4, 6 and 8 have mean 6 and squares summing to 8,
    // and the square root of 8 / 2 is 2.
    double sum = 0, squares = 0;
    for (double v : bySeed) sum += v;
    const double mean = sum / static_cast<double>(bySeed.size());
    for (double v : bySeed) squares += (v - mean) * (v - mean);
    ordered_json each = ordered_json::array();
    for (double v : bySeed) each.push_back(number(v));
    j["objectiveBySeed"] = {{"objectives", each},
                            {"min", number(*std::min_element(bySeed.begin(), bySeed.end()))},
                            {"max", number(*std::max_element(bySeed.begin(), bySeed.end()))},
                            {"sd", number(std::sqrt(squares / static_cast<double>(bySeed.size() - 1)))}};
  }
  ordered_json sensitivity = ordered_json::array();
  // `profile` is empty after an interruption, which leaves an empty list in the JSON rather than a
  // missing field.
  for (std::size_t k = 0; k < profile.size(); ++k) {
    sensitivity.push_back({{"key", description.fit[k].key},
                           {"low", number(profile[k].lowValue)},
                           {"objectiveAtLow", number(profile[k].lowObjective)},
                           {"high", number(profile[k].highValue)},
                           {"objectiveAtHigh", number(profile[k].highObjective)},
                           {"curvature", number(profile[k].curvature)}});
  }
  j["sensitivity"] = sensitivity;
  // Built after the profile because it reads the best point's evaluation. Without one it still
  // reports the keys at their bounds.
  const FitWarnings warnings = warningsOf(setup, best, evaluations);
  j["atBound"] = warnings.atBound;
  if (warnings.residualsKnown) {
    ordered_json residuals = ordered_json::object();
    for (std::size_t v = 0; v < kVariableCount; ++v) {
      // A figure without observations has no residual to report and gets no entry.
      if (warnings.residuals[v].observations == 0) continue;
      residuals[observationColumn(static_cast<Variable>(v))] = {
          {"rms", number(warnings.residuals[v].rms)},
          {"over", warnings.residuals[v].allWithSd ? "sd" : "spread"},
          {"observations", warnings.residuals[v].observations}};
    }
    j["residuals"] = residuals;
  }
  j["farOff"] = warnings.farOff;
  j["implausible"] = warnings.implausible;
  j["warnings"] = warnings.messages;
  summary.warnings = warnings.messages;
  j["program"] = {{"name", "pipesim"}, {"version", PIPEMODEL_VERSION}, {"revision", PIPEMODEL_SOURCE_REVISION}};
  j["plugin"] = fileRecord(pluginPath);
  j["commandLine"] = options.commandLine;
  ordered_json inputs;
  inputs["description"] = description.source.empty() ? ordered_json(nullptr) : ordered_json(description.source);
  ordered_json plants = ordered_json::array();
  for (std::size_t i = 0; i < description.plants.size(); ++i) {
    ordered_json plant = fileRecord(description.plants[i]);
    // Files and names are paired by position, so the setup's plants have to be in the order of the
    // description's files.
    plant["name"] = setup.plants[i].name;
    plants.push_back(plant);
  }
  inputs["plants"] = plants;
  inputs["params"] = fileRecord(baseParams);
  inputs["observations"] = fileRecord(description.observations);
  j["inputs"] = inputs;
  j["started"] = started;
  // Taken before the files are written, since this time is part of the text of one of them.
  j["ended"] = utcNow();
  // Paths, plant names and the command line may hold bytes that are not UTF-8. The `replace`
  // handler puts a substitute character for them, where the default would throw and lose the
  // finished fit.
  summary.fitJson = j.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";

  // Without a folder the caller gets the whole result in the summary, and nothing is written.
  if (options.outDir.empty()) return summary;
  const std::string dir = options.outDir;
  // plants/ goes again when the fit fails: nothing of ours stays behind.
  struct PlantsFolder {
    std::string path;
    bool made = false;
    bool kept = false;
    ~PlantsFolder() {
      std::error_code ignored;
      // Removes the folder only if this fit made it and it is empty. `files` is declared later and
      // so destroyed earlier, which means the output files are closed before the folder is looked
      // at.
      if (made && !kept && std::filesystem::is_empty(path, ignored)) std::filesystem::remove(path, ignored);
    }
  } plantsFolder{dir + "/plants"};
  std::error_code madeError;
  // create_directory returns false without an error when the folder is already there, and the
  // destructor then leaves it alone.
  plantsFolder.made = std::filesystem::create_directory(plantsFolder.path, madeError);
  if (madeError) throw OutputFailed{plantsFolder.path + ": cannot make the folder: " + madeError.message()};
  std::vector<std::unique_ptr<OutputFile>> files;
  // Opens a file and hands it its text, but does not commit it. The object stays in `files` until
  // the two passes at the end, or is dropped there if something throws first.
  auto write = [&](const std::string& name, const std::string& text) {
    try {
      files.push_back(std::make_unique<OutputFile>(dir + "/" + name));
    } catch (const std::runtime_error& e) {
      throw OutputFailed{e.what()};
    }
    files.back()->stream() << text;
  };
  write("fit.json", summary.fitJson);
  write("trace.csv", summary.traceCsv);
  write("params.par", fittedParams);
  for (const PlantDescription& plant : setup.plants) {
    PlantDescription fitted;
    try {
      // Each plant is given the full list of overrides; the plant name in an override tells where
      // it belongs.
      fitted = withPlantOverrides(plant, fields);
    } catch (const PlantDescriptionError& e) {
      throw BadInput(e.what());
    }
    // Parsed again only to lay the text out with an indent of two; the ordered type keeps the
    // fields in their order.
    ordered_json text = ordered_json::parse(resolvedDescriptionJson(fitted));
    write("plants/" + fileNameOf(plant.name) + ".json", text.dump(2) + "\n");
  }
  if (!summary.sensitivityCsv.empty()) write("sensitivity.csv", summary.sensitivityCsv);
  // The first evaluation is the best point's, so the chart shows the fitted model and not one of
  // the profile's steps.
  if (!evaluations.empty()) {
    std::ostringstream chart;
    writeFitChart(chart, setup, evaluations.front().curves);
    write("fit.svg", chart.str());
  }
  // Finishing all files before the first commit means that an error in any finish() leaves none of
  // them committed.
  for (auto& f : files) {
    try {
      f->finish();
    } catch (const std::runtime_error& e) {
      throw OutputFailed{e.what()};
    }
  }
  for (auto& f : files) {
    try {
      f->commit();
    } catch (const std::runtime_error& e) {
      throw OutputFailed{e.what()};
    }
    // Said only once commit() has returned, and on the error stream, away from standard output.
    if (!options.quiet) std::cerr << "pipesim: wrote " << f->path() << '\n';
  }
  // Set last, so that an exception at any step before this still lets both folder guards clean up.
  plantsFolder.kept = true;
  folder.keep();
  return summary;
}
