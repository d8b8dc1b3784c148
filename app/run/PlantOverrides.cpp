#include "app/run/PlantOverrides.h"

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "app/run/ParameterOverrides.h"
#include "app/run/Provenance.h"
#include "hostsim/core/InputFile.h"

std::string plantOverrideKey(const PlantOverride& o) { return o.plant + o.pointer; }

std::vector<PlantOverride> parsePlantOverrides(const std::vector<std::string>& items) {
  std::vector<PlantOverride> overrides;
  std::set<std::string> seen;
  for (const std::string& item : items) {
    const std::string quoted = "--set-plant " + Orvex::excerpt(item);
    const std::size_t eq = item.find('=');
    const std::size_t slash = item.find('/');
    if (eq == std::string::npos || slash == std::string::npos || slash > eq || slash + 1 == eq) {
      throw BadOverride(quoted + ": must be [PLANT]/POINTER=VALUE, as /classes/0/length/final=20");
    }
    PlantOverride o{item.substr(0, slash), item.substr(slash, eq - slash), item.substr(eq + 1)};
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
    for (const std::string& n : names) {
      found = found || n == o.plant;
      all += (all.empty() ? "" : ", ") + n;
    }
    if (!found) {
      throw BadOverride("--set-plant " + Orvex::excerpt(plantOverrideKey(o)) + ": no plant named \"" +
                        Orvex::excerpt(o.plant) + "\" in the run (" + all + ")");
    }
  }
  if (const auto overlap = overlappingOverrides(overrides, names)) {
    const PlantOverride& a = overrides[overlap->first];
    const PlantOverride& b = overrides[overlap->second];
    throw BadOverride("--set-plant " + Orvex::excerpt(plantOverrideKey(b)) + ": sets " + Orvex::excerpt(b.pointer) +
                      " of " + Orvex::excerpt(overlap->plant) + ", as --set-plant " +
                      Orvex::excerpt(plantOverrideKey(a)) + " does: given twice");
  }
}

std::optional<OverrideOverlap> overlappingOverrides(const std::vector<PlantOverride>& overrides,
                                                    const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::map<std::string, std::size_t> seen;  // pointer -> override
    for (std::size_t i = 0; i < overrides.size(); ++i) {
      if (!overrides[i].plant.empty() && overrides[i].plant != name) continue;
      const auto [at, fresh] = seen.emplace(overrides[i].pointer, i);
      if (!fresh) return OverrideOverlap{at->second, i, name};
    }
  }
  return std::nullopt;
}

PlantDescription withPlantOverrides(const PlantDescription& description, const std::vector<PlantOverride>& overrides) {
  nlohmann::ordered_json resolved;
  bool any = false;
  for (const PlantOverride& o : overrides) {
    if (!o.plant.empty() && o.plant != description.name) continue;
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
    if (!exists) throw PlantDescriptionError(where + "no such field in the description");
    nlohmann::ordered_json& target = resolved[pointer];
    if (target.is_object() || target.is_array()) {
      throw PlantDescriptionError(where + "names " + (target.is_object() ? "an object" : "an array") +
                                  ", not a value");
    }
    // JSON where it reads as JSON (20, true, "leaf"); else the text itself,
    // so that kind=leaf needs no quotes on a command line.
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(o.value, nullptr, false);
    target = value.is_discarded() ? nlohmann::ordered_json(o.value) : value;
  }
  if (!any) return description;
  return parsePlantDescription(resolved.dump(), description.plantName);
}
