#include "app/outputs/Outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "handlers/Records.h"
#include "host/BrancDUVE.h"

#include "app/outputs/OutputText.h"

using namespace outtext;

namespace {

// The ring radii (cm, cumulated surfaces as circles, pith first) of the
// stem's internode at breast height, the one at which the stem's length
// first reaches 130 cm, as for the DBH; empty below it.
std::vector<double> discAtBreastHeight(GrowthSimulation& sim) {
  BrancDUVE* stem = sim.assembly().mainStem();
  if (!stem) return {};
  float height = 0.0f;
  for (const DecompAxeLevel* e : stem->elementsOfSubLevel(stem->internodeLevel())) {
    const float* length = findRecord(e, records::kLength);
    if (length) height = height + *length;
    if (!(height >= 130.0f)) continue;
    const auto* rings = findRecord(e, records::kRingSurface);
    if (!rings) return {};
    std::vector<double> radii;
    double cumulated = 0.0;
    for (float s : *rings) {
      cumulated += static_cast<double>(s);
      radii.push_back(std::sqrt(cumulated / kPi));
    }
    return radii;
  }
  return {};
}

// Sapwood and heartwood as the model counts them: the rings that conduct and
// the older ones.
constexpr const char* kConductiveFill = "#f2dcb0";
constexpr const char* kOlderFill = "#c9a06e";

// How many of the disc's youngest rings the model counts as conductive, from
// 0 to all of them; 0 when the plug-in is not the pipe model.
std::size_t conductiveCount(const PlantRun& run, std::size_t rings) {
  if (!run.conductiveRings) return 0;
  const std::int32_t k = run.conductiveRings(static_cast<std::int32_t>(rings));
  return k <= 0 ? 0 : std::min(static_cast<std::size_t>(k), rings);
}

}  // namespace

