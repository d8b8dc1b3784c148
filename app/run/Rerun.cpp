#include "app/run/Rerun.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/run/Interrupt.h"
#include "app/run/Provenance.h"

using nlohmann::json;

namespace {

json readRecord(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BadInput(path + ": cannot read: " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return json::parse(text.str());
  } catch (const json::parse_error& e) {
    throw BadInput(path + ": not a run record (" + e.what() + ")");
  }
}

// The field at `pointer`, of the kind asked; BadInput naming both otherwise.
const json& field(const json& record, const std::string& pointer, json::value_t kind, const std::string& path) {
  const json::json_pointer at(pointer);
  if (!record.contains(at)) throw BadInput(path + ": " + pointer + ": missing; is it a run record of pipesim?");
  const json& value = record.at(at);
  const bool fits = value.type() == kind || (kind == json::value_t::number_unsigned && value.is_number_integer() &&
                                             value.get<long long>() >= 0);
  if (!fits) throw BadInput(path + ": " + pointer + ": not of the kind a run record holds there");
  return value;
}

// A new file in the temporary folder holding `text`.
std::string temporaryFile(const std::string& text, const char* suffix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/pipesim-rerun-XXXXXX" + suffix;
  const int fd = ::mkstemps(path.data(), static_cast<int>(std::strlen(suffix)));
  if (fd < 0) throw std::runtime_error(path + ": cannot write the recorded inputs: " + std::strerror(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      std::remove(path.c_str());
      throw std::runtime_error(path + ": cannot write the recorded inputs: " + std::strerror(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    std::remove(path.c_str());
    throw std::runtime_error(path + ": cannot write the recorded inputs: " + std::strerror(errno));
  }
  return path;
}

// Years that differed: random ones are drawn again from their figures and
// the run's seed; a file's factors, the same for every plant, go into a
// years file of their own, each as the shortest decimal that reads back
// to it.
struct RecordedYears {
  std::string fileText;  // empty: no years file
  std::string random;    // SD,AC,OWN, or empty
  std::string firstYear;
};

RecordedYears recordedYears(const json& record, const std::string& path) {
  RecordedYears years;
  if (!record.contains("years")) return years;
  using kind = json::value_t;
  if (record.contains(json::json_pointer("/years/firstYear"))) {
    years.firstYear = std::to_string(field(record, "/years/firstYear", kind::number_unsigned, path).get<long long>());
  }
  if (record.contains(json::json_pointer("/years/source/random"))) {
    for (const char* figure : {"sd", "ac", "own"}) {
      const json& value = record.at(json::json_pointer("/years/source/random/" + std::string(figure)));
      if (!value.is_number()) throw BadInput(path + ": /years/source/random/" + figure + ": not a number");
      years.random += (years.random.empty() ? "" : ",") + value.dump();
    }
    return years;
  }
  const json& factors = field(record, "/years/plants/0/factors", kind::array, path);
  years.fileText = "step,factor\n";
  for (std::size_t step = 0; step < factors.size(); ++step) {
    if (!factors[step].is_number()) throw BadInput(path + ": /years/plants/0/factors: not numbers");
    years.fileText += std::to_string(step + 1) + "," + factors[step].dump() + "\n";
  }
  return years;
}

}  // namespace

RecordedRun::RecordedRun(const std::string& recordPath) : recordPath_(recordPath) {
  const json record = readRecord(recordPath);
  using kind = json::value_t;
  steps_ = std::to_string(field(record, "/stepsDone", kind::number_unsigned, recordPath).get<unsigned long long>());
  seed_ = std::to_string(field(record, "/seed", kind::number_unsigned, recordPath).get<unsigned long long>());
  pluginPath_ = field(record, "/plugin/path", kind::string, recordPath).get<std::string>();
  pluginSha256_ = field(record, "/plugin/sha256", kind::string, recordPath).get<std::string>();
  const json& plants = field(record, "/plants", kind::array, recordPath);
  if (plants.empty()) throw BadInput(recordPath + ": /plants: no plant");
  // The paths stay where they are while their slots hold them.
  plants_.reserve(plants.size());
  params_.reserve(plants.size());
  try {
    for (std::size_t i = 0; i < plants.size(); ++i) {
      const std::string at = "/plants/" + std::to_string(i);
      const json& description = field(record, at + "/description", kind::object, recordPath);
      const std::string& content =
          field(record, at + "/parameters/content", kind::string, recordPath).get_ref<const std::string&>();
      plants_.push_back(temporaryFile(description.dump(2) + "\n", ".json"));
      slots_.push_back(interrupt::keepTemporary(plants_.back().c_str()));
      params_.push_back(temporaryFile(content, ".par"));
      slots_.push_back(interrupt::keepTemporary(params_.back().c_str()));
    }
    const RecordedYears years = recordedYears(record, recordPath);
    yearsRandom_ = years.random;
    firstYear_ = years.firstYear;
    if (!years.fileText.empty()) {
      years_ = temporaryFile(years.fileText, ".csv");
      slots_.push_back(interrupt::keepTemporary(years_.c_str()));
    }
    readOutputSettings(record);
  } catch (const BadInput&) {
    removeInputs();
    throw;
  } catch (const std::runtime_error& e) {
    removeInputs();
    throw BadInput(e.what());
  }
}

RecordedRun::~RecordedRun() { removeInputs(); }

void RecordedRun::readOutputSettings(const json& record) {
  if (!record.contains("outputSettings")) return;
  using kind = json::value_t;
  const std::string at = "/outputSettings";
  field(record, at, kind::object, recordPath_);
  if (record.contains(json::json_pointer(at + "/cores"))) {
    for (const json& h : field(record, at + "/cores", kind::array, recordPath_)) {
      if (!h.is_number_integer()) throw BadInput(recordPath_ + ": " + at + "/cores: not whole numbers");
      cores_.push_back(std::to_string(h.get<long long>()));
    }
  }
  if (record.contains(json::json_pointer(at + "/firstYear"))) {
    firstYear_ = std::to_string(field(record, at + "/firstYear", kind::number_unsigned, recordPath_).get<long long>());
  }
  if (record.contains(json::json_pointer(at + "/colour"))) {
    colour_ = field(record, at + "/colour", kind::string, recordPath_).get<std::string>();
  }
  if (record.contains(json::json_pointer(at + "/standColumns"))) {
    standColumns_ = field(record, at + "/standColumns", kind::boolean, recordPath_).get<bool>();
  }
  if (record.contains(json::json_pointer(at + "/stand"))) {
    // The places again as a stand file, by plant index, each coordinate as
    // the shortest decimal that reads back to it.
    std::string text = "plant,x,y\n";
    for (const json& p : field(record, at + "/stand", kind::array, recordPath_)) {
      if (!p.is_object() || !p.contains("plant") || !p["plant"].is_number_unsigned() || !p.contains("x") ||
          !p["x"].is_number() || !p.contains("y") || !p["y"].is_number()) {
        throw BadInput(recordPath_ + ": " + at + "/stand: each place must be {plant, x, y}");
      }
      text += std::to_string(p["plant"].get<unsigned long long>()) + "," + p["x"].dump() + "," + p["y"].dump() + "\n";
    }
    stand_ = temporaryFile(text, ".csv");
    slots_.push_back(interrupt::keepTemporary(stand_.c_str()));
  }
}


void RecordedRun::removeInputs() {
  for (int slot : slots_) interrupt::releaseTemporary(slot);
  slots_.clear();
  for (const std::string& p : plants_) std::remove(p.c_str());
  for (const std::string& p : params_) std::remove(p.c_str());
  if (!years_.empty()) std::remove(years_.c_str());
  years_.clear();
  if (!stand_.empty()) std::remove(stand_.c_str());
  stand_.clear();
  plants_.clear();
  params_.clear();
}

void RecordedRun::applyTo(Options& options) const {
  options.plants = plants_;
  options.params = params_;
  options.steps = steps_;
  options.seed = seed_;
  options.years = years_;
  options.yearsRandom = yearsRandom_;
  options.firstYear = firstYear_;
  options.cores = cores_;
  options.colour = colour_;
  options.standColumns = standColumns_;
  options.stand = stand_;
  if (options.plugin.empty()) options.plugin = pluginPath_;
  std::string digest;
  try {
    digest = sha256OfFile(options.plugin);
  } catch (const std::runtime_error& e) {
    throw BadInput(std::string(e.what()) + " (the plug-in of " + recordPath_ + "; name another with --plugin)");
  }
  if (digest != pluginSha256_) {
    std::cerr << "pipesim: warning: the plug-in " << options.plugin << " is not the one recorded in " << recordPath_
              << " (SHA-256 " << digest.substr(0, 12) << "..., recorded " << pluginSha256_.substr(0, 12)
              << "...): the outputs may differ\n";
  }
}
