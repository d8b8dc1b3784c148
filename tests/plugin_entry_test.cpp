// StartPlugin and the model object: the start-up lines, which objects are
// created and subscribed under which owner, and what a failed start leaves.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "PluginTestSupport.h"
#include "engine/Geom.h"
#include "framework/notifier.h"
#include "host/ParamSet.h"
#include "plugin/Decomp.h"
#include "plugin/Diamzz.h"
#include "plugin/PipeModel.h"

using testsupport::CapturedOutput;

namespace {

constexpr const char* kDir = "plugin_entry";
const char* const kValid =
    "optionBiomass 1\nforkConductiveCoeff 1\nLeafConductiveCoeff 1\nminEffectiveRingNumber 5\n"
    "effectiveRingSlope 0.5\n";

template <class T>
bool activeWithOwner(Orvex::subscriber<T>* s, void* owner) {
  const auto& map = std::as_const(Orvex::notifier<T>::instance()).get_subscriber_map();
  const auto it = map.find(s);
  return it != map.end() && it->second && s->owner == owner;
}

// Counts the active subscribers of a channel that serve `owner`.
template <class T>
int activeFor(void* owner) {
  int n = 0;
  for (const auto& [s, active] : std::as_const(Orvex::notifier<T>::instance()).get_subscriber_map()) {
    if (active && s->owner == owner) ++n;
  }
  return n;
}

TEST(StartPlugin, ValidFileCreatesEngineAndBothHandlers) {
  const std::string path = testsupport::writeFile(kDir, "valid.par", kValid);
  int ownerTag = 0;
  CapturedOutput capture;
  PipeModel* model = StartPlugin(path, &ownerTag);
  capture.finish();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(capture.out(), "loading pipe model module\ninitialisation pipeModel " + path +
                               "\noptionBiomass 1 forkConductiveCoeff 1 leafConductiveCoeff 1"
                               " minEffectiveRingNumber 5 effctiveRingSlope 0.5\n");
  EXPECT_EQ(capture.err(), "");
  ASSERT_NE(model->geom, nullptr);
  ASSERT_NE(model->decomp, nullptr);
  ASSERT_NE(model->diamzz, nullptr);
  EXPECT_TRUE(activeWithOwner<messageOrvexBeginGeomCompute>(model->geom, &ownerTag));
  EXPECT_TRUE(activeWithOwner<messageOrvexDecompAxeLevel>(model->decomp, &ownerTag));
  EXPECT_TRUE(activeWithOwner<messageOrvexElemDiameter>(model->diamzz, &ownerTag));
  EXPECT_EQ(activeFor<messageOrvexElemLength>(&ownerTag), 0);
  EXPECT_EQ(model->geom->plantRecordHolder, static_cast<OrvexObject*>(static_cast<void*>(&ownerTag)));
  delete model;
  // A destroyed model object takes its engine and handlers off the channels.
  EXPECT_EQ(activeFor<messageOrvexBeginGeomCompute>(&ownerTag), 0);
  EXPECT_EQ(activeFor<messageOrvexDecompAxeLevel>(&ownerTag), 0);
  EXPECT_EQ(activeFor<messageOrvexElemDiameter>(&ownerTag), 0);
}

TEST(StartPlugin, MissingFileLeavesOnlyTheEngine) {
  const std::string path = (testsupport::scratchDir(kDir) / "absent.par").string();
  int ownerTag = 0;
  CapturedOutput capture;
  PipeModel* model = StartPlugin(path, &ownerTag);
  capture.finish();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(capture.out(), "loading pipe model module\ninitialisation pipeModel " + path +
                               "\nERROR initializing pipe model plugin\n");
  EXPECT_EQ(capture.err(), path + ": No such file or directory\n");
  EXPECT_EQ(model->decomp, nullptr);
  EXPECT_EQ(model->diamzz, nullptr);
  ASSERT_NE(model->geom, nullptr);
  EXPECT_TRUE(activeWithOwner<messageOrvexBeginGeomCompute>(model->geom, &ownerTag));
  EXPECT_EQ(activeFor<messageOrvexDecompAxeLevel>(&ownerTag), 0);
  EXPECT_EQ(activeFor<messageOrvexElemDiameter>(&ownerTag), 0);
  delete model;
}

TEST(StartPlugin, MissingCoefficientPrintsBothMessages) {
  const std::string path = testsupport::writeFile(kDir, "no_slope.par",
                                                  "forkConductiveCoeff 1\nLeafConductiveCoeff 1\n"
                                                  "minEffectiveRingNumber 5\n");
  CapturedOutput capture;
  PipeModel* model = StartPlugin(path, nullptr);
  capture.finish();
  EXPECT_EQ(capture.out(), "loading pipe model module\ninitialisation pipeModel " + path +
                               "\nFailed finding effectiveRingSlope parameter in file " + path +
                               "\nERROR initializing pipe model plugin\n");
  EXPECT_EQ(model->decomp, nullptr);
  EXPECT_EQ(model->diamzz, nullptr);
  delete model;
}

TEST(StartPlugin, TwoOwnersGetTwoEngines) {
  const std::string path = testsupport::writeFile(kDir, "two.par", kValid);
  int firstOwner = 0;
  int secondOwner = 0;
  CapturedOutput capture;
  PipeModel* first = StartPlugin(path, &firstOwner);
  PipeModel* second = StartPlugin(path, &secondOwner);
  capture.finish();
  EXPECT_NE(first->geom, second->geom);
  EXPECT_EQ(activeFor<messageOrvexBeginGeomCompute>(&firstOwner), 1);
  EXPECT_EQ(activeFor<messageOrvexBeginGeomCompute>(&secondOwner), 1);
  delete first;
  delete second;
}

// An error of the host's parameter service passes through StartPlugin to
// the host. The engine, created and subscribed before it, stays subscribed;
// no handler is created.
TEST(StartPlugin, ParameterServiceErrorReachesTheHost) {
  const std::string path = testsupport::writeFile(kDir, "no_value.par", "forkConductiveCoeff\n");
  int ownerTag = 0;
  CapturedOutput capture;
  EXPECT_THROW(StartPlugin(path, &ownerTag), Orvex::ParamFileError);
  capture.finish();
  EXPECT_EQ(capture.out(), "loading pipe model module\ninitialisation pipeModel " + path + "\n");
  EXPECT_EQ(activeFor<messageOrvexBeginGeomCompute>(&ownerTag), 1);
  EXPECT_EQ(activeFor<messageOrvexDecompAxeLevel>(&ownerTag), 0);
  EXPECT_EQ(activeFor<messageOrvexElemDiameter>(&ownerTag), 0);
  // The host would own what is left; the test takes the engine away.
  const auto& engines = std::as_const(Orvex::notifier<messageOrvexBeginGeomCompute>::instance()).get_subscriber_map();
  for (const auto& [s, active] : engines) {
    if (active && s->owner == &ownerTag) {
      delete s;
      break;
    }
  }
}

// The start-up lines are out before an error of the parameter service
// leaves StartPlugin: a host that dies of it, with no buffer flushed at
// exit, still shows them. Here the child carries on and reports the throw.
TEST(StartPluginFlush, BannersAreOutWhenTheParameterErrorLeaves) {
  const std::string path = testsupport::writeFile(kDir, "flush_no_value.par", "forkConductiveCoeff\n");
  const testsupport::FlushedOutput flushed =
      testsupport::flushedByEachStep({[&] { StartPlugin(path, nullptr); }});
  ASSERT_TRUE(flushed.completed);
  EXPECT_TRUE(flushed.threw[0]);
  EXPECT_EQ(flushed.out[0], "loading pipe model module\ninitialisation pipeModel " + path + "\n");
}

// Standard output and error into one pipe, as a host's log often takes
// them: the banners come before the system's report of the missing file,
// and the error line after it, each flushed by the time StartPlugin returns.
TEST(StartPluginFlush, MergedStreamsKeepTheOrderOfWriting) {
  const std::string path = (testsupport::scratchDir(kDir) / "merged_absent.par").string();
  const testsupport::FlushedOutput flushed =
      testsupport::flushedByEachStep({[&] { StartPlugin(path, nullptr); }}, true);
  ASSERT_TRUE(flushed.completed);
  const std::string expected = "loading pipe model module\ninitialisation pipeModel " + path + "\n" + path +
                               ": No such file or directory\nERROR initializing pipe model plugin\n";
  EXPECT_EQ(flushed.out[0] + flushed.outAtExit, expected) << "order of the lines";
  EXPECT_EQ(flushed.out[0], expected) << "flushed before StartPlugin returned";
}

TEST(PipeModelDefault, CreatesEverythingWithDefaults) {
  int ownerTag = 0;
  CapturedOutput capture;
  PipeModel model(&ownerTag);
  capture.finish();
  EXPECT_EQ(capture.out(), "PipeModel initialisation with default values\n");
  ASSERT_NE(model.geom, nullptr);
  ASSERT_NE(model.decomp, nullptr);
  ASSERT_NE(model.diamzz, nullptr);
  EXPECT_TRUE(model.geom->initialised());
  EXPECT_TRUE(activeWithOwner<messageOrvexBeginGeomCompute>(model.geom, &ownerTag));
  EXPECT_TRUE(activeWithOwner<messageOrvexDecompAxeLevel>(model.decomp, &ownerTag));
  EXPECT_TRUE(activeWithOwner<messageOrvexElemDiameter>(model.diamzz, &ownerTag));
}

}  // namespace
