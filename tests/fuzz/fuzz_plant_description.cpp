// The plant-description reader on arbitrary text. A description it cannot
// use must be rejected with PlantDescriptionError, whose message names the
// source; any other exception escaping, a crash or a leak is a finding. A
// description it accepts must hold what the growth simulation relies on
// without checking again.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "hostsim/sim/PlantDescription.h"

namespace {

constexpr const char* kSource = "fuzz.json";

void checkAccepted(const PlantDescription& d) {
  const ClassDescription* stem = d.findClass(d.stemClass);
  if (!stem) fuzzsupport::finding("the stem's class is not in the description", d.stemClass);
  if (stem->isLeaf()) fuzzsupport::finding("the stem is of a leaf class", d.stemClass);
  for (const ClassDescription& c : d.classes) {
    const int tests = c.axisClass.testsPerGu;
    if (tests < 1) fuzzsupport::finding("a class grows empty growth units", c.axisClass.name);
    if (!(c.period() > 0.0)) fuzzsupport::finding("a class has no positive period", c.axisClass.name);
    if (c.isLeaf() && !c.branches.empty()) fuzzsupport::finding("a leaf class bears axes", c.axisClass.name);
    for (const BranchRule& rule : c.branches) {
      if (!d.findClass(rule.className)) fuzzsupport::finding("a rule names an unknown class", rule.className);
      for (int position : rule.at) {
        if (position < 0 || position >= tests) {
          fuzzsupport::finding("a rule's position is outside the growth unit", c.axisClass.name);
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    checkAccepted(parsePlantDescription(text, kSource));
  } catch (const PlantDescriptionError& e) {
    fuzzsupport::checkMessage(e.what(), std::string(kSource) + ": ");
  }
  return 0;
}
