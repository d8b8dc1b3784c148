#pragma once

// `pipesim rerun RUN.json`: a run made again from its record alone. The
// record holds each plant's description as resolved and its parameter
// file's content (with any --set already merged in, and any --set-plant in
// the description), the seed, the steps, the years when they differed and
// the plug-in's digest, and what shaped the outputs: the cores' heights,
// the calendar, the drawing's colouring and the places of a stand file.

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/run/PipesimRun.h"

class RecordedRun {
 public:
  // Reads the record and writes its plants and parameter contents into
  // temporary files. Throws BadInput naming the file and the field.
  explicit RecordedRun(const std::string& recordPath);
  ~RecordedRun();
  RecordedRun(const RecordedRun&) = delete;
  RecordedRun& operator=(const RecordedRun&) = delete;

  // The plants, parameters, steps, seed, years and, unless `options` names one,
  // the recorded plug-in. A plug-in whose SHA-256 is not the recorded one
  // gets a warning on standard error: the outputs may then differ.
  void applyTo(Options& options) const;

  // A message of the run in the record's terms: a temporary file it made
  // as the record's field ("run.json: /plants/0/description/classes/0/..."),
  // an option it set from the record as that field.
  std::string inRecordTerms(std::string message) const;

 private:
  void read(const nlohmann::json& record);
  void readOverrides(const nlohmann::json& record);
  void removeInputs();
  void readOutputSettings(const nlohmann::json& record);

  std::string recordPath_;
  std::vector<std::string> plants_, params_;  // the temporary files
  std::vector<int> slots_;                     // their interrupt slots
  std::string years_;                          // a temporary years file, or empty
  std::string stand_;                          // a temporary stand file, or empty
  std::vector<std::string> cores_;
  std::string colour_;
  bool standColumns_ = false;
  std::string plot_;
  std::string recordEvery_;
  std::string steps_, seed_, pluginPath_, pluginSha256_, yearsRandom_, firstYear_;
  std::vector<std::pair<std::string, std::string>> fields_;        // temporary file, the record's field
  std::vector<std::pair<std::string, std::string>> optionFields_;  // option, the record's field
  std::vector<ParameterOverride> overrides_;
  std::vector<PlantOverride> plantOverrides_;
};

// While it lives, each line written to `stream` goes through `rewrite`
// first: what the run says, in terms of what it was given.
class RewrittenLines : public std::streambuf {
 public:
  RewrittenLines(std::ostream& stream, std::function<std::string(std::string)> rewrite);
  ~RewrittenLines() override;
  RewrittenLines(const RewrittenLines&) = delete;
  RewrittenLines& operator=(const RewrittenLines&) = delete;

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* text, std::streamsize n) override;
  int sync() override;

 private:
  void pass();

  std::ostream& stream_;
  std::streambuf* target_;
  std::function<std::string(std::string)> rewrite_;
  std::string line_;
};
