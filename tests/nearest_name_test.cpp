// The one rule for "did you mean": which misspellings find their name.

#include "hostsim/core/NearestName.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(NearestName, FindsAMisspellingWithinAThirdOfTheNamePlusOne) {
  const std::vector<std::string> options = {"plant", "params", "steps", "out", "series", "set", "set-plant"};
  const std::vector<std::string> fields = {"rhythm", "testsPerGu", "at", "kind"};
  const std::vector<std::string> keys = {"optionBiomass", "LeafConductiveCoeff", "effectiveRingSlope"};
  const struct {
    std::string name;
    const std::vector<std::string>& among;
    std::optional<std::string> nearest;
  } cases[] = {
      {"step", options, "steps"},
      {"plants", options, "plant"},
      {"ouput", options, "out"},           // two edits from three letters
      {"oxt", options, "out"},
      {"xyz", options, std::nullopt},      // three of three
      {"sets", options, "set"},            // "set" and "steps" one and two away
      {"set-plnt", options, "set-plant"},
      {"plant", options, std::nullopt},    // itself
      {"testPerGu", fields, "testsPerGu"},
      {"rythm", fields, "rhythm"},
      {"ta", fields, "at"},                // a swap is one edit
      {"xy", fields, std::nullopt},        // two edits from two letters
      {"optoinBoimass", keys, "optionBiomass"},
      {"LeafConductive", keys, std::nullopt},  // five short
      {"LeafConductivCoef", keys, "LeafConductiveCoeff"},
  };
  for (const auto& c : cases) EXPECT_EQ(Orvex::nearestName(c.name, c.among), c.nearest) << c.name;
  EXPECT_EQ(Orvex::didYouMean("step", options, "--", ""), " (did you mean --steps?)");
  EXPECT_EQ(Orvex::didYouMean("xyz", options), "");
}

}  // namespace
