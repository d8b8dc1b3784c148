#pragma once

#include <ostream>
#include <vector>

#include "app/outputs/Outputs.h"

// The ring-series outputs, each of the cores the run's CoreSettings ask for
// (app/rings/Cores.h). Throw std::runtime_error for what the format cannot
// hold.

// The decadal ring-width format, one series per plant and height whose
// stem reaches it.
void writeRwlFile(std::ostream& out, const std::vector<PlantRun>& runs);
// The same series, one row per ring.
void writeCoresCsv(std::ostream& out, const std::vector<PlantRun>& runs);
// One row per plant and height: the series' statistics and its stand's.
void writeCoreStatisticsCsv(std::ostream& out, const std::vector<PlantRun>& runs);
// One panel per core height, ring width against year, a line per plant.
void writeRingPlot(std::ostream& out, const std::vector<PlantRun>& runs);
