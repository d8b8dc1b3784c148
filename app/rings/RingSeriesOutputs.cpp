// The ring-series outputs: the decadal ring-width file, the same series as a
// long CSV, and their statistics as a CSV.

#include "app/rings/RingSeriesOutputs.h"

#include "app/outputs/OutputText.h"
#include "app/rings/CoreStatistics.h"
#include "app/rings/TucsonRwl.h"

using namespace outtext;

void writeRwlFile(std::ostream& out, const std::vector<PlantRun>& runs) {
  const long firstYear = coreSettingsOf(runs).firstYear;
  std::vector<RwlSeries> series;
  for (const Core& c : runCores(runs)) {
    // A stem that does not reach the height gives a core without rings, and so no series.
    if (c.widthsCm.empty()) continue;
    // Step 1 grows in firstYear, so a core starting at step 3 is dated two years later.
    RwlSeries s{c.seriesId, firstYear + c.firstStep - 1, {}};
    for (double cm : c.widthsCm) s.widthsMm.push_back(cm * 10.0);
    series.push_back(std::move(s));
  }
  writeRwl(out, series);
}

void writeCoresCsv(std::ostream& out, const std::vector<PlantRun>& runs) {
  const long firstYear = coreSettingsOf(runs).firstYear;
  out << "plant,plant_index,core_height_cm,series_id,element_id,internode_index,ring,step,year,width_mm\n";
  for (const Core& c : runCores(runs)) {
    // The fields shared by all rings of a core are built once. An absent element id leaves its
    // field empty but keeps the comma, so the columns stay aligned.
    const std::string head = csvField(c.plant) + ',' + std::to_string(c.plantIndex) + ',' + std::to_string(c.heightCm) +
                             ',' + c.seriesId + ',' + (c.elementId ? std::to_string(*c.elementId) : "") + ',' +
                             std::to_string(c.internodeIndex) + ',';
    // A core without rings writes no row here, unlike in the statistics, where it keeps one.
    for (std::size_t k = 0; k < c.widthsCm.size(); ++k) {
      const long step = c.firstStep + static_cast<long>(k);
      out << head << k + 1 << ',' << step << ',' << firstYear + step - 1 << ',' << num(c.widthsCm[k] * 10.0) << '\n';
    }
  }
}

void writeCoreStatisticsCsv(std::ostream& out, const std::vector<PlantRun>& runs) {
  const long firstYear = coreSettingsOf(runs).firstYear;
  const std::vector<Core> cores = runCores(runs);
  // Worked out once over all cores, as the stand figures need every plant at a height; each row
  // then looks up its own.
  const std::vector<StandStatistics> stands = standStatistics(cores, firstYear);
  // A figure that could not be formed becomes an empty field, not a zero that would read as a
  // measurement.
  auto value = [](const std::optional<double>& v) { return v ? num(*v) : std::string(); };
  out << "plant,plant_index,core_height_cm,series_id,rings,first_year,last_year,mean_width_mm,mean_sensitivity,"
         "autocorrelation_1,stand_series,stand_mean_correlation,stand_pairs,chronology_mean_sensitivity,"
         "chronology_autocorrelation_1\n";
  for (const Core& c : cores) {
    const SeriesStatistics s = seriesStatistics(c);
    const StandStatistics* stand = nullptr;
    // The row below reads the stand without a test, so standStatistics has to return an entry for
    // each height that occurs among the cores.
    for (const StandStatistics& st : stands) {
      if (st.heightCm == c.heightCm) stand = &st;
    }
    out << csvField(c.plant) << ',' << c.plantIndex << ',' << c.heightCm << ',' << c.seriesId << ','
        << c.widthsCm.size() << ',';
    if (c.widthsCm.empty()) {
      // Two empty fields stand for the first and last year, keeping the later columns in place.
      out << ",,";
    } else {
      out << firstYear + c.firstStep - 1 << ',' << firstYear + c.firstStep - 1 + static_cast<long>(c.widthsCm.size()) - 1
          << ',';
    }
    out << value(s.meanWidthMm) << ',' << value(s.meanSensitivity) << ',' << value(s.autocorrelation) << ','
        << stand->series << ',' << value(stand->correlation.mean) << ',' << stand->correlation.pairs << ','
        << value(stand->chronologySensitivity) << ',' << value(stand->chronologyAutocorrelation) << '\n';
  }
}
