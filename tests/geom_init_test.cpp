// The engine's construction and its two initialisations: the lines printed,
// the stdout/stderr split, and which fields each outcome sets.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "PluginTestSupport.h"
#include "engine/Geom.h"
#include "framework/notifier.h"
#include "host/ParamSet.h"

using testsupport::CapturedOutput;

namespace {

// The scratch name shared by these tests, so each file name must belong to one test or case. The
// names no_such_file.par, preset_absent.par and flush_absent.par must never be written, since
// their tests need a missing file.
constexpr const char* kDir = "geom_init";

// Holds no optionBiomass line, so a test can put its own in front or leave the key absent. Three
// of the values differ from those of a fresh engine, which shows that they came from the file;
// minEffectiveRingNumber is 0 in both.
const std::string kAllCoefficients =
    "forkConductiveCoeff 0.5\n"
    "LeafConductiveCoeff 2\n"
    "minEffectiveRingNumber 0\n"
    "effectiveRingSlope 1e-07\n";

// The two streams are kept apart so that a line printed on the wrong one fails the comparison.
struct InitOutcome {
  bool result;
  std::string out;
  std::string err;
};

// Captures around the one call and ends the capture before the caller's checks run. If init
// throws, no outcome is returned, so the test of thrown errors captures for itself.
InitOutcome initFromFile(Geom& geom, const std::string& path, void* owner) {
  CapturedOutput capture;
  const bool result = geom.init(path, owner);
  capture.finish();
  return {result, capture.out(), capture.err()};
}

// A fresh engine has effectiveRingSlope 0, whereas the default initialisation makes it 1; the
// other settings start at their defaults. The subscription exists from construction, before any
// init.
TEST(GeomConstruction, FreshEngineHoldsDefinedValuesAndIsSubscribed) {
  int ownerTag = 0;
  Geom geom(&ownerTag);
  EXPECT_EQ(geom.lastComputeTime, 0.0f);
  EXPECT_EQ(geom.effectiveRingSlope, 0.0f);
  EXPECT_EQ(geom.minEffectiveRingNumber, 0.0f);
  EXPECT_EQ(geom.leafConductiveCoeff, 1.0f);
  EXPECT_EQ(geom.forkConductiveCoeff, 1.0f);
  EXPECT_TRUE(geom.optionBiomass);
  EXPECT_EQ(geom.plantRecordHolder, nullptr);
  EXPECT_FALSE(geom.initialised());
  EXPECT_EQ(geom.owner, &ownerTag);
  const auto& map = std::as_const(Orvex::notifier<messageOrvexBeginGeomCompute>::instance()).get_subscriber_map();
  const auto entry = map.find(&geom);
  // Must stop the test here, because the next line dereferences the entry. Being in the map is not
  // enough: the value stored for the engine must be true as well.
  ASSERT_NE(entry, map.end());
  EXPECT_TRUE(entry->second);
}

// Of the settings checked here, only effectiveRingSlope changes from its constructed value, 0 to
// 1. The other visible effects are the holder and the initialised state.
TEST(GeomDefaultInit, PrintsOnlyItsBannerAndSetsDefaults) {
  int ownerTag = 0;
  Geom geom(&ownerTag);
  CapturedOutput capture;
  const bool result = geom.init(&ownerTag);
  capture.finish();
  EXPECT_TRUE(result);
  EXPECT_EQ(capture.out(), "PipeModel initialisation with default values\n");
  EXPECT_EQ(capture.err(), "");
  EXPECT_EQ(geom.minEffectiveRingNumber, 0.0f);
  EXPECT_EQ(geom.effectiveRingSlope, 1.0f);
  EXPECT_EQ(geom.leafConductiveCoeff, 1.0f);
  EXPECT_EQ(geom.forkConductiveCoeff, 1.0f);
  EXPECT_TRUE(geom.optionBiomass);
  // The tag is a plain int standing in for the owner, so the pointer may only be compared, never
  // used as an object.
  EXPECT_EQ(geom.plantRecordHolder, static_cast<OrvexObject*>(static_cast<void*>(&ownerTag)));
  EXPECT_TRUE(geom.initialised());
}

TEST(GeomFileInit, ValidFilePrintsBannerAndEchoAndSetsFields) {
  const std::string path =
      testsupport::writeFile(kDir, "valid.par", "# a comment\noptionBiomass 0\n" + kAllCoefficients);
  int ownerTag = 0;
  Geom geom(&ownerTag);
  const InitOutcome r = initFromFile(geom, path, &ownerTag);
  EXPECT_TRUE(r.result);
  // Compared character for character. The echo has its own spelling of the names: the file's key
  // LeafConductiveCoeff is printed as leafConductiveCoeff.
  EXPECT_EQ(r.out, "initialisation pipeModel " + path +
                       "\noptionBiomass 0 forkConductiveCoeff 0.5 leafConductiveCoeff 2"
                       " minEffectiveRingNumber 0 effctiveRingSlope 1e-07\n");
  EXPECT_EQ(r.err, "");
  // The engine starts with true, so false here proves that the flag was read from the file.
  EXPECT_FALSE(geom.optionBiomass);
  EXPECT_EQ(geom.forkConductiveCoeff, 0.5f);
  EXPECT_EQ(geom.leafConductiveCoeff, 2.0f);
  EXPECT_EQ(geom.minEffectiveRingNumber, 0.0f);
  EXPECT_EQ(geom.effectiveRingSlope, 1e-07f);
  EXPECT_EQ(geom.plantRecordHolder, static_cast<OrvexObject*>(static_cast<void*>(&ownerTag)));
  EXPECT_TRUE(geom.initialised());
}

// The echo line's piece for optionBiomass, by what the file says of it.
TEST(GeomFileInit, OptionBiomassEcho) {
  struct Case {
    const char* name;
    const char* line;  // "" when the key is absent
    const char* echoed;
  };
  // A number other than 0 counts as true, so -3.5 and nan both echo as 1. Text counts as 0 and
  // gives false without failing the initialisation, while an absent key leaves the flag true.
  const Case cases[] = {
      {"absent", "", "optionBiomass 1 "},  {"zero", "optionBiomass 0\n", "optionBiomass 0 "},
      {"one", "optionBiomass 1\n", "optionBiomass 1 "}, {"other", "optionBiomass -3.5\n", "optionBiomass 1 "},
      {"nan", "optionBiomass nan\n", "optionBiomass 1 "}, {"text", "optionBiomass yes\n", "optionBiomass 0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        testsupport::writeFile(kDir, std::string("biomass_") + c.name + ".par", c.line + kAllCoefficients);
    Geom geom(nullptr);
    const InitOutcome r = initFromFile(geom, path, nullptr);
    EXPECT_TRUE(r.result);
    const std::string banner = "initialisation pipeModel " + path + "\n";
    // Must hold before the next line, whose substr would throw if the output were shorter than the
    // banner.
    ASSERT_EQ(r.out.compare(0, banner.size(), banner), 0) << r.out;
    // Cuts out as many characters as the expected piece has. Its closing space is part of the
    // match, so a printed 10 would not pass for 1.
    EXPECT_EQ(r.out.substr(banner.size(), std::string(c.echoed).size()), c.echoed);
  }
}

// The numbers are echoed as briefly as a stream prints them by default: 2 without decimals, 1e-07
// in exponent form. The text abc is taken as 0, in the echo and in the field, and the
// initialisation still succeeds.
TEST(GeomFileInit, CoefficientsEchoInDefaultNumberFormat) {
  const std::string path = testsupport::writeFile(
      kDir, "text_coefficient.par",
      "forkConductiveCoeff 2\nLeafConductiveCoeff abc\nminEffectiveRingNumber 1e-07\neffectiveRingSlope 0.5\n");
  Geom geom(nullptr);
  const InitOutcome r = initFromFile(geom, path, nullptr);
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.out, "initialisation pipeModel " + path +
                       "\noptionBiomass 1 forkConductiveCoeff 2 leafConductiveCoeff 0"
                       " minEffectiveRingNumber 1e-07 effctiveRingSlope 0.5\n");
  EXPECT_EQ(geom.leafConductiveCoeff, 0.0f);
}

// Each missing coefficient ends the initialisation at once: the message, no
// echo, and only the coefficients before it set.
TEST(GeomFileInit, MissingCoefficientStopsThere) {
  // The order is that in which the engine looks for the keys. The arrays values, got and untouched
  // follow it, and the comparison with missing below depends on it.
  const char* const keys[] = {"forkConductiveCoeff", "LeafConductiveCoeff", "minEffectiveRingNumber",
                              "effectiveRingSlope"};
  // None of these equals a constructed value, so a field that was set cannot be mistaken for one
  // left alone.
  const char* const values[] = {"3", "4", "5", "6"};
  for (int missing = 0; missing < 4; ++missing) {
    SCOPED_TRACE(keys[missing]);
    std::string text = "optionBiomass 0\n";
    for (int i = 0; i < 4; ++i) {
      if (i != missing) text += std::string(keys[i]) + " " + values[i] + "\n";
    }
    const std::string path =
        testsupport::writeFile(kDir, std::string("missing_") + keys[missing] + ".par", text);
    int ownerTag = 0;
    Geom geom(&ownerTag);
    const InitOutcome r = initFromFile(geom, path, &ownerTag);
    EXPECT_FALSE(r.result);
    // This failure is reported on standard output, after the banner, unlike a missing file, which
    // is reported on standard error.
    EXPECT_EQ(r.out, "initialisation pipeModel " + path + "\nFailed finding " + keys[missing] +
                         " parameter in file " + path + "\n");
    EXPECT_EQ(r.err, "");
    // The flag is read before the coefficients, so it is false even when the first of them is
    // missing.
    EXPECT_FALSE(geom.optionBiomass);
    const float got[] = {geom.forkConductiveCoeff, geom.leafConductiveCoeff, geom.minEffectiveRingNumber,
                         geom.effectiveRingSlope};
    // Constructed values for the ones never read.
    const float untouched[] = {1.0f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
      // With missing at 2 the file holds 3, 4 and 6, and the fields must read 3, 4, 0, 0: the
      // slope stays 0 although the file gives it, because the search ended at
      // minEffectiveRingNumber.
      EXPECT_EQ(got[i], i < missing ? std::stof(values[i]) : untouched[i]) << keys[i];
    }
    // An owner was passed, but the holder is set only by an initialisation that succeeds.
    EXPECT_EQ(geom.plantRecordHolder, nullptr);
    EXPECT_FALSE(geom.initialised());
  }
}

TEST(GeomFileInit, MissingFileReportsOnStandardError) {
  const std::string path = (testsupport::scratchDir(kDir) / "no_such_file.par").string();
  Geom geom(nullptr);
  const InitOutcome r = initFromFile(geom, path, nullptr);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.out, "initialisation pipeModel " + path + "\n");
  // The banner is already out on the other stream by then, since it is printed before the file is
  // found to be missing.
  EXPECT_EQ(r.err, path + ": No such file or directory\n");
  EXPECT_TRUE(geom.optionBiomass);
  EXPECT_EQ(geom.plantRecordHolder, nullptr);
  EXPECT_FALSE(geom.initialised());
}

