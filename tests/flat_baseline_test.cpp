// The flat-array yardstick of the benchmarks (bench/FlatTree) against the
// plug-in on the same generated trees: the report lines, the plant's added
// wood volume, every record of every internode and every diameter must agree
// to the bit, step after step, or the benchmark compares the plug-in with
// some other computation.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/FlatTree.h"
#include "bench/GeneratedTree.h"
#include "engine/Geom.h"
#include "handlers/Records.h"
#include "host/BrancDUVE.h"
#include "plugin/PipeModel.h"

namespace {

struct Parameters {
  const char* name;
  const char* file;  // contents of the parameter file; null: the defaults
};

// The defaults make every effective ring count -1: no "cs" survives the ring
// pass, and each element restarts the flow at its first visit of a step. The
// others bring fork marks,
// leaf surfaces as surfaces, and sapwood limits under which "cs" sums rings
// and the distribution clamps and stops its flow.
const Parameters kParameters[] = {
    {"defaults", nullptr},
    {"surface_forks",
     "optionBiomass 0\nforkConductiveCoeff 0.8\nLeafConductiveCoeff 1\n"
     "minEffectiveRingNumber 0\neffectiveRingSlope 1\n"},
    {"biomass_sapwood",
     "optionBiomass 1\nforkConductiveCoeff 0.9\nLeafConductiveCoeff 0.5\n"
     "minEffectiveRingNumber 2\neffectiveRingSlope 0.5\n"},
    {"surface_sapwood",
     "optionBiomass 0\nforkConductiveCoeff 0.7\nLeafConductiveCoeff 2\n"
     "minEffectiveRingNumber 3\neffectiveRingSlope 0\n"},
};

struct Case {
  const Parameters* parameters;
  std::size_t internodes;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.parameters->name << ", " << c.internodes; }

// One file per case: CTest runs the cases side by side.
std::string parameterFile(const Parameters& p, std::size_t internodes) {
  if (p.file == nullptr) return std::string();
  const std::string dir = PIPEMODEL_TEST_OUTPUT_DIR;
  ::mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/flat_baseline_" + p.name + "_" + std::to_string(internodes) + ".par";
  std::ofstream(path) << p.file;
  return path;
}

uint64_t bitsOf(double x) {
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

uint32_t bitsOf(float x) {
  uint32_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

float addedWoodVolume(GeneratedTree& tree) {
  return *findRecord(tree.model().geom->plantRecordHolder, records::kAddedWoodVolume);
}

// Every record of every woody internode, bit for bit, presence included; the
// first differing one is named.
template <class Flat>
void expectSameRecords(GeneratedTree& product, const Flat& flat, const std::string& when) {
  std::size_t i = 0;
  for (BrancDUVE* axis : product.assembly().topoManager().axesInWalkOrder()) {
    if (axis->axisKind == BrancDUVE::kLeafKind) continue;
    for (DecompAxeLevel* e : axis->elementsOfSubLevel(axis->internodeLevel())) {
      const std::string where = when + ": internode " + std::to_string(i);
      ASSERT_LT(i, flat.woodyInternodes()) << where;
      const auto r = flat.recordsOf(i++);
      ASSERT_EQ(bitsOf(*findRecord(e, records::kLength)), bitsOf(r.length)) << where << ", length";
      ASSERT_EQ(bitsOf(*findRecord(e, records::kVolume)), bitsOf(r.volume)) << where << ", volume";
      const float* upper = findRecord(e, records::kUpperSurface);
      ASSERT_EQ(upper != nullptr, r.hasUpperSurface) << where << ", us";
      if (upper != nullptr) {
        ASSERT_EQ(bitsOf(*upper), bitsOf(r.upperSurface)) << where << ", us";
      }
      const float* conductive = findRecord(e, records::kConductiveSurface);
      ASSERT_EQ(bitsOf(conductive != nullptr ? *conductive : 0.0f), bitsOf(r.conductiveSurface)) << where << ", cs";
      const float* fork = findRecord(e, records::kForkFactor);
      ASSERT_EQ(fork != nullptr, r.hasForkFactor) << where << ", fc";
      if (fork != nullptr) {
        ASSERT_EQ(bitsOf(*fork), bitsOf(r.forkFactor)) << where << ", fc";
      }
      const std::vector<float>& rings = *findRecord(e, records::kRingSurface);
      ASSERT_EQ(*findRecord(e, records::kRingNumber), static_cast<int32_t>(r.ringSurfaces.size())) << where;
      ASSERT_EQ(rings.size(), r.ringSurfaces.size()) << where;
      for (std::size_t j = 0; j < rings.size(); ++j) {
        ASSERT_EQ(bitsOf(rings[j]), bitsOf(r.ringSurfaces[j])) << where << ", ring " << j;
      }
    }
  }
  ASSERT_EQ(i, flat.woodyInternodes()) << when;
}

// Every diameter, bit for bit; the first differing one is named.
template <class Flat>
void expectSameDiameters(GeneratedTree& product, const Flat& flat, const std::string& when) {
  const std::vector<double> expected = product.diameters();
  const std::vector<double>& actual = flat.diameters();
  ASSERT_EQ(expected.size(), actual.size()) << when;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(bitsOf(expected[i]), bitsOf(actual[i]))
        << when << ": internode " << i << " product " << expected[i] << " flat " << actual[i];
  }
}

class FlatBaselineTest : public ::testing::TestWithParam<Case> {};

// Ten steps over the clock sequence of the benchmarks (1 to 6, then 6.5 and
// 6 in turn), a repeated clock that runs nothing, and diameter rounds after
// most steps only, twice in a row once, so that fork marks persist, get
// consumed, and are missed when consumed already. One flat copy is taken
// from the fresh tree, another after three steps, from the records the
// steps have written; the later one spread out as the benchmarks' floor
// copy is, which must change nothing but where the fields lie.
TEST_P(FlatBaselineTest, AgreesWithTheProductToTheBit) {
  const Case& c = GetParam();
  GeneratedTree product(c.internodes, parameterFile(*c.parameters, c.internodes));
  ASSERT_EQ(product.woodyInternodes(), c.internodes);
  FlatTree fresh(product);
  std::unique_ptr<FlatTreeAtTheFloor> late;
  auto expectSame = [&](const std::string& when) {
    ASSERT_NO_FATAL_FAILURE(expectSameRecords(product, fresh, when));
    if (late) {
      ASSERT_NO_FATAL_FAILURE(expectSameRecords(product, *late, when + ", late copy"));
    }
  };
  auto diameterRound = [&](const std::string& when) {
    product.diameterRound();
    fresh.diameterRound();
    ASSERT_NO_FATAL_FAILURE(expectSameDiameters(product, fresh, when));
    if (late) {
      late->diameterRound();
      ASSERT_NO_FATAL_FAILURE(expectSameDiameters(product, *late, when + ", late copy"));
    }
    expectSame(when + ", after the diameters");
  };

  for (int step = 0; step < 10; ++step) {
    const std::string when = "step " + std::to_string(step + 1);
    const std::string line = product.growthStep();
    ASSERT_NE(line, "") << when;
    EXPECT_EQ(fresh.growthStep(), line) << when;
    EXPECT_EQ(bitsOf(fresh.addedWoodVolume()), bitsOf(addedWoodVolume(product))) << when;
    if (late) {
      EXPECT_EQ(late->growthStep(), line) << when << ", late copy";
    }
    ASSERT_NO_FATAL_FAILURE(expectSame(when));
    if (step == 4) {
      // The same clock again: the time guard holds in both.
      EXPECT_EQ(product.growthStep(product.clock()), "");
      EXPECT_EQ(fresh.growthStep(product.clock()), "");
    }
    if (step % 3 != 1) {
      ASSERT_NO_FATAL_FAILURE(diameterRound(when));
    }
    if (step == 5) {
      ASSERT_NO_FATAL_FAILURE(diameterRound(when + ", again"));
    }
    if (step == 2) late = std::make_unique<FlatTreeAtTheFloor>(product);
  }
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const Parameters& p : kParameters) {
    for (std::size_t n : {std::size_t{1000}, std::size_t{10000}}) cases.push_back({&p, n});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(GeneratedTrees, FlatBaselineTest, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.parameters->name) + "_" +
                                  std::to_string(info.param.internodes);
                         });

}  // namespace
