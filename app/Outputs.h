#pragma once

#include <fstream>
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

// An output file written under a temporary name beside its final one and
// renamed into place by commit(); until then, and when the run fails, the
// final name is left untouched and the temporary one removed.
class OutputFile {
 public:
  // Throws std::runtime_error naming the path when it cannot be created.
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() { return out_; }
  const std::string& path() const { return path_; }
  // Flushes and closes the temporary file; throws std::runtime_error when
  // any write failed. Every output is finished before any is committed, so
  // a failure leaves no partial set behind.
  void finish();
  // Renames the finished file into place; throws std::runtime_error.
  void commit();

 private:
  std::string path_;
  std::string temporary_;
  std::ofstream out_;
  bool committed_ = false;
};
