#include "app/run/Plausibility.h"

#include <cmath>
#include <cstddef>
#include <sstream>

#include "engine/GeomParameters.h"

namespace {

std::string shown(double x) {
  std::ostringstream out;
  out.precision(3);
  out << x;
  return out.str();
}

std::string ageShown(double age) {
  std::ostringstream out;
  out << age;
  return out.str();
}

// What makes a stem too thin or stop thickening: the switches that hold its
// wood back when they are on, else the leaves' conductivity itself.
std::string thinStemSuspects(const PlausibilityContext& c) {
  std::vector<std::string> names;
  if (c.heartwood) {
    names.insert(names.end(), {geomparams::kMinEffectiveRingNumberKey, geomparams::kEffectiveRingSlopeKey});
  }
  if (c.surfaceConductivity) names.push_back(geomparams::kOptionBiomassKey);
  if (c.forkMarks) names.push_back(geomparams::kForkConductiveCoeffKey);
  if (names.empty()) return geomparams::kLeafConductiveCoeffKey;
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return out;
}

bool finite(const StemStep& s) {
  return std::isfinite(s.heightCm) && std::isfinite(s.dbhCm) && std::isfinite(s.addedWoodCm3);
}

// The first step with a figure past a float's range, said as the outputs
// show it (empty cells).
void judgeFinite(const std::vector<StemStep>& steps, const PlausibilityContext& c,
                 std::vector<ImplausibleFigure>& out) {
  for (const StemStep& s : steps) {
    if (finite(s)) continue;
    if (!std::isfinite(s.heightCm)) {
      out.push_back({"stem length " + shown(s.heightCm) + " at age " + ageShown(s.age), c.stemClass + "/length"});
    } else {
      out.push_back({"wood volume or DBH infinite or undefined from age " + ageShown(s.age) +
                         ", empty cells in the outputs",
                     geomparams::kLeafConductiveCoeffKey});
    }
    return;
  }
}

void judgeSlenderness(const std::vector<StemStep>& steps, const PlausibilityContext& c,
                      std::vector<ImplausibleFigure>& out) {
  const StemStep* lowest = nullptr;
  const StemStep* highest = nullptr;
  double low = kMinSlenderness, high = kMaxSlenderness;
  for (const StemStep& s : steps) {
    if (s.age < kSettledAge || s.dbhCm <= 0.0) continue;
    const double hd = s.heightCm / s.dbhCm;
    if (hd < low) low = hd, lowest = &s;
    if (hd > high) high = hd, highest = &s;
  }
  if (lowest) {
    out.push_back({"H/D " + shown(low) + " at age " + ageShown(lowest->age) + ", below " + shown(kMinSlenderness) +
                       ": a stem too thick for its height",
                   geomparams::kLeafConductiveCoeffKey});
  }
  if (highest) {
    out.push_back({"H/D " + shown(high) + " at age " + ageShown(highest->age) + ", above " + shown(kMaxSlenderness) +
                       ": a stem too thin for its height",
                   thinStemSuspects(c)});
  }
}

void judgeDbhGain(const std::vector<StemStep>& steps, std::vector<ImplausibleFigure>& out) {
  double fastest = kMaxDbhGainCm;
  const StemStep* at = nullptr;
  for (std::size_t i = 1; i < steps.size(); ++i) {
    const StemStep &before = steps[i - 1], &s = steps[i];
    // The first DBH is the stem's girth on reaching breast height, not a gain.
    if (before.dbhCm <= 0.0 || s.age <= before.age) continue;
    const double perYear = (s.dbhCm - before.dbhCm) / (s.age - before.age);
    if (perYear > fastest) fastest = perYear, at = &s;
  }
  if (at) {
    out.push_back({"DBH gained " + shown(fastest) + " cm a year to age " + ageShown(at->age) + ", above " +
                       shown(kMaxDbhGainCm),
                   geomparams::kLeafConductiveCoeffKey});
  }
}

// A stem that stops thickening, and one whose height stops while its wood
// grows: each judged over every span of kStallYears, the first told.
void judgeStalls(const std::vector<StemStep>& steps, const PlausibilityContext& c,
                 std::vector<ImplausibleFigure>& out) {
  bool thickening = true, rising = true;
  double woodInSpan = 0.0;  // laid down after step `from`, up to step i
  std::size_t from = 0;
  for (std::size_t i = 1; i < steps.size() && (thickening || rising); ++i) {
    woodInSpan += steps[i].addedWoodCm3;
    while (from + 1 < i && steps[from + 1].age <= steps[i].age - kStallYears) {
      ++from;
      woodInSpan -= steps[from].addedWoodCm3;
    }
    const StemStep &a = steps[from], &b = steps[i];
    if (b.age - a.age < kStallYears) continue;
    const std::string span = " from age " + ageShown(a.age) + " to " + ageShown(b.age);
    if (rising && a.heightCm > 0.0 && b.heightCm - a.heightCm < kMinStallGain * a.heightCm && woodInSpan > 0.0) {
      rising = false;
      // A stem that stopped growing may stop thickening with it: that
      // follows, and the stem's growth is what to look at.
      thickening = false;
      out.push_back({"stem length " + shown(a.heightCm) + " to " + shown(b.heightCm) + " cm" + span +
                         " while its wood grows",
                     c.stemClass + "/maxGrowthUnits and " + c.stemClass + "/length"});
    }
    if (thickening && a.dbhCm > 0.0 && b.dbhCm - a.dbhCm < kMinStallGain * a.dbhCm) {
      thickening = false;
      out.push_back({"DBH " + shown(a.dbhCm) + " to " + shown(b.dbhCm) + " cm" + span + ": the stem stops thickening",
                     thinStemSuspects(c)});
    }
  }
}

}  // namespace

std::vector<ImplausibleFigure> implausibleFigures(const std::vector<StemStep>& steps,
                                                  const PlausibilityContext& context) {
  std::vector<ImplausibleFigure> out;
  judgeFinite(steps, context, out);
  if (!out.empty()) return out;
  judgeSlenderness(steps, context, out);
  judgeDbhGain(steps, out);
  judgeStalls(steps, context, out);
  return out;
}

std::string plausibilityWarning(const std::string& plant, const std::vector<ImplausibleFigure>& figures) {
  if (figures.empty()) return "";
  std::string line = plant + ": not a plausible tree: ";
  for (std::size_t i = 0; i < figures.size(); ++i) {
    line += (i == 0 ? "" : "; ") + figures[i].what + " (look at " + figures[i].lookAt + ")";
  }
  return line;
}
