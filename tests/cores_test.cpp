// Series ids of the cores: unique, within the ring-width format's eight
// characters, as plain as the run's cores allow.

#include "app/rings/Cores.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Cores by height, then by plant, as a run takes them.
Core coreOf(const std::string& plant, std::size_t index, long height) {
  Core c;
  c.plant = plant;
  c.plantIndex = index;
  c.heightCm = height;
  return c;
}

std::vector<Core> coresOf(const std::vector<std::string>& plants, const std::vector<long>& heights) {
  std::vector<Core> cores;
  for (long h : heights) {
    for (std::size_t p = 0; p < plants.size(); ++p) cores.push_back(coreOf(plants[p], p + 1, h));
  }
  return cores;
}

std::vector<std::string> standOfEleven() {
  std::vector<std::string> names;
  for (int i = 1; i <= 11; ++i) names.push_back("stand-" + std::to_string(i));
  return names;
}

TEST(SeriesIds, AsPlainAsTheCoresAllow) {
  const struct {
    std::vector<std::string> plants;
    std::vector<long> heights;
    std::vector<std::string> ids;
  } cases[] = {
      {{"young-conifer"}, {130}, {"young130"}},
      {{"oak tree"}, {20, 130}, {"oak_tr20", "oak_t130"}},
      {{"young-conifer", "young-conifer-2"}, {130}, {"youn1130", "youn2130"}},
      // a at 130 meets a1 at 30 (both a130), and a1 with its index at 30
      // meets a1 plain at 130 (both a1130): the plain one moves on.
      {{"a1", "a"}, {30, 130}, {"a1130", "a30", "a11130", "a2130"}},
      // A stand of eleven: index and height run together (stan + 1 + 130,
      // stan + 11 + 30), and a '-' parts them.
      {standOfEleven(), {30, 130},
       {"stand130", "stand230", "stand330", "stand430", "stand530", "stand630", "stand730", "stand830", "stand930",
        "stan1030", "sta11-30", "sta1-130", "stan2130", "stan3130", "stan4130", "stan5130", "stan6130", "stan7130",
        "stan8130", "stan9130", "sta10130", "sta11130"}},
  };
  for (const auto& c : cases) {
    std::vector<Core> cores = coresOf(c.plants, c.heights);
    assignSeriesIds(cores);
    std::vector<std::string> ids;
    for (const Core& core : cores) ids.push_back(core.seriesId);
    EXPECT_EQ(ids, c.ids) << c.plants[0] << ", " << c.plants.size() << " plants";
  }
}

TEST(SeriesIds, RefusesCoresThatCannotBeNamedApart) {
  const struct {
    std::vector<Core> cores;
    const char* message;
  } cases[] = {
      {coresOf({"tall"}, {12345678}), "no series id of 8 characters fits the core of tall at 12345678 cm"},
      // The same plant and height twice cannot be told apart; both are named.
      {{coreOf("abc", 1, 130), coreOf("abd", 2, 130), coreOf("abc", 1, 130)},
       "the cores of abc at 130 cm and of abc at 130 cm would share the series id abc1-130"},
  };
  for (const auto& c : cases) {
    std::vector<Core> cores = c.cores;
    try {
      assignSeriesIds(cores);
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
