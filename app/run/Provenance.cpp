/*
 * Writes a run's record as JSON and offers the digests, time stamps and full plant descriptions
 * that go with it. writeRunRecord() builds the whole document in memory and sends it to the stream
 * in one piece at the end, so a file that cannot be read throws before anything is written. Input
 * files are read and hashed at that moment. Optional parts appear only when the run used them, and
 * ordered_json keeps the keys in the order of the assignments, which makes that order part of the
 * output.
 */
#include "app/run/Provenance.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot read: " + std::strerror(errno));
  std::ostringstream text;
  // An empty file sets the failbit of text here, but str() still gives the empty string wanted.
  text << in.rdbuf();
  return text.str();
}

// A float as the shortest decimal that reads back to the same float, so the
// resolved description makes the same plant again.
ordered_json exact(float v) {
  char buf[32];
  // Six digits suffice for many floats and nine for every one. For 0.1f the first try, 0.1,
  // already reads back equal, so the record holds 0.1 and not 0.10000000149011612.
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
    if (static_cast<float>(std::strtod(buf, nullptr)) == v) break;
  }
  // The value must be finite: the text inf or nan is not JSON, and parse would throw.
  return ordered_json::parse(buf);
}

ordered_json exact(double v) {
  char buf[40];
  // As for floats, with a double's limits: 1.0 / 3 fails at 15 digits and reads back equal at 16,
  // as 0.3333333333333333.
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return ordered_json::parse(buf);
}

// The spread is left out at 0, so a law without one has just its three figures.
ordered_json law(const GrowthLaw& l, double sd = 0.0) {
  ordered_json j = {{"initial", exact(l.initial)}, {"final", exact(l.final)}, {"approach", exact(l.approach)}};
  if (sd > 0.0) j["sd"] = exact(sd);
  return j;
}

// The description with every default filled in, in the schema of the plant
// files, so that it can be read again as one.
ordered_json resolved(const PlantDescription& d) {
  ordered_json classes = ordered_json::array();
  for (const ClassDescription& c : d.classes) {
    const AxisClass& a = c.axisClass;
    ordered_json j;
    j["name"] = a.name;
    j["kind"] = c.isLeaf() ? "leaf" : "woody";
    j["internodeLevel"] = a.internodeLevel;
    j["rhythm"] = exact(a.rhythm);
    j["parameter123"] = exact(a.reference.val1DParameter(123, a.parameterSelector, nullptr, 1));
    j["testsPerGu"] = a.testsPerGu;
    j["maxGrowthUnits"] = c.maxGrowthUnits;
    j["length"] = law(a.length, c.lengthSd);
    j["diameter"] = law(a.diameter);
    if (c.isLeaf()) j["lifespan"] = exact(c.lifespan);
    j["angle"] = exact(c.angle);
    if (c.angleSd > 0.0) j["angleSd"] = exact(c.angleSd);
    j["divergence"] = exact(c.divergence);
    // The growth rules added later appear only where a plant uses them, so
    // that the record of a plant without them reads as before.
    if (c.shedAfter > 0.0) j["shedAfter"] = exact(c.shedAfter);
    if (c.hasVigour) {
      ordered_json v = {{"perOrder", exact(c.vigour.perOrder)}};
      // No halfDepth: depth does not matter, which a 0 would not say.
      if (c.vigour.halfDepth > 0.0) v["halfDepth"] = exact(c.vigour.halfDepth);
      if (c.vigour.halfAge > 0.0) v["halfAge"] = exact(c.vigour.halfAge);
      j["vigour"] = v;
    }
    if (c.hasBend) {
      j["bend"] = {{"toVertical", exact(c.bend.toVertical)}, {"perInternode", exact(c.bend.perInternode)}};
      if (c.bend.hasTip) {
        j["bend"]["tip"] = {{"toVertical", exact(c.bend.tipToVertical)}, {"beyond", exact(c.bend.tipBeyond)}};
      }
    }
    if (c.hasEstablishment) {
      j["establishment"] = {{"from", exact(c.establishment.from)}, {"over", exact(c.establishment.over)}};
    }
    if (c.hasDominance) {
      j["dominance"] = {{"fadesFrom", exact(c.dominance.fadesFrom)}, {"halfAge", exact(c.dominance.halfAge)}};
    }
    // A leaf class and a woody one write different keys. The two thresholds of a woody class are
    // each written together with their second figure, and only when the threshold is above 0.
    if (c.hasLight) {
      ordered_json light = ordered_json::object();
      if (c.isLeaf()) {
        light["clumping"] = exact(c.light.clumping);
        light["leafAngle"] = exact(c.light.leafAngle);
      } else {
        light["woodFactor"] = exact(c.light.woodFactor);
        if (c.light.shootsAnswer()) {
          light["compensation"] = exact(c.light.compensation);
          light["saturation"] = exact(c.light.saturation);
        }
        if (c.light.pruneBelow > 0.0) {
          light["pruneBelow"] = exact(c.light.pruneBelow);
          light["pruneAfter"] = exact(c.light.pruneAfter);
        }
        if (c.light.dieBelow > 0.0) {
          light["dieBelow"] = exact(c.light.dieBelow);
          light["dieAfter"] = exact(c.light.dieAfter);
        }
      }
      j["light"] = light;
    }
    ordered_json rules = ordered_json::array();
    for (const BranchRule& r : c.branches) {
      rules.push_back({{"class", r.className},
                       {"at", r.at},
                       {"count", r.count},
                       {"delay", exact(r.delay)},
                       {"maxOrder", r.maxOrder}});
      // The keys that follow are left out at the values that need no saying: a probability of 1,
      // no unit range, no repeat.
      if (r.probability < 1.0) rules.back()["probability"] = exact(r.probability);
      if (r.hasUnits) rules.back()["units"] = {r.firstUnit, r.lastUnit};
      if (r.repeat > 0) rules.back()["repeat"] = r.repeat;
    }
    j["branches"] = rules;
    classes.push_back(j);
  }
  ordered_json resolved = {{"name", d.name}, {"stem", d.stemClass}};
  if (d.tunedUpTo > 0.0) resolved["tunedUpTo"] = exact(d.tunedUpTo);
  if (d.yearsWood > 0.0) resolved["years"] = {{"wood", exact(d.yearsWood)}};
  if (d.individual.draws()) {
    resolved["individual"] = {{"shootSd", exact(d.individual.shootSd)}, {"foliageSd", exact(d.individual.foliageSd)}};
  }
  resolved["classes"] = classes;
  return resolved;
}

}  // namespace

