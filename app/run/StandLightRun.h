#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/outputs/Outputs.h"
#include "hostsim/sim/light/StandLight.h"

// The light model's part of a run: the periodic plot the command line asks
// for, and the stand's light over the plants as they will stand.

// `--plot WIDTH,DEPTH` in cm, both > 0 and at most 1e6; empty: none.
// Throws BadInput.
StandPlot parsePlot(const std::string& text);

// In a plot every plant must stand inside it, 0 <= x < WIDTH and
// 0 <= y < DEPTH: throws BadInput naming the first that does not.
void checkInsidePlot(const std::vector<PlantDescription>& plants, const std::vector<StandPosition>& given,
                     const StandPlot& plot);

// The light model of the runs, each plant where the outputs will place it:
// at its given place, else in a plot at its cell of the plot's grid, else
// alone in the open. The runs' geometries must be kept after every step.
std::unique_ptr<StandLight> standLightFor(const std::vector<PlantRun>& runs, const std::vector<StandPosition>& given,
                                          const StandPlot& plot);
