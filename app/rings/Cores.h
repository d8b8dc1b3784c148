#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/outputs/Outputs.h"

// Breast height, where foresters core a stem unless they say otherwise.
inline constexpr long kBreastHeightCm = 130;

// The rings of a plant's stem at one height, as an increment core from pith
// to bark would give them: the stem internode at which the stem's cumulated
// length first reaches the height (the one the DBH is taken on at 130 cm),
// one width per step since that internode appeared, each width the step in
// radius of the cumulated ring surfaces taken as circles (the first one the
// radius of the first ring).
struct Core {
  std::string plant;
  std::size_t plantIndex = 0;  // 1-based, in --plant order
  long heightCm = kBreastHeightCm;
  std::string seriesId;        // unique in the run; see assignSeriesIds
  // The internode, when the stem reaches the height: its id in the plant
  // (when the run placed its elements) and index within the stem (0 at the base).
  std::optional<std::uint32_t> elementId;
  int internodeIndex = -1;
  long firstStep = 0;          // of the pith's ring
  std::vector<double> widthsCm;

  bool reached() const { return internodeIndex >= 0; }
};

// Every core of the run, by height in the order given, then by plant; a
// plant whose stem does not reach a height gets a core without rings there.
std::vector<Core> takeCores(const std::vector<PlantRun>& runs, const std::vector<long>& heightsCm);

// Series ids from the plant's name and the core height, within eight
// characters of letters, digits, '-' and '_': the name's first characters
// (any other character as '_') and the height in cm, "young-c130" cut to
// "young130". Where cores would share one, the plainer of them get the
// plant's index between name and height ("youn1130", "you12130"), then a
// '-' before the height ("you1-130"), until every id is unique. Throws
// std::runtime_error, naming two cores that would still share an id, or a
// core that no id fits.
void assignSeriesIds(std::vector<Core>& cores);