std::string resolvedDescriptionJson(const PlantDescription& description) { return resolved(description).dump(); }

std::string sha256Of(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest sets size to the digest's length, 32 bytes for SHA-256, so the text has 64
  // characters.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  static const char* const hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    // The high half of the byte comes first: 175 gives 10 and 15, written af.
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::string sha256OfFile(const std::string& path) { return sha256Of(readAll(path)); }

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // gmtime_r fills the caller's structure, where gmtime would use one shared by the whole process.
  gmtime_r(&now, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

namespace {

// A file the run read, by its path and SHA-256; one a rerun made from its
// record, by the record's path and SHA-256 and the field.
ordered_json fileEntry(const RunRecord& record, const std::string& path) {
  const auto from = record.fromRecord.find(path);
  if (from == record.fromRecord.end()) return {{"path", path}, {"sha256", sha256OfFile(path)}};
  // The digest is that of the whole record file, not of the field the pointer names.
  return {{"path", from->second.record}, {"pointer", from->second.pointer},
          {"sha256", sha256OfFile(from->second.record)}};
}

}  // namespace

void writeRunRecord(std::ostream& out, const RunRecord& record) {
  ordered_json j;
  j["program"] = {{"name", "pipesim"}, {"version", PIPEMODEL_VERSION}, {"revision", PIPEMODEL_SOURCE_REVISION}};
  j["plugin"] = {{"path", record.pluginPath}, {"sha256", sha256OfFile(record.pluginPath)}};
  j["commandLine"] = record.commandLine;
  j["started"] = record.started;
  j["ended"] = record.ended;
  // A rerun takes this, not the number of steps asked for, as its --steps.
  j["stepsDone"] = record.stepsDone;
  j["seed"] = record.seed;
  ordered_json plants = ordered_json::array();
  for (std::size_t i = 0; i < record.plants.size(); ++i) {
    const RunRecord::Plant& p = record.plants[i];
    // Read once, so that the content stored below and its digest come from the same bytes.
    const std::string parameters = readAll(p.parameterFile);
    ordered_json plant;
    plant["index"] = i + 1;
    plant["name"] = p.name;
    // Null marks the built-in plant, which has no file to name or hash.
    if (p.source.empty()) plant["source"] = nullptr;
    else plant["source"] = fileEntry(record, p.source);
    plant["description"] = resolved(*p.description);
    plant["parameters"] = fileEntry(record, p.parameterFile);
    // Replaces the digest from fileEntry(), which on a rerun is that of the record, by that of the
    // parameter text itself.
    plant["parameters"]["sha256"] = sha256Of(parameters);
    plant["parameters"]["content"] = parameters;
    if (!p.baseParameterFile.empty()) plant["parameters"]["base"] = p.baseParameterFile;
    plants.push_back(plant);
  }
  j["plants"] = plants;
  if (!record.overrides.empty()) {
    ordered_json overrides = ordered_json::array();
    for (const ParameterOverride& o : record.overrides) overrides.push_back({{"key", o.key}, {"value", o.value}});
    j["overrides"] = overrides;
  }
  if (!record.plantOverrides.empty()) {
    ordered_json overrides = ordered_json::array();
    for (const PlantOverride& o : record.plantOverrides) {
      // An empty plant name becomes null, which a rerun reads back as every plant. Both branches
      // are made ordered_json because null and text have no common type.
      overrides.push_back({{"plant", o.plant.empty() ? ordered_json(nullptr) : ordered_json(o.plant)},
                           {"pointer", o.pointer},
                           {"value", o.value}});
    }
    j["plantOverrides"] = overrides;
  }
  if (record.years.given()) {
    const RunRecord::Years& y = record.years;
    ordered_json years;
    years["appliedTo"] = "the length of the leaves that unfold in the year, kept for their life";
    if (!y.file.empty()) {
      years["source"] = {{"file", fileEntry(record, y.file)}};
    } else {
      // Reached only with y.random set: given() holds and no file is named. The figures and the
      // seed are what a rerun draws its years from.
      years["source"] = {{"random", {{"sd", y.random->sd}, {"ac", y.random->ac}, {"own", y.random->own},
                                     {"seed", record.seed}, {"minimum", kMinRandomYearFactor}}}};
      years["stand"] = y.stand;
    }
    if (y.firstYear) years["firstYear"] = *y.firstYear;
    ordered_json byPlant = ordered_json::array();
    for (std::size_t i = 0; i < y.byPlant.size(); ++i) {
      // Factors are matched to plants by position; a series beyond the last plant gets an empty
      // name instead of a read past the end.
      byPlant.push_back({{"plant", i < record.plants.size() ? record.plants[i].name : ""}, {"factors", y.byPlant[i]}});
    }
    years["plants"] = byPlant;
    j["years"] = years;
  }
  const RunRecord::OutputSettings& o = record.outputSettings;
  ordered_json settings;
  if (!o.coreHeightsCm.empty()) settings["cores"] = o.coreHeightsCm;
  if (o.firstYear) settings["firstYear"] = *o.firstYear;
  if (!o.colour.empty()) settings["colour"] = o.colour;
  if (o.standColumns) settings["standColumns"] = true;
  if (!o.plot.empty()) settings["plot"] = o.plot;
  if (o.recordEvery) settings["recordEvery"] = *o.recordEvery;
  if (!o.stand.empty()) {
    ordered_json stand = ordered_json::array();
    for (std::size_t i = 0; i < o.stand.size(); ++i) {
      // Plants without a place are skipped, so the number is written with each one: places for
      // plants 1 and 3 only give the entries 1 and 3.
      if (o.stand[i]) stand.push_back({{"plant", i + 1}, {"x", o.stand[i]->first}, {"y", o.stand[i]->second}});
    }
    settings["stand"] = stand;
  }
  // With nothing set the key is left out, and a rerun then reads no output settings.
  if (!settings.empty()) j["outputSettings"] = settings;
  // Text that is not UTF-8 (a file name, a parameter file of bytes) is
  // written with replacement characters rather than refused.
  out << j.dump(2, ' ', false, ordered_json::error_handler_t::replace) << '\n';
}
