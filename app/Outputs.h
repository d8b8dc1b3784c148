#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "hostsim/sim/GrowthSimulation.h"

// What a run leaves for the writers: each plant and its figures, step by step.
struct SeriesRow {
  double age = 0.0;
  StemFigures figures;
};

struct PlantRun {
  GrowthSimulation* simulation = nullptr;
  std::vector<SeriesRow> series;
};

// The plant's short name, as the report shows it: the part after the last '/'.
std::string shortName(const std::string& plantName);

// One row per internode at the end of the run.
void writeTable(std::ostream& out, const std::vector<PlantRun>& runs);
// One row per plant and step.
void writeSeries(std::ostream& out, const std::vector<PlantRun>& runs);
// Side view of every plant, internodes drawn with their answered length and
// diameter, leaves in green, with a scale bar.
void writeDrawing(std::ostream& out, const std::vector<PlantRun>& runs);
// Stem length and DBH against age.
void writeChart(std::ostream& out, const std::vector<PlantRun>& runs);
// One row per ring of every woody internode at the end, oldest first.
void writeRings(std::ostream& out, const std::vector<PlantRun>& runs);
// The stem's cross-section at breast height, ring by ring, for each plant.
void writeDisc(std::ostream& out, const std::vector<PlantRun>& runs);
