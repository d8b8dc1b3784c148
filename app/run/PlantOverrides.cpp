/*
 * Turns --set-plant items into edits of a plant description held as JSON. Items are split into
 * plant, pointer and value, then checked against the run's plant names, and last written into the
 * resolved description, which is serialized and parsed again. The name check has to come before
 * the edits, because withPlantOverrides passes over an override for another plant without a word,
 * so a misspelt name would go unnoticed there. Command-line faults raise BadOverride; faults found
 * against a description raise PlantDescriptionError.
 */
#include "app/run/PlantOverrides.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "app/run/ParameterOverrides.h"
#include "app/run/Provenance.h"
#include "hostsim/core/InputFile.h"
#include "hostsim/core/NearestName.h"
#include "hostsim/sim/JsonDocument.h"

// Joining without a separator is unambiguous for parsed items: the plant ends before the first
// slash and the pointer starts with it.
std::string plantOverrideKey(const PlantOverride& o) { return o.plant + o.pointer; }

std::vector<PlantOverride> parsePlantOverrides(const std::vector<std::string>& items) {
  std::vector<PlantOverride> overrides;
  std::set<std::string> seen;
  for (const std::string& item : items) {
    const std::string quoted = "--set-plant " + Orvex::excerpt(item);
    const std::size_t eq = item.find('=');
    const std::size_t slash = item.find('/');
    // The first slash must come before the first '=' with something between them. "oak/=5" is
    // refused for its empty pointer and "oak=a/b" for its late slash, while a value may itself
    // hold '=' or '/'.
    if (eq == std::string::npos || slash == std::string::npos || slash > eq || slash + 1 == eq) {
      throw BadOverride(quoted + ": must be [PLANT]/POINTER=VALUE, as /classes/0/length/final=20");
    }
    PlantOverride o{item.substr(0, slash), item.substr(slash, eq - slash), item.substr(eq + 1)};
    // Compares keys as written, so "/a" and "oak/a" both pass here; that clash needs the plant
    // names and is left to overlappingOverrides.
    if (!seen.insert(plantOverrideKey(o)).second) throw BadOverride(quoted + ": " + plantOverrideKey(o) + " is set twice");
    overrides.push_back(std::move(o));
  }
  return overrides;
}

void checkPlantOverrideNames(const std::vector<PlantOverride>& overrides, const std::vector<std::string>& names) {
  for (const PlantOverride& o : overrides) {
    if (o.plant.empty()) continue;
    bool found = false;
    std::string all;
    // Runs on after a match so that the message can list all the names.
    for (const std::string& n : names) {
      found = found || n == o.plant;
      all += (all.empty() ? "" : ", ") + n;
    }
    if (!found) {
      throw BadOverride("--set-plant " + Orvex::excerpt(plantOverrideKey(o)) + ": no plant named \"" +
                        Orvex::excerpt(o.plant) + "\" in the run (" + all + ")");
    }
  }
  // Identical keys were refused at parsing, so for parsed items a clash here pairs an override for
  // all plants with one that names the plant.
  if (const auto overlap = overlappingOverrides(overrides, names)) {
    const PlantOverride& a = overrides[overlap->first];
    const PlantOverride& b = overrides[overlap->second];
    throw BadOverride("--set-plant " + Orvex::excerpt(plantOverrideKey(b)) + ": sets " + Orvex::excerpt(b.pointer) +
                      " of " + Orvex::excerpt(overlap->plant) + ", as --set-plant " +
                      Orvex::excerpt(plantOverrideKey(a)) + " does: given twice");
  }
}

// Collects, plant by plant, the pointers that apply to it. With "/a", "oak/a" and the names pine,
// oak, pine meets just the first; oak meets both, giving {0, 1, "oak"}. Pointers are compared as
// text.
std::optional<OverrideOverlap> overlappingOverrides(const std::vector<PlantOverride>& overrides,
                                                    const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::map<std::string, std::size_t> seen;  // pointer -> override
    for (std::size_t i = 0; i < overrides.size(); ++i) {
      if (!overrides[i].plant.empty() && overrides[i].plant != name) continue;
      const auto [at, fresh] = seen.emplace(overrides[i].pointer, i);
      // emplace leaves the earlier entry in place, so at->second is the lower index.
      if (!fresh) return OverrideOverlap{at->second, i, name};
    }
  }
  return std::nullopt;
}

