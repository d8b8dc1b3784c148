#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/AxisClass.h"
#include "host/OrvexExport.h"
#include "hostsim/sim/growth/Individual.h"

// A plant described in JSON: its axis classes, how each grows and what it
// bears. The schema, with units and the botany behind each field, is in
// docs/plant-description.md; data/young-conifer.json and data/open-grown-oak.json are the shipped examples.

// Where a class bears laterals on each growth unit it grows.
struct BranchRule {
  std::string className;  // class of the lateral
  std::vector<int> at;    // internode positions within the new growth unit, 0 = base
  int count = 1;          // laterals per listed position
  double delay = 0.0;     // clock units between the growth unit and its laterals
  int maxOrder = 1;       // a lateral appears only while its order stays <= this (stem: 0)
  double probability = 1.0;  // chance that each lateral appears; below 1 the plant draws for each
  // With "units": [first, last] the rule bears only on the bearer's growth
  // units first to last (0 its first), as where a stem parts into limbs.
  bool hasUnits = false;
  int firstUnit = 0;
  int lastUnit = 0;
  // Times the rule bears its laterals again at the same place, each a clock
  // unit after the one before appeared: yearly cohorts of needles on a side
  // shoot that goes on growing.
  int repeat = 0;
};

// How strongly the laterals of a class grow where they stand. Each of their
// growth units has testsPerGu x vigour internodes (rounded; none below one
// half), where an axis's vigour is its bearer's (the stem's is 1) times
// perOrder^(order - 1) x 0.5^(depth / halfDepth) x 0.5^(age / halfAge),
// depth being the number of the bearer's internodes above the one that
// bears the axis, age the growth periods the axis has lived. Lower
// laterals, overtopped by their bearer, thus grow slower, and hold back
// what they bear; laterals of higher orders grow slower still.
struct Vigour {
  double perOrder = 1.0;   // factor per order above the first, 0 to 1
  double halfDepth = 0.0;  // internodes of the bearer above; 0: depth does not matter
  // Growth periods the axis has lived (grown or not) that halve its vigour
  // again; 0: age does not matter.
  double halfAge = 0.0;
};

// How a class's axes turn as they grow: each internode after the first
// turns, in its vertical plane, by at most perInternode degrees toward
// toVertical degrees from the upward vertical (0 up, 90 level, 180 down).
// With a tip, the internodes that start past tipBeyond cm along the axis
// aim at tipToVertical instead: a branch that droops near the stem and
// turns up at its far end.
struct Bend {
  double toVertical = 0.0;
  double perInternode = 0.0;
  bool hasTip = false;
  double tipToVertical = 0.0;
  double tipBeyond = 0.0;
};

// A seedling's short first shoots: the length law of the axis's growth
// unit k (0 its first) is scaled by from + (1 - from) x k / over while
// k < over.
struct Establishment {
  double from = 1.0;
  double over = 0.0;
};

// An axis's own growth, not that of what it bears: full for its first
// fadesFrom growth periods, then 0.5^((periods - fadesFrom) / halfAge) of
// it. A leader that gives way to the limbs below it.
struct Dominance {
  double fadesFrom = 0.0;
  double halfAge = 0.0;
};

// How a class meets light: its "light" block. A plant of which any class
// has one grows in the run's light model (hostsim/sim/light/), which then
// lights every plant of the run; the fields a class leaves out keep the
// defaults below, which are also those of a class without the block.
struct ClassLight {
  // Optics, leaf classes: the clumping index (1: leaves spread at random
  // in their cell; below, bunched on shoots, so that they shade each other
  // and pass more light between the bunches), and the leaves' angle
  // distribution as the ratio of an ellipsoid's horizontal to vertical
  // semi-axis (1: spherical, whose shadow is half the leaf area from any
  // direction; above 1 flatter leaves, below 1 more upright ones).
  double clumping = 1.0;
  double leafAngle = 1.0;
  // Optics, woody classes: the wood's shadow as a share of that of leaves
  // of half its bark surface (a randomly turned cylinder casts the shadow
  // of spherical leaves of half its surface); 0: the wood casts none.
  double woodFactor = 1.0;

  // Response, woody classes (hostsim/sim/growth/ShootLight.h, SelfPruning.h,
  // Starvation.h); relative irradiance 0 to 1, times in clock units. The
  // defaults answer to nothing: a class grows as in the open.
  // A growth unit grows testsPerGu x vigour x the light factor internodes:
  // 1 at or above `saturation` of the light at the axis's apex, 0 at or
  // below `compensation`, linear between; 0 saturation: no factor.
  double compensation = 0.0;
  double saturation = 0.0;
  // A lateral whose crown (its leaves and those of all it bears) stays
  // below `pruneBelow` for `pruneAfter` dies and is shed with all it bears;
  // 0: never.
  double pruneBelow = 0.0;
  double pruneAfter = 3.0;
  // The stem's class: the plant dies when its crown's light stays below
  // `dieBelow` for `dieAfter`, or once it is lit and bears no leaf; 0:
  // never.
  double dieBelow = 0.0;
  double dieAfter = 3.0;

