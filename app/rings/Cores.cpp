#include "app/rings/Cores.h"

#include <algorithm>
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
  // The forms of a core's id, plainest first: name and height; the plant's
  // index between them; a '-' before the height as well, so that index and
  // height cannot run together (1 and 130 against 11 and 30). Empty where
  // the form leaves no room for a character of the name.
  constexpr int kForms = 3;
  auto make = [](const Core& c, int form) {
    const std::string tail =
        (form > 0 ? std::to_string(c.plantIndex) : "") + (form > 1 ? "-" : "") + std::to_string(c.heightCm);
    if (tail.size() >= 8) return std::string();
    return idChars(c.plant).substr(0, 8 - tail.size()) + tail;
  };
  // Each core starts at its plainest form that fits; the cores that share an
  // id move on to their next form, the plainer ones of a group first, until
  // every id is unique or no core of a shared id can move on.
  std::vector<int> form(cores.size(), 0);
  for (std::size_t i = 0; i < cores.size(); ++i) {
    cores[i].seriesId = make(cores[i], 0);
    if (cores[i].seriesId.empty()) {
      throw std::runtime_error("no series id of 8 characters fits the core of " + cores[i].plant + " at " +
                               std::to_string(cores[i].heightCm) + " cm");
    }
  }
  for (;;) {
    std::map<std::string, std::vector<std::size_t>> sharing;
    for (std::size_t i = 0; i < cores.size(); ++i) sharing[cores[i].seriesId].push_back(i);
    bool moved = false;
    const std::vector<std::size_t>* stuck = nullptr;
    for (const auto& [id, group] : sharing) {
      if (group.size() < 2) continue;
      int plainest = kForms;
      for (std::size_t i : group) {
        if (form[i] + 1 < kForms) plainest = std::min(plainest, form[i]);
      }
      if (plainest == kForms) {
        if (!stuck) stuck = &group;
        continue;
      }
      for (std::size_t i : group) {
        if (form[i] != plainest) continue;
        moved = true;
        // A longer form that leaves no room for the name: the core keeps
        // its id and can move no further.
        const std::string id = make(cores[i], ++form[i]);
        if (id.empty()) form[i] = kForms - 1;
        else cores[i].seriesId = id;
      }
    }
    if (moved) continue;
    if (!stuck) return;
    const Core& a = cores[(*stuck)[0]];
    const Core& b = cores[(*stuck)[1]];
    throw std::runtime_error("the cores of " + a.plant + " at " + std::to_string(a.heightCm) + " cm and of " + b.plant +
                             " at " + std::to_string(b.heightCm) + " cm would share the series id " + a.seriesId);
  }
}