namespace {

// Why `pointer` names nothing in `document`, said at the first of its keys
// that is not there: the nearest key that makes it a field, or the items an
// array has.
std::string missingField(const nlohmann::ordered_json& document, const std::string& pointer) {
  std::vector<std::string> keys;
  // The bound is <= so that a trailing slash yields a last, empty key, as JSON Pointer has it.
  for (std::size_t from = 1; from <= pointer.size();) {
    const std::size_t slash = std::min(pointer.find('/', from), pointer.size());
    std::string key;
    for (std::size_t i = from; i < slash; ++i) {
      // "~1" is a slash, "~0" a tilde: the pointer parsed, so no other "~".
      if (pointer[i] == '~') key += pointer[++i] == '1' ? '/' : '~';
      else key += pointer[i];
    }
    keys.push_back(key);
    from = slash + 1;
  }
  const nlohmann::ordered_json* node = &document;
  std::string walked;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::string& key = keys[k];
    if (node->is_array()) {
      const std::size_t n = node->size();
      std::size_t index = 0;
      // Fewer than ten digits keeps stoul in range; a leading zero, as in "01", is no array index.
      bool number = !key.empty() && key.size() < 10 && (key == "0" || key[0] != '0');
      for (char c : key) number = number && c >= '0' && c <= '9';
      if (number) index = std::stoul(key);
      if (number && index < n) {
        node = &(*node)[index];
        walked += "/" + key;
        continue;
      }
      return "no such field in the description (" + (walked.empty() ? std::string("/") : walked) + " has " +
             std::to_string(n) + (n == 1 ? " item, 0" : " items, 0 to " + std::to_string(n - 1)) + ")";
    }
    if (!node->is_object()) return "no such field in the description (" + Orvex::excerpt(walked, 200) + " is a value)";
    if (node->contains(key)) {
      node = &(*node)[key];
      walked += "/" + jsonPointerKey(key);
      continue;
    }
    std::vector<std::string> present;
    for (auto it = node->begin(); it != node->end(); ++it) present.push_back(it.key());
    const std::optional<std::string> nearest = Orvex::nearestName(key, present);
    if (!nearest) break;
    std::string suggested = walked + "/" + jsonPointerKey(*nearest);
    // Keeps the keys after the misspelt one: "/classes/0/lenght/final" is tried as
    // "/classes/0/length/final" and suggested if that whole path exists.
    for (std::size_t rest = k + 1; rest < keys.size(); ++rest) suggested += "/" + jsonPointerKey(keys[rest]);
    bool exists = false;
    try {
      exists = document.contains(nlohmann::ordered_json::json_pointer(suggested));
    } catch (const nlohmann::json::exception&) {
    }
    if (exists) return "no such field in the description (did you mean " + Orvex::excerpt(suggested, 200) + "?)";
    break;
  }
  return "no such field in the description";
}

}  // namespace

PlantDescription withPlantOverrides(const PlantDescription& description, const std::vector<PlantOverride>& overrides) {
  nlohmann::ordered_json resolved;
  bool any = false;
  for (const PlantOverride& o : overrides) {
    if (!o.plant.empty() && o.plant != description.name) continue;
    // Parsed once, at the first override that applies, so later ones edit the same document.
    if (!any) resolved = nlohmann::ordered_json::parse(resolvedDescriptionJson(description));
    any = true;
    const std::string where = description.plantName + ": " + Orvex::excerpt(o.pointer, 200) + ": ";
    nlohmann::ordered_json::json_pointer pointer;
    try {
      pointer = nlohmann::ordered_json::json_pointer(o.pointer);
    } catch (const nlohmann::json::exception&) {
      throw PlantDescriptionError(where + "not a JSON pointer");
    }
    bool exists = false;
    try {
      exists = resolved.contains(pointer);
    } catch (const nlohmann::json::exception&) {
      exists = false;
    }
    // Must precede resolved[pointer], which on a non-const document would create a missing member
    // instead of failing. missingField relies on the pointer having parsed above.
    if (!exists) throw PlantDescriptionError(where + missingField(resolved, o.pointer));
    nlohmann::ordered_json& target = resolved[pointer];
    if (target.is_object() || target.is_array()) {
      throw PlantDescriptionError(where + "names " + (target.is_object() ? "an object" : "an array") +
                                  ", not a value");
    }
    // A description is UTF-8 text, as its reader takes it.
    if (!Orvex::isUtf8(o.value)) {
      // Text with invalid bytes would otherwise be stored as a string and make dump() throw later,
      // without naming the pointer.
      throw PlantDescriptionError(where + "the value '" + Orvex::excerpt(o.value) + "' is not UTF-8 text");
    }
    // JSON where it reads as JSON (20, true, "leaf"); else the text itself,
    // so that kind=leaf needs no quotes on a command line.
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(o.value, nullptr, false);
    // With exceptions off, a failed parse comes back as a discarded value. target refers into
    // resolved, so the assignment edits the document in place.
    target = value.is_discarded() ? nlohmann::ordered_json(o.value) : value;
  }
  if (!any) return description;
  // The reader sees the overrides together, so fields that depend on one another can be changed in
  // one run.
  return parsePlantDescription(resolved.dump(), description.plantName);
}
