#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "app/outputs/Outputs.h"

// An output of a run: the option that names its file, its fixed file name
// in an output folder, what it holds, and how it is written. Adding a format
// is one file with its writer and one line in outputFormats().
struct OutputFormat {
  const char* option;    // "--table"
  const char* fileName;  // "table.csv"
  const char* typeName;  // "FILE.csv", for the help
  const char* help;
  void (*write)(std::ostream& out, const std::vector<PlantRun>& runs);
  // Made of the pipe model's records (stem figures, rings): a run with
  // another plug-in has nothing to put in it but zeros.
  bool needsPipeModelRecords = false;
  // Reads where each element stood when it appeared (the run's
  // PlantGeometry), which the run then follows after every step.
  bool readsPlacement = false;
};

// Every format, in the order the help lists them and the run writes them.
const std::vector<OutputFormat>& outputFormats();