void writeDisc(std::ostream& out, const std::vector<PlantRun>& runs) {
  std::vector<std::vector<double>> discs;
  double largest = 0.0;
  for (const PlantRun& run : runs) {
    discs.push_back(discAtBreastHeight(*run.simulation));
    for (double r : discs.back()) {
      if (std::isfinite(r)) largest = std::max(largest, r);
    }
  }
  if (!(largest > 0.0)) largest = 1.0;
  // One scale for the stand: each disc in a cell of 320 px, the largest
  // filling it.
  const double cell = 320.0, margin = 30.0, top = 60.0;
  const double scale = (cell / 2.0 - 10.0) / largest;  // px per cm
  const double width = std::max(margin * 2 + cell * static_cast<double>(runs.size()), 600.0);
  const double height = top + cell + 150.0;
  out << svgStart(width, height, "The stem at breast height, ring by ring")
      << "<text x=\"" << px(width / 2) << "\" y=\"28\" font-size=\"15\" text-anchor=\"middle\">"
      << "The stem at breast height (1.3 m), ring by ring</text>\n";
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const std::vector<double>& radii = discs[k];
    const double cx = (width - cell * static_cast<double>(runs.size())) / 2.0 + cell * (static_cast<double>(k) + 0.5);
    const double cy = top + cell / 2.0;
    const std::string name = runs[k].simulation->description().name;
    out << "<g>\n";
    if (radii.empty()) {
      out << "<text x=\"" << px(cx) << "\" y=\"" << px(cy) << "\" text-anchor=\"middle\">"
          << "below breast height: no disc</text>\n";
    } else {
      // Wood from the outside in, so every ring shows as a band: the
      // youngest rings the model counts as conductive light, the older ones
      // dark. Every tenth ring drawn dark and numbered, as on a counted core.
      const std::size_t conductive = conductiveCount(runs[k], radii.size());
      const std::size_t older = radii.size() - conductive;
      out << "<circle cx=\"" << px(cx) << "\" cy=\"" << px(cy) << "\" r=\"" << px(radii.back() * scale)
          << "\" fill=\"" << (conductive > 0 ? kConductiveFill : kOlderFill)
          << "\" stroke=\"#6b4423\" stroke-width=\"1.5\"/>\n";
      if (conductive > 0 && older > 0 && std::isfinite(radii[older - 1])) {
        out << "<circle cx=\"" << px(cx) << "\" cy=\"" << px(cy) << "\" r=\"" << px(radii[older - 1] * scale)
            << "\" fill=\"" << kOlderFill << "\" stroke=\"none\"/>\n";
      }
      for (std::size_t i = 0; i < radii.size(); ++i) {
        if (!std::isfinite(radii[i])) continue;
        const bool tenth = (i + 1) % 10 == 0;
        out << "<circle cx=\"" << px(cx) << "\" cy=\"" << px(cy) << "\" r=\"" << px(radii[i] * scale)
            << "\" fill=\"none\" stroke=\"" << (tenth ? "#5a3a1a" : "#a07850") << "\" stroke-width=\""
            << (tenth ? "1.2" : "0.5") << "\"/>\n";
        if (tenth) {
          out << "<text x=\"" << px(cx + radii[i] * scale * 0.7071 + 2) << "\" y=\""
              << px(cy - radii[i] * scale * 0.7071 - 2) << "\" font-size=\"10\" fill=\"#5a3a1a\">" << i + 1
              << "</text>\n";
        }
      }
      char caption[96];
      std::snprintf(caption, sizeof caption, "%zu rings, %.3g cm across", radii.size(), 2.0 * radii.back());
      out << "<text x=\"" << px(cx) << "\" y=\"" << px(top + cell + 18) << "\" text-anchor=\"middle\">" << caption
          << "</text>\n";
      if (runs[k].conductiveRings) {
        std::snprintf(caption, sizeof caption, "conductive: the youngest %zu of %zu", conductive, radii.size());
        out << "<text x=\"" << px(cx) << "\" y=\"" << px(top + cell + 52) << "\" font-size=\"11\" text-anchor=\"middle\">"
            << (conductive > 0 ? caption : "no ring counted conductive: none limits the flow") << "</text>\n";
      }
    }
    out << "<text x=\"" << px(cx) << "\" y=\"" << px(top + cell + 36) << "\" font-size=\"13\" text-anchor=\"middle\">"
        << xmlEscape(name) << "</text>\n</g>\n";
  }
  // Scale bar, a round length near a quarter of the largest radius.
  const double barCm = niceStep(largest / 2.0);
  const double barPx = barCm * scale;
  const double barY = top + cell + 70.0;
  char label[64];
  std::snprintf(label, sizeof label, "%g cm", barCm);
  out << scaleBar(margin, barY, barPx, label)
      << "<text x=\"" << px(margin) << "\" y=\"" << px(barY + 26) << "\" font-size=\"11\" fill=\"#555555\">"
      << "radii from the cumulated ring surfaces taken as circles; every tenth ring numbered</text>\n"
      << "<rect x=\"" << px(margin) << "\" y=\"" << px(barY + 36) << "\" width=\"12\" height=\"10\" fill=\""
      << kConductiveFill << "\" stroke=\"#6b4423\" stroke-width=\"0.5\"/>\n"
      << "<text x=\"" << px(margin + 16) << "\" y=\"" << px(barY + 45) << "\" font-size=\"11\" fill=\"#555555\">"
      << "conductive (sapwood): the youngest rings, as the model counts them</text>\n"
      << "<rect x=\"" << px(margin) << "\" y=\"" << px(barY + 52) << "\" width=\"12\" height=\"10\" fill=\""
      << kOlderFill << "\" stroke=\"#6b4423\" stroke-width=\"0.5\"/>\n"
      << "<text x=\"" << px(margin + 16) << "\" y=\"" << px(barY + 61) << "\" font-size=\"11\" fill=\"#555555\">"
      << "older rings, not counted conductive</text>\n"
      << "</svg>\n";
}
