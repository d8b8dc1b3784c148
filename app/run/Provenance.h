#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/run/ParameterOverrides.h"
#include "app/run/PlantOverrides.h"
#include "hostsim/sim/PlantDescription.h"
#include "hostsim/sim/growth/YearFactor.h"

// An input that a rerun read from its record: the record's path and the
// field (a JSON pointer) it holds the input in.
struct RecordField {
  std::string record;
  std::string pointer;
};

// What produced a run's outputs, so that the run can be traced and made
// again: the program and its build, the plug-in, the command, when, how far
// it got, and each plant's description as it was resolved and its
// parameter file, path, digest and content.
struct RunRecord {
  std::vector<std::string> commandLine;
  std::string started;  // UTC, ISO 8601
  std::string ended;
  long stepsDone = 0;
  std::uint64_t seed = 0;  // of the plants' random streams
  std::string pluginPath;
  struct Plant {
    std::string name;
    std::string source;  // the description's file; empty for the built-in plant
    const PlantDescription* description = nullptr;
    std::string parameterFile;
    std::string baseParameterFile;  // with overrides: the file parameterFile merges them into
  };
  std::vector<Plant> plants;
  std::vector<ParameterOverride> overrides;  // --set, in order
  std::vector<PlantOverride> plantOverrides;  // --set-plant, in order
  // A rerun's inputs by the temporary file that held them: the record names
  // the field of the record each came from instead.
  std::map<std::string, RecordField> fromRecord;
  // Years that differ: from a file, or drawn; each plant's factor by step.
  struct Years {
    std::string file;
    std::optional<RandomYears> random;
    std::optional<long> firstYear;
    std::vector<double> stand;  // drawn: the stand-wide series
    std::vector<std::vector<double>> byPlant;
    bool given() const { return !file.empty() || random.has_value(); }
  };
  Years years;
  // What shapes the outputs but not the growth, when given: the cores'
  // heights, the calendar year of step 1, the drawing's colouring, the 3D
  // scene's steps between recorded steps and the places a stand file gave
  // (by plant; none where it gave none).
  struct OutputSettings {
    std::vector<long> coreHeightsCm;
    std::optional<long> firstYear;
    std::string colour;
    bool standColumns = false;
    std::string plot;  // as given to --plot
    std::optional<long> recordEvery;
    std::vector<std::optional<std::pair<double, double>>> stand;
  };
  OutputSettings outputSettings;
};

// The record as JSON. Throws std::runtime_error naming a file it cannot read.
void writeRunRecord(std::ostream& out, const RunRecord& record);

// A plant's description with every default filled in, as JSON text in the
// schema of the plant files: read again, it makes the same plant.
std::string resolvedDescriptionJson(const PlantDescription& description);

// The SHA-256 of a file's bytes, in lower-case hex; throws std::runtime_error.
std::string sha256OfFile(const std::string& path);
std::string sha256Of(const std::string& bytes);

// The current time, UTC, as 2026-12-21T04:05:06Z.
std::string utcNow();
