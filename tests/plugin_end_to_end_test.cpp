// The real libpipemodel.so, loaded as a host loads it, driving a small
// hand-built plant for several clock steps: decomposition notifications for
// new elements, begin-geometry, then a diameter question per internode.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PluginTestSupport.h"
#include "engine/Geom.h"
#include "framework/notifier.h"
#include "host/GeomManager.h"
#include "host/TopoManager.h"
#include "plugin/PipeModel.h"

using namespace testsupport;

namespace {

using StartPluginFn = PipeModel* (*)(const std::string&, void*);

class LoadedPlugin {
 public:
  LoadedPlugin() : handle_(dlopen(PIPEMODEL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedPlugin() {
    // The plug-in's objects stay subscribed for the life of the process, so
    // the library stays loaded.
  }
  void* handle() const { return handle_; }
  StartPluginFn start() const { return reinterpret_cast<StartPluginFn>(dlsym(handle_, "StartPlugin")); }

 private:
  void* handle_;
};

const LoadedPlugin& plugin() {
  static const LoadedPlugin loaded;
  return loaded;
}

const char* const kParameters =
    "# end-to-end test parameters\n"
    "optionBiomass 1\n"
    "forkConductiveCoeff 0.8\n"
    "LeafConductiveCoeff 1\n"
    "minEffectiveRingNumber 2\n"
    "effectiveRingSlope 0.5\n";

// The internode dimensions of the three classes: length and diameter laws.
struct Dimensions {
  GrowthLaw stemLength, stemDiameter;
  GrowthLaw branchLength, branchDiameter;
  GrowthLaw leafLength, leafDiameter;
};

const Dimensions kExactDimensions{{50.0f, 50.0f, 0.0f}, {0.4f, 0.4f, 0.0f}, {20.0f, 20.0f, 0.0f},
                                  {0.2f, 0.2f, 0.0f},   {2.0f, 6.0f, 0.5f},  {0.5f, 0.5f, 0.0f}};

// The plant the reference script describes; the host's side of the run.
class Host {
 public:
  explicit Host(const Dimensions& d = kExactDimensions) : plant_("forest/oak") {
    defineClass("stem", 0, 2, d.stemLength, d.stemDiameter);
    defineClass("branch", 1, 2, d.branchLength, d.branchDiameter);
    defineClass("leaf", BrancDUVE::kLeafKind, 1, d.leafLength, d.leafDiameter);
  }

  void* owner() { return plant_.owner(); }

  BrancDUVE& mainStem() { return announceAxis(plant_.addMainStem("stem")); }
  BrancDUVE& lateral(BrancDUVE& bearer, int index, const char* cls, double budTime = 0.0) {
    return announceAxis(plant_.addLateral(bearer, index, cls, budTime));
  }
  void internode(BrancDUVE& axis) {
    DecompAxeLevel& e = plant_.addInternode(axis);
    if (e.getParent() != &axis && e.getParent()->children().size() == 1) announce(*e.getParent());
    announce(e);
  }

  void beginGeometry(double clock) {
    setClock(clock);
    Orvex::paramMsg param;
    param.subject = &plant_.geomManager();
    Orvex::notifier<messageOrvexBeginGeomCompute>::instance().notify({}, &param, owner());
  }

  // Every internode of every axis in walk order, the axis positioned on it;
  // the host's own value is -1.
  std::vector<double> askDiameters() {
    std::vector<double> answers;
    TopoManager& topo = plant_.topoManager();
    for (BrancDUVE* axis = topo.seekTree(TopoManager::seekFirst); axis;
         axis = topo.seekTree(TopoManager::seekNext)) {
      GeomBranc& geom = plant_.geomManager().geomBrancOf(axis);
      for (std::size_t i = 0; i < geom.elements.size(); ++i) {
        axis->savePosition();
        axis->positOnElementAtSubLevel(static_cast<int>(i), axis->internodeLevel());
        Orvex::paramMsg param;
        param.subject = &geom.elements[i];
        param.value = -1.0;
        Orvex::notifier<messageOrvexElemDiameter>::instance().notify({}, &param, owner());
        answers.push_back(param.value);
        axis->restorePosition();
      }
    }
    return answers;
  }

  double askLength(BrancDUVE& axis, double hostLength) {
    GeomBranc& geom = plant_.geomManager().geomBrancOf(&axis);
    axis.positOnFirstElementOfSubLevel(axis.internodeLevel());
    Orvex::paramMsg param;
    param.subject = &geom.elements.at(0);
    param.value = hostLength;
    Orvex::notifier<messageOrvexElemLength>::instance().notify({}, &param, owner());
    return param.value;
  }

  PlantAssembly& plant() { return plant_; }

 private:
  void defineClass(const char* name, int32_t kind, int level, const GrowthLaw& length,
                   const GrowthLaw& diameter) {
    AxisClass c = simpleClass(name, kind, level, length.initial, diameter.initial);
    c.length = length;
    c.diameter = diameter;
    plant_.defineClass(c);
  }
  BrancDUVE& announceAxis(BrancDUVE& axis) {
    announce(axis);
    return axis;
  }
  void announce(DecompAxeLevel& element) {
    Orvex::paramMsg param;
    param.subject = &element;
    Orvex::notifier<messageOrvexDecompAxeLevel>::instance().notify({}, &param, owner());
  }

  PlantAssembly plant_;
};

struct Step {
  double clock;
  const char* line;  // "" when the step must print nothing
  std::vector<uint64_t> diameters;
};

// Values: run "exact" of tests/reference/end_to_end_reference.py. Leaves have no
// "volume": their answers stay the host's -1 (0xbff0...).
const Step kSteps[] = {
    {1.0,
     "stem lng = 150 dbh = 0.160415 H/D 935.077 woodvolume = 6e-06 plant = oak age = 1\n",
     {0x3fc488771f801d63ull, 0x3fc488771f801d63ull, 0x3fc488771f801d63ull,  // stem, fork 0.8
      0xbff0000000000000ull,                                                // leaf on stem 0
      0x3fc9aa94e0f57f84ull, 0x3fc9aa94e0f57f84ull,                         // branch
      0xbff0000000000000ull, 0xbff0000000000000ull, 0xbff0000000000000ull,  // its leaves
      0xbff0000000000000ull}},                                              // leaf on stem 2
    {2.0,
     "stem lng = 150 dbh = 0.160415 H/D 935.077 woodvolume = 6e-06 plant = oak age = 2\n",
     {0x3fc488771f801d63ull, 0x3fc488771f801d63ull, 0x3fc488771f801d63ull, 0xbff0000000000000ull,
      0x3fc9aa94e0f57f84ull, 0x3fc9aa94e0f57f84ull, 0xbff0000000000000ull, 0xbff0000000000000ull,
      0xbff0000000000000ull, 0xbff0000000000000ull}},
    // A fourth stem internode and a leaf on it appear before this step.
    {3.0,
     "stem lng = 200 dbh = 0.295971 H/D 675.742 woodvolume = 2.075e-05 plant = oak age = 3\n",
     {0x3fd2f130b4e6345dull, 0x3fd2f130b4e6345dull, 0x3fd2f130b4e6345dull,
      0x3fca09b6c7a2b91bull,  // above the branch: no fork mark
      0xbff0000000000000ull, 0x3fd3c6f924fee0e7ull, 0x3fd3c6f924fee0e7ull, 0xbff0000000000000ull,
      0xbff0000000000000ull, 0xbff0000000000000ull, 0xbff0000000000000ull, 0xbff0000000000000ull}},
    {4.0,
     "stem lng = 200 dbh = 0.295971 H/D 675.742 woodvolume = 2.075e-05 plant = oak age = 4\n",
     {0x3fd2f130b4e6345dull, 0x3fd2f130b4e6345dull, 0x3fd2f130b4e6345dull, 0x3fca09b6c7a2b91bull,
      0xbff0000000000000ull, 0x3fd3c6f924fee0e7ull, 0x3fd3c6f924fee0e7ull, 0xbff0000000000000ull,
      0xbff0000000000000ull, 0xbff0000000000000ull, 0xbff0000000000000ull, 0xbff0000000000000ull}},
    // Same clock: no step; the fork marks were consumed, so the stem's
    // internodes below the branch answer without them.
    {4.0,
     "",
     {0x3fd7ad7cdc34623dull, 0x3fd7ad7cdc34623dull, 0x3fd7ad7cdc34623dull, 0x3fca09b6c7a2b91bull,
      0xbff0000000000000ull, 0x3fd3c6f924fee0e7ull, 0x3fd3c6f924fee0e7ull, 0xbff0000000000000ull,
      0xbff0000000000000ull, 0xbff0000000000000ull, 0xbff0000000000000ull, 0xbff0000000000000ull}},
};

TEST(PluginEndToEnd, LibraryExportsStartPluginUnmangled) {
  ASSERT_NE(plugin().handle(), nullptr) << dlerror();
  EXPECT_NE(plugin().start(), nullptr);
}

// Starts the plug-in on `parameters`, grows the reference plant through the
// steps and compares every report line and diameter answer to the bit.
void runReferencePlant(const std::string& name, const char* parameters, const std::string& echo,
                       const Dimensions& dimensions, const std::vector<Step>& steps) {
  ASSERT_NE(plugin().handle(), nullptr) << dlerror();
  const std::string dir = "plugin_end_to_end";
  const std::string paramFile = writeFile(dir, name + ".par", parameters);
  std::ofstream transcript(scratchDir(dir) / (name + "-transcript.txt"));

  Host host(dimensions);
  PipeModel* model;
  {
    CapturedOutput capture;
    model = plugin().start()(paramFile, host.owner());
    capture.finish();
    transcript << capture.out();
    EXPECT_EQ(capture.out(),
              "loading pipe model module\ninitialisation pipeModel " + paramFile + "\n" + echo);
  }
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->decomp, nullptr);

  BrancDUVE& stem = host.mainStem();
  for (int i = 0; i < 3; ++i) host.internode(stem);
  host.internode(host.lateral(stem, 0, "leaf"));
  BrancDUVE& branch = host.lateral(stem, 2, "branch");
  host.internode(branch);
  host.internode(branch);
  host.internode(host.lateral(branch, 0, "leaf"));
  host.internode(host.lateral(branch, 1, "leaf"));
  host.internode(host.lateral(branch, 1, "leaf"));
  host.internode(host.lateral(stem, 2, "leaf"));

  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "clock " << step.clock);
    if (step.clock == 3.0 && step.line[0] != '\0') {
      host.internode(stem);
      host.internode(host.lateral(stem, 3, "leaf", 3.0));
    }
    CapturedOutput capture;
    host.beginGeometry(step.clock);
    capture.finish();
    transcript << capture.out();
    EXPECT_EQ(capture.out(), step.line);
    EXPECT_EQ(capture.err(), "");

