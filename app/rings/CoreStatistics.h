#pragma once

#include <optional>
#include <ostream>
#include <vector>

#include "app/outputs/Outputs.h"
#include "app/rings/Cores.h"
#include "app/rings/DendroStatistics.h"

// The run's cores with their series ids and calendar years: every writer of
// ring series starts from these. Throws std::runtime_error when the ids
// cannot be made unique.
std::vector<Core> runCores(const std::vector<PlantRun>& runs);
const CoreSettings& coreSettingsOf(const std::vector<PlantRun>& runs);

// The figures of one core's widths (mm).
struct SeriesStatistics {
  std::optional<double> meanWidthMm;
  std::optional<double> meanSensitivity;
  std::optional<double> autocorrelation;
};
SeriesStatistics seriesStatistics(const Core& core);

// The figures of the stand at one height: the mean correlation between the
// detrended series and the chronology's mean sensitivity and autocorrelation.
struct StandStatistics {
  long heightCm = 0;
  std::size_t series = 0;  // cores with rings there
  InterSeriesCorrelation correlation;
  std::optional<double> chronologySensitivity;
  std::optional<double> chronologyAutocorrelation;
};
// `cores` as runCores gives them; one entry per height, in their order.
std::vector<StandStatistics> standStatistics(const std::vector<Core>& cores, long firstYear);

// The table printed with --core: one line per series, one per stand.
void printCoreStatistics(std::ostream& out, const std::vector<PlantRun>& runs);
