/*
 * Turns a run record back into the inputs of a new run. The constructor parses the record, and
 * read() checks each field it uses and writes the plants, their parameters, and the years and
 * places if given, to temporary files. applyTo() fills the options with those paths and the
 * recorded settings and compares the plug-in's digest. inRecordTerms() translates messages that
 * name a temporary file or an option into the record's own fields, and RewrittenLines can apply
 * such a translation to a stream line by line. The files live only as long as the RecordedRun,
 * which must outlast their use.
 */
#include "app/run/Rerun.h"

#include <unistd.h>

#include <cctype>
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
#include "hostsim/core/InputFile.h"

using nlohmann::json;

namespace {

json readRecord(const std::string& path) {
  std::string text;
  try {
    text = Orvex::readInputFile(path);
  } catch (const Orvex::InputFileError& e) {
    throw BadInput(e.what());
  }
  try {
    return json::parse(text);
  } catch (const json::parse_error& e) {
    throw BadInput(path + ": not a run record (" + e.what() + ")");
  }
}

const char* kindName(json::value_t kind) {
  switch (kind) {
    case json::value_t::number_unsigned: return "a whole number from 0";
    case json::value_t::number_float: return "a number";
    case json::value_t::string: return "text";
    case json::value_t::object: return "an object";
    case json::value_t::array: return "a list";
    case json::value_t::null: return "text or null";
    default: return "of another kind";
  }
}

// The field at `pointer`, of the kind asked; BadInput naming both otherwise.
const json& field(const json& record, const std::string& pointer, json::value_t kind, const std::string& path) {
  const json::json_pointer at(pointer);
  if (!record.contains(at)) throw BadInput(path + ": " + pointer + ": missing; is it a run record of pipesim?");
  // A reference into the record, so it is valid only while the caller's record lives.
  const json& value = record.at(at);
  // Unsigned: a whole number from 0; float: any number; null: text or null.
  const bool fits = value.type() == kind || (kind == json::value_t::null && value.is_string()) ||
                    (kind == json::value_t::number_unsigned && value.is_number_integer() && value.get<long long>() >= 0) ||
                    (kind == json::value_t::number_float && value.is_number());
  if (!fits) throw BadInput(path + ": " + pointer + ": must be " + kindName(kind) + ", as pipesim records it");
  return value;
}

// A new file in the temporary folder holding `text`.
std::string temporaryFile(const std::string& text, const char* suffix) {
  // An empty TMPDIR counts as unset.
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/pipesim-rerun-XXXXXX" + suffix;
  // mkstemps replaces the six X in path with a name not yet in use and creates the file. The
  // suffix length tells it where they end, 5 characters from the end for .json.
  const int fd = ::mkstemps(path.data(), static_cast<int>(std::strlen(suffix)));
  if (fd < 0) throw std::runtime_error(path + ": cannot write the recorded inputs: " + std::strerror(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Kept at once, since close and remove may change errno before the message is made.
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
      const json& value = field(record, "/years/source/random/" + std::string(figure), kind::number_float, path);
      // Builds the form of --years-random: an SD of 0.2, an AC of 0.5 and an OWN of 0.1 give
      // 0.2,0.5,0.1.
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
  // A constructor that throws never gets its destructor run, so each handler removes the files
  // written so far before it throws. All of them leave as BadInput, a failed write of a temporary
  // file included.
  try {
    read(record);
  } catch (const BadInput&) {
    removeInputs();
    throw;
  } catch (const json::exception& e) {
    // Every field is checked before it is read; this is the last guard.
    removeInputs();
    throw BadInput(recordPath + ": not a run record of pipesim (" + e.what() + ")");
  } catch (const std::runtime_error& e) {
    removeInputs();
    throw BadInput(e.what());
  }
}

// Fills the members in the order of the record's parts. A file's path is stored in a member first
// and only then registered with keepTemporary(), which is given a pointer to the stored
// characters, so that string must not be moved or changed until its slot is released.
void RecordedRun::read(const json& record) {
  using kind = json::value_t;
  const std::string& recordPath = recordPath_;
  // These pairs let inRecordTerms() name the record's field when a message complains of an option
  // that came from the record.
  optionFields_ = {{"--steps", "/stepsDone"}, {"--seed", "/seed"}};
  steps_ = std::to_string(field(record, "/stepsDone", kind::number_unsigned, recordPath).get<unsigned long long>());
  // Read as unsigned, so the whole 64-bit range fits; a signed type would lose seeds above
  // 9223372036854775807.
  seed_ = std::to_string(field(record, "/seed", kind::number_unsigned, recordPath).get<unsigned long long>());
  pluginPath_ = field(record, "/plugin/path", kind::string, recordPath).get<std::string>();
  pluginSha256_ = field(record, "/plugin/sha256", kind::string, recordPath).get<std::string>();
  const json& plants = field(record, "/plants", kind::array, recordPath);
  if (plants.empty()) throw BadInput(recordPath + ": /plants: no plant");
  // The paths stay where they are while their slots hold them.
  plants_.reserve(plants.size());
  params_.reserve(plants.size());
  for (std::size_t i = 0; i < plants.size(); ++i) {
    const std::string at = "/plants/" + std::to_string(i);
    const json& description = field(record, at + "/description", kind::object, recordPath);
    const std::string& content =
        field(record, at + "/parameters/content", kind::string, recordPath).get_ref<const std::string&>();
    plants_.push_back(temporaryFile(description.dump(2) + "\n", ".json"));
    slots_.push_back(interrupt::keepTemporary(plants_.back().c_str()));
    // Ties the temporary path to the field it came from, for inRecordTerms() and for the new run's
    // own record.
    fields_.emplace_back(plants_.back(), at + "/description");
    params_.push_back(temporaryFile(content, ".par"));
    slots_.push_back(interrupt::keepTemporary(params_.back().c_str()));
    fields_.emplace_back(params_.back(), at + "/parameters/content");
  }
  readOverrides(record);
  // Must come before readOutputSettings(), whose first year replaces the one found here when the
  // record has both.
  const RecordedYears years = recordedYears(record, recordPath);
  yearsRandom_ = years.random;
  firstYear_ = years.firstYear;
  if (!yearsRandom_.empty()) optionFields_.emplace_back("--years-random", "/years/source/random");
  if (!firstYear_.empty()) optionFields_.emplace_back("--first-year", "/years/firstYear");
  if (!years.fileText.empty()) {
    years_ = temporaryFile(years.fileText, ".csv");
    slots_.push_back(interrupt::keepTemporary(years_.c_str()));
    fields_.emplace_back(years_, "/years/plants/0/factors");
  }
  readOutputSettings(record);
}

// The recorded run's --set and --set-plant, already merged into its
// parameter contents and plants: only its record keeps them.
void RecordedRun::readOverrides(const json& record) {
  using kind = json::value_t;
  if (record.contains("overrides")) {
    const json& list = field(record, "/overrides", kind::array, recordPath_);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string at = "/overrides/" + std::to_string(i);
      overrides_.push_back({field(record, at + "/key", kind::string, recordPath_).get<std::string>(),
                            field(record, at + "/value", kind::string, recordPath_).get<std::string>()});
    }
  }
  if (record.contains("plantOverrides")) {
    const json& list = field(record, "/plantOverrides", kind::array, recordPath_);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string at = "/plantOverrides/" + std::to_string(i);
      // A null plant: every plant.
      const json& plant = field(record, at + "/plant", kind::null, recordPath_);
      plantOverrides_.push_back({plant.is_null() ? "" : plant.get<std::string>(),
                                 field(record, at + "/pointer", kind::string, recordPath_).get<std::string>(),
                                 field(record, at + "/value", kind::string, recordPath_).get<std::string>()});
    }
  }
}

RecordedRun::~RecordedRun() { removeInputs(); }

void RecordedRun::readOutputSettings(const json& record) {
  if (!record.contains("outputSettings")) return;
  using kind = json::value_t;
  const std::string at = "/outputSettings";
  // Called for its check alone: outputSettings of another kind throws here, before the fields in
  // it are looked up.
  field(record, at, kind::object, recordPath_);
  if (record.contains(json::json_pointer(at + "/cores"))) {
    optionFields_.emplace_back("--core", at + "/cores");
    for (const json& h : field(record, at + "/cores", kind::array, recordPath_)) {
      if (!h.is_number_integer()) throw BadInput(recordPath_ + ": " + at + "/cores: not whole numbers");
      cores_.push_back(std::to_string(h.get<long long>()));
    }
  }
  if (record.contains(json::json_pointer(at + "/firstYear"))) {
    firstYear_ = std::to_string(field(record, at + "/firstYear", kind::number_unsigned, recordPath_).get<long long>());
    optionFields_.emplace_back("--first-year", at + "/firstYear");
  }
  if (record.contains(json::json_pointer(at + "/recordEvery"))) {
    recordEvery_ =
        std::to_string(field(record, at + "/recordEvery", kind::number_unsigned, recordPath_).get<long long>());
  }
  if (record.contains(json::json_pointer(at + "/colour"))) {
    colour_ = field(record, at + "/colour", kind::string, recordPath_).get<std::string>();
    optionFields_.emplace_back("--colour", at + "/colour");
  }
  if (record.contains(json::json_pointer(at + "/plot"))) {
    plot_ = field(record, at + "/plot", kind::string, recordPath_).get<std::string>();
  }
  if (record.contains(json::json_pointer(at + "/standColumns"))) {
    standColumns_ = field(record, at + "/standColumns", kind::boolean, recordPath_).get<bool>();
  }
  if (record.contains(json::json_pointer(at + "/stand"))) {
    // The places again as a stand file, by plant index, each coordinate as
    // the shortest decimal that reads back to it.
    std::string text = "plant,x,y\n";
    for (const json& p : field(record, at + "/stand", kind::array, recordPath_)) {
      // The tests run from left to right: p["x"] on a const object without that key is undefined,
      // so contains() has to come first.
      if (!p.is_object() || !p.contains("plant") || !p["plant"].is_number_unsigned() || !p.contains("x") ||
          !p["x"].is_number() || !p.contains("y") || !p["y"].is_number()) {
        throw BadInput(recordPath_ + ": " + at + "/stand: each place must be {plant, x, y}");
      }
      text += std::to_string(p["plant"].get<unsigned long long>()) + "," + p["x"].dump() + "," + p["y"].dump() + "\n";
    }
    stand_ = temporaryFile(text, ".csv");
    slots_.push_back(interrupt::keepTemporary(stand_.c_str()));
    fields_.emplace_back(stand_, at + "/stand");
  }
}


void RecordedRun::removeInputs() {
  // The slots point to the characters of the paths, so they are released before the strings below
  // are cleared.
  for (int slot : slots_) interrupt::releaseTemporary(slot);
  slots_.clear();
  for (const std::string& p : plants_) std::remove(p.c_str());
  for (const std::string& p : params_) std::remove(p.c_str());
  // An empty path means that no such file was made. Clearing everything makes a second call do
  // nothing.
  if (!years_.empty()) std::remove(years_.c_str());
  years_.clear();
  if (!stand_.empty()) std::remove(stand_.c_str());
  stand_.clear();
  plants_.clear();
  params_.clear();
  fields_.clear();
}

// Overwrites the options it sets, except plugin, where one already given wins. Throws BadInput
// when the plug-in cannot be read; a plug-in with another digest gives just a warning and the run
// goes on.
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
  options.plot = plot_;
  options.recordEvery = recordEvery_;
  options.stand = stand_;
  // With this, the new record names the field of the old record instead of a temporary file that
  // will be gone.
  for (const auto& [path, pointer] : fields_) options.fromRecord[path] = {recordPath_, pointer};
  options.recordedOverrides = overrides_;
  options.recordedPlantOverrides = plantOverrides_;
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

std::string RecordedRun::inRecordTerms(std::string message) const {
  // An option the record gave, at the start of the message or after
  // "pipesim: ": the field instead.
  for (const auto& [option, pointer] : optionFields_) {
    for (const std::string& lead : {std::string(), std::string("pipesim: ")}) {
      // The trailing space keeps an option from matching a longer one that begins alike.
      const std::string given = lead + option + " ";
      // Found at position 0 means that message starts with given. For example, --steps must be
      // positive becomes RECORD: /stepsDone: must be positive.
      if (message.rfind(given, 0) == 0) {
        message = lead + recordPath_ + ": " + pointer + ": " + message.substr(given.size());
        return message;
      }
    }
  }
  for (const auto& [path, pointer] : fields_) {
    for (std::size_t at = message.find(path); at != std::string::npos; at = message.find(path, at)) {
      const std::size_t after = at + path.size();
      std::string shown;
      std::size_t end = after;
      if (message.compare(after, 3, ": /") == 0) {
        // A field of the description: its pointer within the record's.
        shown = recordPath_ + ": " + pointer + "/";
        end = after + 3;
      } else if (after < message.size() && message[after] == ':' && after + 1 < message.size() &&
                 std::isdigit(static_cast<unsigned char>(message[after + 1]))) {
        // A line of the parameter content (or of a file made from a list).
        std::size_t digits = after + 1;
        while (digits < message.size() && std::isdigit(static_cast<unsigned char>(message[digits]))) ++digits;
        shown = recordPath_ + ": " + pointer + ", line " + message.substr(after + 1, digits - after - 1);
        end = digits;
      } else {
        shown = recordPath_ + " " + pointer;
      }
      message.replace(at, end - at, shown);
      // Goes on after the inserted text, so that a record path that itself contains path cannot be
      // replaced again without end.
      at += shown.size();
    }
  }
  return message;
}

// Puts itself in place of the stream's buffer and keeps the old one as target_; the stream must
// therefore outlive this object.
RewrittenLines::RewrittenLines(std::ostream& stream, std::function<std::string(std::string)> rewrite)
    : stream_(stream), target_(stream.rdbuf(this)), rewrite_(std::move(rewrite)) {}

RewrittenLines::~RewrittenLines() {
  // A last line without a newline is still sent, before the stream gets its own buffer back.
  pass();
  stream_.rdbuf(target_);
}

int RewrittenLines::overflow(int c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  // Collected up to the newline, so that rewrite_ sees a path whole even when it was written in
  // pieces.
  line_ += static_cast<char>(c);
  if (c == '\n') pass();
  return c;
}

std::streamsize RewrittenLines::xsputn(const char* text, std::streamsize n) {
  // The cast matters: as a signed char, byte 255 would be -1, which overflow() takes for the end
  // of file and drops.
  for (std::streamsize i = 0; i < n; ++i) overflow(static_cast<unsigned char>(text[i]));
  return n;
}

// A flush sends on an unfinished line too, so that text without a newline appears at once.
int RewrittenLines::sync() {
  pass();
  return target_->pubsync();
}

void RewrittenLines::pass() {
  if (line_.empty()) return;
  const std::string shown = rewrite_(std::move(line_));
  // A moved-from string has no known content, so it is cleared before the next line is gathered.
  line_.clear();
  target_->sputn(shown.data(), static_cast<std::streamsize>(shown.size()));
}