    const std::vector<double> answers = host.askDiameters();
    ASSERT_EQ(answers.size(), step.diameters.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
      transcript << "  diameter " << i << " " << answers[i] << "\n";
      EXPECT_EQ(bits(answers[i]), step.diameters[i]) << "internode " << i << ": " << answers[i];
    }
  }

  // No length handler listens: the host's answer comes back untouched.
  EXPECT_EQ(host.askLength(stem, 12.5), 12.5);
  delete model;
}

TEST(PluginEndToEnd, SeveralStepsGiveExactReportsAndDiameters) {
  runReferencePlant("pipemodel", kParameters,
                    "optionBiomass 1 forkConductiveCoeff 0.8 leafConductiveCoeff 1"
                    " minEffectiveRingNumber 2 effctiveRingSlope 0.5\n",
                    kExactDimensions, std::vector<Step>(std::begin(kSteps), std::end(kSteps)));
}

// The same plant with coefficients and dimensions that no float holds
// exactly: every product and sum rounds, so one taken in double instead of
// float, or a clamp decided the other way on its boundary (met nine times
// here), changes the bits. Values: run "inexact" of
// tests/reference/end_to_end_reference.py.
const char* const kInexactParameters =
    "optionBiomass 0\n"
    "forkConductiveCoeff 0.7\n"
    "LeafConductiveCoeff 0.3\n"
    "minEffectiveRingNumber 1\n"
    "effectiveRingSlope 0.3\n";

