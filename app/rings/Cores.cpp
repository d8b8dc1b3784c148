#include "app/rings/Cores.h"

#include <cmath>
#include <map>
#include <stdexcept>

#include "handlers/Records.h"
#include "host/BrancDUVE.h"

#include "app/outputs/OutputText.h"

namespace {

Core coreOf(const PlantRun& run, std::size_t plantIndex, long heightCm) {
  GrowthSimulation& sim = *run.simulation;
  Core core;
  core.plant = sim.description().name;
  core.plantIndex = plantIndex;
  core.heightCm = heightCm;
  BrancDUVE* stem = sim.assembly().mainStem();
  if (!stem || run.series.empty()) return core;
  const long lastStep = static_cast<long>(run.series.back().age);
  const std::vector<DecompAxeLevel*>& internodes = stem->elementsOfSubLevel(stem->internodeLevel());
  // Summed in float, as the growth step sums the stem for the DBH.
  float height = 0.0f;
  const float wanted = static_cast<float>(heightCm);
  for (std::size_t i = 0; i < internodes.size(); ++i) {
    const float* length = findRecord(internodes[i], records::kLength);
    if (length) height = height + *length;
    if (!(height >= wanted)) continue;
    const auto* rings = findRecord(internodes[i], records::kRingSurface);
    if (!rings || rings->empty()) return core;
    core.internodeIndex = static_cast<int>(i);
    if (run.geometry) {
      const PlantGeometry::Axis* placed = run.geometry->find(sim, stem);
      if (placed && i < placed->stamps.size()) core.elementId = placed->stamps[i].id;
    }
    core.firstStep = lastStep - static_cast<long>(rings->size()) + 1;
    double cumulated = 0.0, inner = 0.0;
    for (float s : *rings) {
      cumulated += static_cast<double>(s);
      const double radius = std::sqrt(cumulated / outtext::kPi);
      core.widthsCm.push_back(radius - inner);
      inner = radius;
    }
    return core;
  }
  return core;
}

std::string idChars(const std::string& name) {
  std::string out;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    out += ok ? c : '_';
  }
  return out;
}

}  // namespace

std::vector<Core> takeCores(const std::vector<PlantRun>& runs, const std::vector<long>& heightsCm) {
  std::vector<Core> cores;
  for (long h : heightsCm) {
    for (std::size_t p = 0; p < runs.size(); ++p) cores.push_back(coreOf(runs[p], p + 1, h));
  }
  return cores;
}

void assignSeriesIds(std::vector<Core>& cores) {
  auto make = [](const Core& c, bool withIndex) {
    const std::string height = std::to_string(c.heightCm);
    const std::string index = withIndex ? std::to_string(c.plantIndex) : "";
    if (height.size() + index.size() >= 8) return std::string();
    return idChars(c.plant).substr(0, 8 - height.size() - index.size()) + index + height;
  };
  std::map<std::string, int> uses;
  for (Core& c : cores) ++uses[c.seriesId = make(c, false)];
  for (Core& c : cores) {
    if (uses[c.seriesId] > 1 || c.seriesId.empty()) c.seriesId = make(c, true);
  }
  std::map<std::string, const Core*> seen;
  for (const Core& c : cores) {
    const std::string where = c.plant + " at " + std::to_string(c.heightCm) + " cm";
    if (c.seriesId.empty()) throw std::runtime_error("no series id of 8 characters fits the core of " + where);
    auto [at, fresh] = seen.emplace(c.seriesId, &c);
    if (!fresh) {
      throw std::runtime_error("the cores of " + at->second->plant + " at " + std::to_string(at->second->heightCm) +
                               " cm and of " + where + " would share the series id " + c.seriesId);
    }
  }
}