// optionBiomass is set to true before the file is looked at: an engine that
// held false reads true after a missing file, a missing coefficient, and a
// file without the key.
TEST(GeomFileInit, OptionBiomassIsTrueUnlessTheFileSaysOtherwise) {
  struct Case {
    const char* name;
    const char* text;  // null: no such file
    bool result;
  };
  // The pointer from c_str() stays valid because kAllCoefficients lives as long as the program and
  // is const.
  const Case cases[] = {
      {"missing file", nullptr, false},
      {"missing coefficient", "LeafConductiveCoeff 2\n", false},
      {"key absent", kAllCoefficients.c_str(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.text
                                 ? testsupport::writeFile(kDir, std::string("preset_") + c.name + ".par", c.text)
                                 : (testsupport::scratchDir(kDir) / "preset_absent.par").string();
    Geom geom(nullptr);
    // The constructor already gives true, so without this line the test would pass even if init
    // never set the flag.
    geom.optionBiomass = false;
    EXPECT_EQ(initFromFile(geom, path, nullptr).result, c.result);
    EXPECT_TRUE(geom.optionBiomass);
  }
}

// A file the parameter service cannot read raises its error, and the
// engine lets it pass to its caller, after its banner.
TEST(GeomFileInit, ParameterServiceErrorsPassOn) {
  // Two ways to be unreadable: a key with no value after it, and a path that exists but is a
  // directory. Both throw, whereas a path that does not exist only makes init return false.
  const std::string noValue = testsupport::writeFile(kDir, "no_value.par", "forkConductiveCoeff\n");
  const std::string directory = testsupport::scratchDir(kDir).string();
  for (const std::string& path : {noValue, directory}) {
    SCOPED_TRACE(path);
    Geom geom(nullptr);
    CapturedOutput capture;
    EXPECT_THROW(geom.init(path, nullptr), Orvex::ParamFileError);
    EXPECT_EQ(capture.out(), "initialisation pipeModel " + path + "\n");
    EXPECT_FALSE(geom.initialised());
  }
}

// Each line is flushed as it is written: a host whose output goes to a pipe
// sees it before the initialisation returns. The missing file's report goes
// to standard error, after the banner.
TEST(GeomOutputFlush, EveryLineIsOutBeforeTheInitialisationReturns) {
  const std::string valid =
      testsupport::writeFile(kDir, "flush_valid.par", "optionBiomass 0\n" + kAllCoefficients);
  const std::string lacking = testsupport::writeFile(kDir, "flush_lacking.par", "forkConductiveCoeff 0.5\n");
  const std::string absent = (testsupport::scratchDir(kDir) / "flush_absent.par").string();
  struct Case {
    const char* name;
    std::function<void()> step;
    std::string out;
    std::string err;
  };
  // Each step builds a temporary engine that is gone when its statement ends, so no step inherits
  // state from another. The lambdas refer to the local paths and must run within this test.
  const Case cases[] = {
      {"default", [] { Geom(nullptr).init(nullptr); }, "PipeModel initialisation with default values\n", ""},
      {"valid file", [&] { Geom(nullptr).init(valid, nullptr); },
       "initialisation pipeModel " + valid +
           "\noptionBiomass 0 forkConductiveCoeff 0.5 leafConductiveCoeff 2"
           " minEffectiveRingNumber 0 effctiveRingSlope 1e-07\n",
       ""},
      {"missing coefficient", [&] { Geom(nullptr).init(lacking, nullptr); },
       "initialisation pipeModel " + lacking + "\nFailed finding LeafConductiveCoeff parameter in file " +
           lacking + "\n",
       ""},
      {"missing file", [&] { Geom(nullptr).init(absent, nullptr); },
       "initialisation pipeModel " + absent + "\n", absent + ": No such file or directory\n"},
  };
  // Same order as cases, so that output i below belongs to case i.
  std::vector<std::function<void()>> steps;
  for (const Case& c : cases) steps.push_back(c.step);
  const testsupport::FlushedOutput flushed = testsupport::flushedByEachStep(steps);
  ASSERT_TRUE(flushed.completed);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(flushed.out[i], cases[i].out);
    EXPECT_EQ(flushed.err[i], cases[i].err);
  }
  // Text appearing only at exit would have been left in a buffer by some step, which is what this
  // test rules out.
  EXPECT_EQ(flushed.outAtExit, "");
}

// A failed initialisation after a good one leaves the engine idle again.
TEST(GeomFileInit, FailureAfterSuccessLeavesEngineUninitialised) {
  const std::string good = testsupport::writeFile(kDir, "again_good.par", kAllCoefficients);
  // Lacks LeafConductiveCoeff, so the second call gets past the first coefficient before it fails.
  const std::string bad = testsupport::writeFile(kDir, "again_bad.par", "forkConductiveCoeff 1\n");
  Geom geom(nullptr);
  EXPECT_TRUE(initFromFile(geom, good, nullptr).result);
  EXPECT_FALSE(initFromFile(geom, bad, nullptr).result);
  EXPECT_FALSE(geom.initialised());
}

}  // namespace

namespace {

// Checks only that the shipped file is complete and readable, not its values, so those can change
// without touching this test. A missing coefficient would show as a line beginning with Failed.
TEST(GeomFileInit, ShippedParameterFileInitialises) {
  const std::string path = std::string(PIPEMODEL_SOURCE_DIR) + "/data/pipemodel.par";
  Geom geom(nullptr);
  const InitOutcome r = initFromFile(geom, path, nullptr);
  EXPECT_TRUE(r.result) << r.out;
  EXPECT_EQ(r.out.find("Failed"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace
