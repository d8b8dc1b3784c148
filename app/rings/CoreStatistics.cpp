/*
 * Turns the cores of a run into tree-ring figures and prints them. runCores takes the cores and
 * names them; seriesStatistics then works on one core's raw widths, while standStatistics detrends
 * the cores of a height and averages them into a chronology. A figure that cannot be computed
 * travels as an empty optional and is printed as a dash.
 */
#include "app/rings/CoreStatistics.h"

#include <cstdio>
#include <string>

namespace {

std::vector<double> inMm(const Core& core) {
  std::vector<double> mm;
  for (double cm : core.widthsCm) mm.push_back(cm * 10.0);
  return mm;
}

// The chronology's indices that have a value, in order.
std::vector<double> present(const DatedSeries& s) {
  // Years without a value are closed up, so the values on either side of a gap become neighbours
  // in the statistics that follow.
  std::vector<double> out;
  for (const auto& v : s.values) {
    if (v) out.push_back(*v);
  }
  return out;
}

std::string fixed(const std::optional<double>& v, int digits) {
  if (!v) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, *v);
  return text;
}

}  // namespace

// The first plant's settings stand for the whole run; the static defaults keep the returned
// reference valid when there are none.
const CoreSettings& coreSettingsOf(const std::vector<PlantRun>& runs) {
  static const CoreSettings defaults;
  return runs.empty() || !runs.front().cores ? defaults : *runs.front().cores;
}

std::vector<Core> runCores(const std::vector<PlantRun>& runs) {
  std::vector<Core> cores = takeCores(runs, coreSettingsOf(runs).heightsCm);
  // Done over all heights at once, since the ids have to be unique across the run and not just
  // within a height.
  assignSeriesIds(cores);
  return cores;
}

SeriesStatistics seriesStatistics(const Core& core) {
  const std::vector<double> w = inMm(core);
  return {meanWidth(w), meanSensitivity(w), firstOrderAutocorrelation(w)};
}

std::vector<StandStatistics> standStatistics(const std::vector<Core>& cores, long firstYear) {
  std::vector<StandStatistics> out;
  // Takes one run of consecutive equal heights per turn, so the cores have to come grouped by
  // height.
  for (std::size_t from = 0; from < cores.size();) {
    std::size_t to = from;
    std::vector<DatedSeries> indices;
    while (to < cores.size() && cores[to].heightCm == cores[from].heightCm) {
      const Core& c = cores[to++];
      // A core without rings is left out, but its height still gets an entry, with 0 series if
      // none has rings.
      if (c.widthsCm.empty()) continue;
      // Step 1 falls in firstYear itself: with firstYear 2000, a core starting at step 3 is dated
      // 2002.
      indices.push_back({firstYear + c.firstStep - 1, detrendedIndices(inMm(c))});
    }
    StandStatistics s;
    s.heightCm = cores[from].heightCm;
    s.series = indices.size();
    s.correlation = meanInterSeriesCorrelation(indices);
    const std::vector<double> chronologyValues = present(chronology(indices));
    s.chronologySensitivity = meanSensitivity(chronologyValues);
    s.chronologyAutocorrelation = firstOrderAutocorrelation(chronologyValues);
    out.push_back(s);
    from = to;
  }
  return out;
}

void printCoreStatistics(std::ostream& out, const std::vector<PlantRun>& runs) {
  const std::vector<Core> cores = runCores(runs);
  const long firstYear = coreSettingsOf(runs).firstYear;
  out << "pipesim: cores (widths in mm; the stand's series detrended by a cubic smoothing spline of 2/3 their length)\n";
  char line[256];
  std::snprintf(line, sizeof line, "pipesim: %-8s %7s %-20s %5s %9s %9s %9s %7s\n", "series", "height", "plant", "rings",
                "first", "mean_mm", "sens", "ar1");
  out << line;
  for (const Core& c : cores) {
    const SeriesStatistics s = seriesStatistics(c);
    const std::string first = c.widthsCm.empty() ? "-" : std::to_string(firstYear + c.firstStep - 1);
    // The field widths repeat those of the header line above; change both together to keep the
    // columns aligned.
    std::snprintf(line, sizeof line, "pipesim: %-8s %7ld %-20s %5zu %9s %9s %9s %7s\n", c.seriesId.c_str(), c.heightCm,
                  c.plant.substr(0, 20).c_str(), c.widthsCm.size(), first.c_str(), fixed(s.meanWidthMm, 3).c_str(),
                  fixed(s.meanSensitivity, 3).c_str(), fixed(s.autocorrelation, 3).c_str());
    out << line;
  }
  for (const StandStatistics& s : standStatistics(cores, firstYear)) {
    out << "pipesim: at " << s.heightCm << " cm, " << s.series << " series: mean inter-series correlation "
        << fixed(s.correlation.mean, 3) << " (" << s.correlation.pairs << " pairs); chronology mean sensitivity "
        << fixed(s.chronologySensitivity, 3) << ", first-order autocorrelation " << fixed(s.chronologyAutocorrelation, 3)
        << '\n';
  }
}