  bool shootsAnswer() const { return saturation > 0.0; }
};

struct ORVEX_EXPORT ClassDescription {
  AxisClass axisClass;      // what the host's axes and the plug-in read
  int maxGrowthUnits = 1;   // the axis stops growing after that many
  double lifespan = 0.0;    // leaf classes: clock units from bud to fall; 0 for woody classes
  double angle = 45.0;      // drawing only: degrees between the lateral and its bearer
  // Standard deviation, in degrees, of `angle` between axes of the class:
  // each axis draws its own when it appears; 0: no draw.
  double angleSd = 0.0;
  double divergence = 137.5;  // degrees around the bearer between successive laterals of this class
  // Woody laterals: clock units without a living leaf on the axis or on what
  // it bears, after which the axis is shed with all it bears; 0: never.
  double shedAfter = 0.0;
  bool hasVigour = false;
  Vigour vigour;
  // Woody classes: without a bend an axis runs straight from its insertion.
  bool hasBend = false;
  Bend bend;
  // Woody classes: without it every internode follows the length law.
  bool hasEstablishment = false;
  Establishment establishment;
  // Without it an axis keeps its own growth as its vigour and light say.
  bool hasDominance = false;
  Dominance dominance;
  // Relative standard deviation of the length law between axes of the
  // class: each axis draws its own factor when it appears; 0: no draw.
  double lengthSd = 0.0;
  // Whether the class has a "light" block, and what it says.
  bool hasLight = false;
  ClassLight light;
  std::vector<BranchRule> branches;

  bool isLeaf() const { return axisClass.axisKind == 2; }
  // Clock units between two growth units: 1 / rhythm / parameter 123.
  double period() const;
};

struct ORVEX_EXPORT PlantDescription {
  std::string plantName;  // the source's path, for messages
  // The plant's name in reports, tables and pictures: the description's
  // "name", else the source's file name without folder and extension.
  std::string name;
  std::string stemClass;
  // The last clock value at which the description's growth was checked
  // against published figures; 0: not stated.
  double tunedUpTo = 0.0;
  std::vector<ClassDescription> classes;
  // The "years" block: the share of a year's factor that every leaf older
  // than the year works at (hostsim/sim/growth/YearWood.h); 0: only the
  // year's own leaves answer to it.
  double yearsWood = 0.0;
  // The "individual" block: the spreads of the plant's own factors
  // (hostsim/sim/growth/Individual.h); none without it.
  growth::Individual individual;
  // The plant's place in a stand, its stem's base, in cm: the description's
  // "position": [x, y], when it gives one.
  bool hasPosition = false;
  double positionX = 0.0;
  double positionY = 0.0;
  // What in the description can never take effect, each "<file>: <JSON
  // pointer>: <what>"; the plant grows all the same.
  std::vector<std::string> warnings;

  // Whether any class sheds, or any rule or law draws from the plant's
  // random stream.
  bool sheds() const;
  bool draws() const;
  // Whether the plant grows in a light model: a class has a "light" block.
  bool usesLight() const;
  // Whether its growth answers to light: a class's shoots, pruning or
  // death do.
  bool answersLight() const;

  // The first class of that name, or null.
  const ClassDescription* findClass(const std::string& name) const;
  // Lets findClass find the classes there are now in constant time;
  // parsePlantDescription calls it. A class added or renamed later is still
  // found, by a scan.
  void indexClasses();

 private:
  std::unordered_map<std::string, std::size_t> classIndex_;  // name -> first position in `classes`
};

// A description that cannot be used; what() reads "<file>: <where>: <what>",
// where <where> is a JSON pointer (/classes/1/testsPerGu) or a line and
// column for malformed JSON.
class ORVEX_EXPORT PlantDescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses a description; `sourceName` names it in errors and becomes the
// plant's name. Comments (// and /* */) are allowed. Throws
// PlantDescriptionError.
ORVEX_EXPORT PlantDescription parsePlantDescription(const std::string& text, const std::string& sourceName);

// Reads and parses the file at `path`. A missing or unreadable file, one
// that is not a regular file or is larger than 64 MiB, and a path holding a
// control character (the plant's name is printed on every report line)
// throw PlantDescriptionError naming the path and the reason.
ORVEX_EXPORT PlantDescription loadPlantDescription(const std::string& path);