const Dimensions kInexactDimensions{{43.7f, 43.7f, 0.0f}, {0.3f, 0.3f, 0.0f}, {7.3f, 7.3f, 0.0f},
                                    {0.7f, 0.7f, 0.0f},   {1.1f, 3.7f, 0.5f}, {0.9f, 0.9f, 0.0f}};

constexpr uint64_t kHost = 0xbff0000000000000ull;  // the host's own -1: no answer

TEST(PluginEndToEnd, InexactCoefficientsRoundInFloatToTheBit) {
  const std::vector<Step> steps = {
      {1.0,
       "stem lng = 131.1 dbh = 1.10129 H/D 119.042 woodvolume = 0.000283241 plant = oak age = 1\n",
       {0x3ff19ee10662cb41ull, 0x3ff19ee10662cb41ull, 0x3ff19ee10662cb41ull, kHost,
        0x3ff92c1ce261118aull, 0x3ff92c1ce261118aull, kHost, kHost, kHost, kHost}},
      {2.0,
       "stem lng = 131.1 dbh = 1.65956 H/D 78.9967 woodvolume = 0.000643193 plant = oak age = 2\n",
       {0x3ffa8d926ca59384ull, 0x3ffa8d926ca59384ull, 0x3ffa8d926ca59384ull, kHost,
        0x4002f7689c6ccfe4ull, 0x4002f7689c6ccfe4ull, kHost, kHost, kHost, kHost}},
      {3.0,
       "stem lng = 174.8 dbh = 2.40459 H/D 72.6944 woodvolume = 0.00141199 plant = oak age = 3\n",
       {0x40033c976b9f3d83ull, 0x40033c976b9f3d83ull, 0x40033c976b9f3d83ull, 0x3ffa48b557d792d4ull, kHost,
        0x40082286ae2bc4cbull, 0x40082286ae2bc4cbull, kHost, kHost, kHost, kHost, kHost}},
      {4.0,
       "stem lng = 174.8 dbh = 2.46085 H/D 71.0325 woodvolume = 0.0015813 plant = oak age = 4\n",
       {0x4003afd00d593a8eull, 0x4003afd00d593a8eull, 0x4003afd00d593a8eull, 0x400386155a4536e6ull, kHost,
        0x40082286ae2bc4cbull, 0x40082286ae2bc4cbull, kHost, kHost, kHost, kHost, kHost}},
      {4.0,
       "",
       {0x400c1fbb88d1adceull, 0x400c1fbb88d1adceull, 0x400c1fbb88d1adceull, 0x400386155a4536e6ull, kHost,
        0x40082286ae2bc4cbull, 0x40082286ae2bc4cbull, kHost, kHost, kHost, kHost, kHost}},
  };
  runReferencePlant("inexact", kInexactParameters,
                    "optionBiomass 0 forkConductiveCoeff 0.7 leafConductiveCoeff 0.3"
                    " minEffectiveRingNumber 1 effctiveRingSlope 0.3\n",
                    kInexactDimensions, steps);
}

// Two model objects share the channels; a notification naming one owner
// reaches only that owner's engine.
TEST(PluginEndToEnd, OwnersKeepTheirPlantsApart) {
  ASSERT_NE(plugin().handle(), nullptr) << dlerror();
  const std::string paramFile = writeFile("plugin_end_to_end", "owners.par", kParameters);
  Host first;
  Host second;
  PipeModel* firstModel;
  PipeModel* secondModel;
  {
    CapturedOutput quiet;
    firstModel = plugin().start()(paramFile, first.owner());
    secondModel = plugin().start()(paramFile, second.owner());
  }
  BrancDUVE& stem = first.mainStem();
  first.internode(stem);
  second.mainStem();

  CapturedOutput capture;
  first.beginGeometry(7.0);
  capture.finish();
  EXPECT_EQ(capture.out(), "stem lng = 50 dbh = 0 H/D inf woodvolume = 0 plant = oak age = 7\n");
  EXPECT_EQ(firstModel->geom->lastComputeTime, 7.0f);
  EXPECT_EQ(secondModel->geom->lastComputeTime, 0.0f);
  delete firstModel;
  delete secondModel;
}

}  // namespace
