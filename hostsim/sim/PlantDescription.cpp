/*
 * Turns a JSON plant description into a checked PlantDescription: the classes of axes, their
 * branching rules and the plant's own settings. The text passes through parseJsonDocument, then
 * JsonReader objects walk the value block by block, and the first fault throws with the file and
 * the JSON pointer. Checks that need several classes at once, such as rule targets and the shared
 * internode level, wait until all classes are read and indexed. Settings that can have no effect
 * become warnings in the result and do not stop the read. The query methods at the top answer from
 * the finished class list.
 */
#include "hostsim/sim/PlantDescription.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostsim/core/InputFile.h"
#include "hostsim/sim/JsonDocument.h"

using nlohmann::json;

// Clock units per growth unit: the inverse of rhythm times the parameter 123 that readClass
// stores. A rhythm of 0.5 with a parameter of 2 gives 1 / 0.5 / 2 = 1. For a class read here both
// factors are above 0 and their product is at most 100, so the period is finite and not below
// 0.01.
double ClassDescription::period() const {
  const float p123 = axisClass.reference.val1DParameter(123, axisClass.parameterSelector, nullptr, 1);
  return 1.0 / static_cast<double>(axisClass.rhythm) / static_cast<double>(p123);
}

// The pointer leads into `classes` and is good until that vector grows or is replaced. Null means
// that no class has the name.
const ClassDescription* PlantDescription::findClass(const std::string& name) const {
  // The growth simulation asks for every growth unit it adds: a plant of
  // many classes must not pay a scan each time.
  const auto it = classIndex_.find(name);
  // The index is a hint, checked before use: after a change to `classes` an entry may lie past the
  // end or lead to another name. The scan below then still finds the class, only more slowly.
  if (it != classIndex_.end() && it->second < classes.size() && classes[it->second].axisClass.name == name) {
    return &classes[it->second];
  }
  for (const ClassDescription& c : classes) {
    if (c.axisClass.name == name) return &c;
  }
  return nullptr;
}

// A shedAfter of 0 or less counts as not shedding; readClass accepts a value above 0 or leaves the
// default.
bool PlantDescription::sheds() const {
  for (const ClassDescription& c : classes) {
    if (c.shedAfter > 0.0) return true;
  }
  return false;
}

// True when some outcome depends on chance: a spread between individuals, a spread of length or
// angle within a class, or a rule whose laterals appear with a probability below 1. One such
// setting is enough.
bool PlantDescription::draws() const {
  if (individual.draws()) return true;
  for (const ClassDescription& c : classes) {
    if (c.lengthSd > 0.0 || c.angleSd > 0.0) return true;
    for (const BranchRule& r : c.branches) {
      if (r.probability < 1.0) return true;
    }
  }
  return false;
}

// Asks whether a light block is present, not whether it changes growth: a leaf class with an empty
// block counts. answersLight below asks about the response.
bool PlantDescription::usesLight() const {
  for (const ClassDescription& c : classes) {
    if (c.hasLight) return true;
  }
  return false;
}

// The thresholds decide here: a pruneBelow or dieBelow above 0 counts whatever its matching time
// is, and pruneAfter or dieAfter alone does not.
bool PlantDescription::answersLight() const {
  for (const ClassDescription& c : classes) {
    if (c.light.shootsAnswer() || c.light.pruneBelow > 0.0 || c.light.dieBelow > 0.0) return true;
  }
  return false;
}

// To be called again after `classes` changes, or lookups fall back to the scan. Of two classes
// with one name, emplace keeps the first, which is also the one the scan would return.
void PlantDescription::indexClasses() {
  classIndex_.clear();
  classIndex_.reserve(classes.size());
  for (std::size_t i = 0; i < classes.size(); ++i) classIndex_.emplace(classes[i].axisClass.name, i);
}

namespace {

// Largest growth-unit rate accepted: the plug-in counts period by period, so
// a tiny period would make every growth step crawl.
constexpr double kMaxRate = 100.0;
// Also bounds the list that readRule writes out for "all", which has one entry per position.
constexpr int kMaxTestsPerGu = 1000;
constexpr int kMaxCount = 16;
// Sizes the order sets in warnAboutWhatNeverGrows as well: with orders from 0 to 100 they need 101
// bits, and a maxOrder read from the file cannot lead past them.
constexpr int kMaxOrder = 100;
constexpr int kMaxRepeat = 1000;

// Text of the file quoted in a message, between double quotes.
std::string inQuotes(const std::string& text) { return "\"" + Orvex::excerpt(text) + "\""; }

using Reader = JsonReader;

// Why a name cannot stand in a report line, a CSV cell and a legend, or
// null. A spreadsheet takes a cell that begins with = + - @ (or a tab or a
// carriage return before one) for a formula, so no name may begin so.
// `isPlant`: the report line shows what follows a plant name's last '/'.
const char* unusableName(const std::string& name, bool isPlant) {
  // The name must not be empty, since front() and back() are read next. Callers see to it: text()
  // refuses an empty string, and a name taken from the file's name is tested for emptiness first.
  if (name.size() > 200) return "at most 200 bytes";
  if (name.front() == ' ' || name.back() == ' ') return "no blank at either end";
  if (std::string("=+-@").find(name.front()) != std::string::npos) {
    return "must not begin with = + - or @ (a spreadsheet would take it for a formula)";
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f) return "no control characters";
    // U+0080 to U+009F, C2 80 to C2 9F, are control characters too.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0 &&
        static_cast<unsigned char>(name[i + 1]) >= 0x80) {
      return "no control characters";
    }
    if (isPlant && c == '/') return "no '/'";
  }
  // printable() is expected to add one byte for each backslash and to leave other usable text as
  // it is: a\b has 3 bytes and must come out as 4. Any other length means that something else was
  // escaped, which after the checks above is put down to broken UTF-8.
  if (Orvex::printable(name).size() != name.size() + static_cast<std::size_t>(std::count(name.begin(), name.end(), '\\'))) {
    return "valid UTF-8";
  }
  return nullptr;
}



const std::string kPositive = "a number > 0";

// `sd`, when given, receives the law's relative standard deviation; a law
// read without it refuses the field.
GrowthLaw readLaw(const Reader& r, double* sd = nullptr) {
  if (sd) r.requireObject({"initial", "final", "approach", "sd"});
  else r.requireObject({"initial", "final", "approach"});
  const std::string unit = " (cm)";
  GrowthLaw law;
  // number() has also tested the value as a float, so the narrowing cannot turn a tiny positive
  // length into 0.
  law.initial = static_cast<float>(r.required("initial", kPositive + unit).number(0, 1e6, true, kPositive + unit));
  law.final = static_cast<float>(r.required("final", kPositive + unit).number(0, 1e6, true, kPositive + unit));
  const std::string fraction = "a number from 0 to 1";
  law.approach = static_cast<float>(r.required("approach", fraction).number(0, 1, false, fraction));
  // Without the field *sd is left untouched, so the caller's default stands.
  if (sd && r.has("sd")) *sd = r.field("sd").number(0, 1, false, "a number from 0 to 1 (relative to the law)");
  return law;
}

// Fields left out keep the defaults of BranchRule. The class name is only tested for being
// non-empty here: a rule may name its own class or one defined further down, so
// readPlantDescription looks the names up once all classes are read. `testsPerGu` must already be
// checked, as it sets the range of positions.
BranchRule readRule(const Reader& r, int testsPerGu) {
  r.requireObject({"class", "at", "count", "delay", "maxOrder", "probability", "units", "repeat"});
  BranchRule rule;
  rule.className = r.required("class", "the name of a class").text("the name of a class");
  const std::string position = "a whole number from 0 to " + std::to_string(testsPerGu - 1) +
                               " (an internode of the growth unit, 0 = base)";
  const std::string atNeed = "\"all\" or an array of internode positions";
  Reader at = r.required("at", atNeed);
  if (at.value().is_string()) {
    if (at.value().get<std::string>() != "all") at.fail("must be " + atNeed);
    // "all" is written out as positions, so that later code sees one form: with testsPerGu 3 it
    // becomes 0, 1, 2.
    for (int i = 0; i < testsPerGu; ++i) rule.at.push_back(i);
  } else {
    if (!at.value().is_array() || at.value().empty()) at.fail("must be " + atNeed);
    for (std::size_t i = 0; i < at.value().size(); ++i) {
      // Positions keep the file's order, and a repeated one is kept too: [2, 2] gives two entries.
      rule.at.push_back(at.item(i).whole(0, testsPerGu - 1, position));
    }
  }
  if (r.has("count")) {
    rule.count = r.field("count").whole(1, kMaxCount, "a whole number from 1 to " + std::to_string(kMaxCount));
  }
  if (r.has("delay")) {
    rule.delay = r.field("delay").number(0, 1e6, false, "a number >= 0 (clock units)");
  }
  if (r.has("maxOrder")) {
    rule.maxOrder = r.field("maxOrder").whole(1, kMaxOrder, "a whole number from 1 to " + std::to_string(kMaxOrder));
  }
  if (r.has("probability")) rule.probability = r.field("probability").number(0, 1, true, "a number > 0, at most 1");
  if (r.has("units")) {
    const std::string need = "[first, last]: growth units of the bearer, whole numbers >= 0 (0 its first), first <= last";
    Reader units = r.field("units");
    if (!units.value().is_array() || units.value().size() != 2) units.fail("must be " + need);
    rule.hasUnits = true;
    rule.firstUnit = units.item(0).whole(0, 1000000, need);
    rule.lastUnit = units.item(1).whole(0, 1000000, need);
    // Both ends belong to the range, so [2, 2] is one growth unit. [3, 1] is refused at its second
    // item, the pointer ending in /units/1.
    if (rule.lastUnit < rule.firstUnit) units.item(1).fail("must be " + need);
  }
  if (r.has("repeat")) {
    rule.repeat = r.field("repeat").whole(0, kMaxRepeat, "a whole number from 0 to " + std::to_string(kMaxRepeat));
  }
  return rule;
}

// Every field is optional, unlike in the bend, establishment and dominance blocks: an empty object
// passes, and readClass still sets hasVigour for it.
Vigour readVigour(const Reader& r) {
  r.requireObject({"perOrder", "halfDepth", "halfAge"});
  Vigour v;
  if (r.has("perOrder")) v.perOrder = r.field("perOrder").number(0, 1, true, "a number > 0, at most 1");
  if (r.has("halfDepth")) {
    v.halfDepth = r.field("halfDepth").number(0, 1e6, true, "a number > 0 (internodes of the bearer above)");
  }
  if (r.has("halfAge")) {
    v.halfAge = r.field("halfAge").number(0, 1e6, true, "a number > 0 (growth periods the axis has lived)");
  }
  return v;
}

Bend readBend(const Reader& r) {
  r.requireObject({"toVertical", "perInternode", "tip"});
  Bend b;
  const std::string degrees = "a number of degrees from 0 to 180 (0: up, 90: level)";
  b.toVertical = r.required("toVertical", degrees).number(0, 180, false, degrees);
  const std::string turn = "a number of degrees > 0, at most 180";
  b.perInternode = r.required("perInternode", turn).number(0, 180, true, turn);
  // The tip is optional, but once given it needs both of its fields; hasTip tells a missing tip
  // from one whose values are 0.
  if (r.has("tip")) {
    const Reader tip = r.field("tip");
    tip.requireObject({"toVertical", "beyond"});
    b.hasTip = true;
    b.tipToVertical = tip.required("toVertical", degrees).number(0, 180, false, degrees);
    const std::string along = "a number >= 0 (cm along the axis from its base)";
    b.tipBeyond = tip.required("beyond", along).number(0, 1e9, false, along);
  }
  return b;
}

Establishment readEstablishment(const Reader& r) {
  r.requireObject({"from", "over"});
  Establishment e;
  const std::string share = "a number > 0, at most 1 (of the length law, in the axis's first growth unit)";
  e.from = r.required("from", share).number(0, 1, true, share);
  const std::string over = "a number > 0 (growth units)";
  e.over = r.required("over", over).number(0, 1e6, true, over);
  return e;
}

Dominance readDominance(const Reader& r) {
  r.requireObject({"fadesFrom", "halfAge"});
  Dominance d;
  const std::string from = "a number >= 0 (growth periods of the axis at full growth)";
  d.fadesFrom = r.required("fadesFrom", from).number(0, 1e6, false, from);
  const std::string half = "a number > 0 (growth periods that halve the axis's own growth)";
  d.halfAge = r.required("halfAge", half).number(0, 1e6, true, half);
  return d;
}

// A field of the light block that only one kind of class can use.
void refuseOnKind(const Reader& r, const char* key, bool leaf) {
  // `leaf` is the kind of the class being read, not the kind that may have the key. The two texts
  // fit the keys passed today, woodFactor for a leaf, clumping and leafAngle for wood; another key
  // would need its own wording.
  if (!r.has(key)) return;
  r.field(key).fail(leaf ? "only woody classes have it; a leaf's shade is its area's"
                         : "only leaf classes have it; wood shades by its woodFactor");
}

// The response fields of a woody class's light block.
void readResponse(const Reader& r, ClassLight& light) {
  const std::string share = "a relative irradiance from 0 to 1";
  const std::string time = "a number > 0 (clock units)";
  if (r.has("compensation")) light.compensation = r.field("compensation").number(0, 1, false, share);
  if (r.has("saturation")) light.saturation = r.field("saturation").number(0, 1, true, "a relative irradiance > 0, at most 1");
  // Tested whenever a compensation is given; a missing saturation takes part with its default.
  // Equal values are refused too, as no range would lie between no growth and full growth. The
  // error points at a field that stands in the file: with compensation 0.4 and saturation 0.3 at
  // the saturation, with compensation alone at that.
  if (r.has("compensation") && !(light.saturation > light.compensation)) {
    r.field(r.has("saturation") ? "saturation" : "compensation")
        .fail("the saturation must be above the compensation (shoots grow fully at the first, not at all below the "
              "second)");
  }
  // A threshold and its time are read independently: either may stand without the other, which
  // then keeps its default.
  if (r.has("pruneBelow")) light.pruneBelow = r.field("pruneBelow").number(0, 1, true, "a relative irradiance > 0, at most 1");
  if (r.has("pruneAfter")) light.pruneAfter = r.field("pruneAfter").number(0, 1e6, true, time);
  if (r.has("dieBelow")) light.dieBelow = r.field("dieBelow").number(0, 1, true, "a relative irradiance > 0, at most 1");
  if (r.has("dieAfter")) light.dieAfter = r.field("dieAfter").number(0, 1e6, true, time);
}

ClassLight readLight(const Reader& r, bool leaf) {
  // The fields of both kinds are let through here, so that one on the wrong kind of class is
  // refused below with the reason instead of as an unknown field.
  r.requireObject({"clumping", "leafAngle", "woodFactor", "compensation", "saturation", "pruneBelow", "pruneAfter",
                   "dieBelow", "dieAfter"});
  ClassLight light;
  if (leaf) {
    refuseOnKind(r, "woodFactor", leaf);
    for (const char* key : {"compensation", "saturation", "pruneBelow", "pruneAfter", "dieBelow", "dieAfter"}) {
      if (r.has(key)) r.field(key).fail("only woody classes answer to light; a leaf grows as its laws say");
    }
    if (r.has("clumping")) light.clumping = r.field("clumping").number(0, 1, true, "a number > 0, at most 1");
    if (r.has("leafAngle")) {
      light.leafAngle = r.field("leafAngle").number(0.01, 100, false,
                                                   "a number from 0.01 to 100 (1: spherical, above 1 flatter leaves)");
    }
  } else {
    refuseOnKind(r, "clumping", leaf);
    refuseOnKind(r, "leafAngle", leaf);
    if (r.has("woodFactor")) {
      light.woodFactor = r.field("woodFactor").number(0, 10, false, "a number from 0 to 10 (1: wood shades as its surface)");
    }
    readResponse(r, light);
  }
  return light;
}

// The order of reading matters: the kind comes before the fields that depend on it, and testsPerGu
// before the branches, whose positions it limits. A field that does not suit the kind is refused
// rather than ignored, so the file cannot promise an effect that the class will not have.
ClassDescription readClass(const Reader& r) {
  r.requireObject({"name", "kind", "internodeLevel", "rhythm", "parameter123", "testsPerGu", "maxGrowthUnits",
                   "length", "diameter", "lifespan", "angle", "angleSd", "divergence", "shedAfter", "vigour", "bend", "establishment", "dominance",
                   "light", "branches"});
  ClassDescription c;
  AxisClass& a = c.axisClass;
  Reader name = r.required("name", "a class name");
  a.name = name.text("a non-empty class name");
  if (const char* why = unusableName(a.name, false)) name.fail(std::string("must be a class name: ") + why);

  const std::string kindNeed = "\"woody\" or \"leaf\"";
  Reader kind = r.required("kind", kindNeed);
  if (!kind.value().is_string()) kind.fail("must be " + kindNeed);
  const std::string k = kind.value().get<std::string>();
  if (k == "woody") a.axisKind = 0;
  else if (k == "leaf") a.axisKind = 2;
  else kind.fail("must be " + kindNeed);

  // Internodes lie in growth units unless the file says otherwise. For leaf axes this also decides
  // their memory: PlantAssembly::makeAxis takes a pool block at level 1 only, so a leaf class left
  // at 2 has its axes allocated singly.
  a.internodeLevel = 2;
  if (r.has("internodeLevel")) {
    a.internodeLevel = r.field("internodeLevel").whole(1, 2, "1 (internodes on the axis) or 2 (in growth units)");
  }

  const std::string rate = "a number > 0 (growth units per clock unit)";
  a.rhythm = static_cast<float>(r.required("rhythm", rate).number(0, kMaxRate, true, rate + ", at most 100"));
  float p123 = 1.0f;
  if (r.has("parameter123")) p123 = static_cast<float>(r.field("parameter123").number(0, kMaxRate, true, kPositive));
  // Each factor may be within 100 while the product is not: 50 x 3 = 150 is refused. Without
  // parameter123 the factor is 1 and the rhythm alone cannot exceed the limit, so the field named
  // in the error does stand in the file.
  if (static_cast<double>(a.rhythm) * static_cast<double>(p123) > kMaxRate) {
    r.field("parameter123").fail("rhythm x parameter123 must not exceed 100 growth units per clock unit");
  }
  // period() reads this parameter back through the selector set on the next line, so a missing
  // field must be stored as 1 as well.
  a.reference.setParameter(123, {p123});
  a.parameterSelector = 0;

  const std::string tests = "a whole number >= 1";
  a.testsPerGu = r.required("testsPerGu", tests).whole(1, kMaxTestsPerGu, tests + ", at most 1000");
  c.maxGrowthUnits = r.required("maxGrowthUnits", tests).whole(1, 1000000, tests);
  // Only the length law may carry a spread: readLaw gets no place for one with the diameter, and
  // an "sd" there is refused as unknown.
  a.length = readLaw(r.required("length", "an object with initial, final and approach"), &c.lengthSd);
  a.diameter = readLaw(r.required("diameter", "an object with initial, final and approach"));

  if (c.isLeaf()) {
    const std::string life = "a number > 0 (clock units from bud to fall)";
    c.lifespan = r.required("lifespan", life).number(0, 1e9, true, life);
  } else if (r.has("lifespan")) {
    r.field("lifespan").fail("only leaf classes fall");
  }
  if (r.has("shedAfter")) {
    if (c.isLeaf()) r.field("shedAfter").fail("only woody classes are shed; leaves fall after their lifespan");
    c.shedAfter = r.field("shedAfter").number(0, 1e9, true, "a number > 0 (clock units without a living leaf)");
  }
  if (r.has("vigour")) {
    if (c.isLeaf()) r.field("vigour").fail("only woody classes have a vigour; a leaf grows as its laws say");
    c.hasVigour = true;
    c.vigour = readVigour(r.field("vigour"));
  }
  if (r.has("bend")) {
    if (c.isLeaf()) r.field("bend").fail("only woody classes bend; a leaf keeps its insertion");
    c.hasBend = true;
    c.bend = readBend(r.field("bend"));
  }
  if (r.has("establishment")) {
    if (c.isLeaf()) r.field("establishment").fail("only woody classes have it; a leaf grows as its laws say");
    c.hasEstablishment = true;
    c.establishment = readEstablishment(r.field("establishment"));
  }
  if (r.has("dominance")) {
    if (c.isLeaf()) r.field("dominance").fail("only woody classes have it; a leaf grows as its laws say");
    c.hasDominance = true;
    c.dominance = readDominance(r.field("dominance"));
  }
  if (r.has("light")) {
    // Set for an empty block too; usesLight() goes by this flag and not by the values.
    c.hasLight = true;
    c.light = readLight(r.field("light"), c.isLeaf());
  }
  if (r.has("angle")) c.angle = r.field("angle").number(0, 180, false, "a number of degrees from 0 to 180");
  if (r.has("angleSd")) c.angleSd = r.field("angleSd").number(0, 90, false, "a number of degrees from 0 to 90");
  if (r.has("divergence")) {
    c.divergence = r.field("divergence").number(0, 360, false, "a number of degrees from 0 to 360");
  }

  if (r.has("branches")) {
    Reader branches = r.field("branches");
    branches.requireArray();
    // An empty array is accepted on a leaf, since it bears nothing.
    if (c.isLeaf() && !branches.value().empty()) branches.fail("a leaf bears no axes");
    for (std::size_t i = 0; i < branches.value().size(); ++i) {
      c.branches.push_back(readRule(branches.item(i), a.testsPerGu));
    }
  }
  return c;
}


// Warnings about what can never take effect. An axis's order is its
// bearer's + 1, the stem's 0, and a rule bears laterals only while their
// order stays within its maxOrder: following the rules from the stem gives
// every order at which each class can grow.
void warnAboutWhatNeverGrows(PlantDescription& d, const Reader& classes) {
  const std::size_t n = d.classes.size();
  // Takes for granted that the class exists: findClass's result is not tested for null before the
  // subtraction. This function must therefore run after the stem and every rule's class have been
  // looked up.
  const auto indexOf = [&](const std::string& name) {
    return static_cast<std::size_t>(d.findClass(name) - d.classes.data());
  };
  // Bit k of a class's set means that the class can grow at order k.
  std::vector<std::bitset<kMaxOrder + 1>> orders(n);
  std::vector<bool> borne(n, false);  // named by some rule
  for (const ClassDescription& c : d.classes) {
    for (const BranchRule& rule : c.branches) borne[indexOf(rule.className)] = true;
  }
  std::vector<std::pair<std::size_t, int>> toFollow;  // (class, order) reached and not yet followed
  const std::size_t stem = indexOf(d.stemClass);
  orders[stem].set(0);
  toFollow.emplace_back(stem, 0);
  // Each pair of class and order enters the list once, when its bit is set, so the walk ends even
  // where classes bear each other in a circle. A stem class that bears itself with maxOrder 3 is
  // followed at orders 0, 1, 2 and 3; order 4 is refused by the rule.
  while (!toFollow.empty()) {
    // Copied, not referenced: pop_back on the next line destroys the element.
    const auto [bearer, order] = toFollow.back();
    toFollow.pop_back();
    for (const BranchRule& rule : d.classes[bearer].branches) {
      // Comes before the bit is tested: bitset::test throws for a position outside the set, and
      // maxOrder keeps the order within it.
      if (order + 1 > rule.maxOrder) continue;
      const std::size_t lateral = indexOf(rule.className);
      if (orders[lateral].test(static_cast<std::size_t>(order + 1))) continue;
      orders[lateral].set(static_cast<std::size_t>(order + 1));
      toFollow.emplace_back(lateral, order + 1);
    }
  }

  for (std::size_t i = 0; i < n; ++i) {
    const ClassDescription& c = d.classes[i];
    const Reader item = classes.item(i);
    if (orders[i].none()) {
      d.warnings.push_back(item.message("class " + inQuotes(c.axisClass.name) + " never grows: " +
                                        (borne[i] ? "no rule that bears it takes effect"
                                                  : "it is not the stem and no rule bears it")));
      continue;  // its own rules are moot
    }
    // The search ends because a class without any order was skipped above.
    int lowest = 0;
    while (!orders[i].test(static_cast<std::size_t>(lowest))) ++lowest;
    for (std::size_t j = 0; j < c.branches.size(); ++j) {
      const BranchRule& rule = c.branches[j];
      // The lowest order decides alone, since higher ones only raise the laterals' order. A class
      // that grows at orders 2 and 3 gets a warning for a rule with maxOrder 2, as 2 + 1 is above
      // it, and none for maxOrder 3.
      if (lowest + 1 <= rule.maxOrder) continue;
      d.warnings.push_back(item.field("branches").item(j).message(
          "never takes effect: class " + inQuotes(c.axisClass.name) + " grows at order " + std::to_string(lowest) +
          " or higher, so these laterals would be of order " + std::to_string(lowest + 1) +
          " or higher, above the rule's maxOrder " + std::to_string(rule.maxOrder)));
    }
  }
}

}  // namespace

namespace {

// The file's name without its folder and its last extension.
std::string nameFromSource(const std::string& source) {
  // "plants/oak.v2.json" gives "oak.v2". A dot at the very start is no extension, so ".json" stays
  // whole. A source ending in '/' gives an empty name, which the caller refuses unless the file
  // has a "name".
  const std::size_t slash = source.rfind('/');
  std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

namespace {

// `shown`: the source's name as messages quote it.
PlantDescription readPlantDescription(const json& root, const std::string& sourceName, const std::string& shown) {

  PlantDescription d;
  // The unescaped source name goes into the data, while `shown` serves the messages. The short
  // name set next is a fallback that a "name" in the file replaces.
  d.plantName = sourceName;
  d.name = nameFromSource(sourceName);
  Reader r(shown, root, "");
  r.requireObject({"name", "stem", "tunedUpTo", "classes", "position", "years", "individual"});
  if (r.has("years")) {
    Reader years = r.field("years");
    years.requireObject({"wood"});
    if (years.has("wood")) {
      d.yearsWood = years.field("wood").number(0, 1, false, "a number from 0 to 1 (the share of a year's factor)");
    }
  }
  if (r.has("individual")) {
    Reader individual = r.field("individual");
    individual.requireObject({"shootSd", "foliageSd"});
    const char* spread = "a number from 0 to 0.5 (relative to the length laws)";
    if (individual.has("shootSd")) d.individual.shootSd = individual.field("shootSd").number(0, 0.5, false, spread);
    if (individual.has("foliageSd")) {
      d.individual.foliageSd = individual.field("foliageSd").number(0, 0.5, false, spread);
    }
  }
  if (r.has("position")) {
    Reader position = r.field("position");
    position.requireArray();
    if (position.value().size() != 2) position.fail("must be [x, y], in cm");
    const char* need = "a coordinate in cm, from -1e6 to 1e6";
    d.positionX = position.item(0).number(-1e6, 1e6, false, need);
    d.positionY = position.item(1).number(-1e6, 1e6, false, need);
    d.hasPosition = true;
  }
  if (r.has("name")) {
    Reader name = r.field("name");
    d.name = name.text("a plant name");
    if (const char* why = unusableName(d.name, true)) name.fail(std::string("must be a plant name: ") + why);
  } else if (const char* why = d.name.empty() ? "not empty" : unusableName(d.name, true)) {
    // Reported at the root, which message() prints as "/", because the file has no name field to
    // point at.
    r.fail("the plant's name, taken from the file's name, must be a plant name: " + std::string(why) +
           "; give the description a \"name\"");
  }
  if (r.has("tunedUpTo")) {
    d.tunedUpTo = r.field("tunedUpTo").number(0, 1e9, true, "a number > 0 (clock units)");
  }
  Reader stem = r.required("stem", "the name of the main stem's class");
  d.stemClass = stem.text("the name of a class");

  Reader classes = r.required("classes", "an array of axis classes");
  classes.requireArray();
  if (classes.value().empty()) classes.fail("must hold at least one class");
  std::set<std::string> names;
  for (std::size_t i = 0; i < classes.value().size(); ++i) {
    Reader item = classes.item(i);
    d.classes.push_back(readClass(item));
    // The class is already in the list here, but fail() throws, so no description with a duplicate
    // leaves this function.
    if (!names.insert(d.classes.back().axisClass.name).second) {
      item.field("name").fail("class " + inQuotes(d.classes.back().axisClass.name) + " is defined twice");
    }
  }
  // Must follow the last push_back: `stemClass` and the pointers findClass gives out from here on
  // lead into the vector, which may not grow any more.
  d.indexClasses();

  const ClassDescription* stemClass = d.findClass(d.stemClass);
  if (!stemClass) stem.fail("unknown class " + inQuotes(d.stemClass));
  if (stemClass->isLeaf()) stem.fail("the main stem must be of a woody class");

  for (std::size_t i = 0; i < d.classes.size(); ++i) {
    const ClassDescription& c = d.classes[i];
    Reader item = classes.item(i);
    // The growth step walks every woody axis at the stem's internode level.
    if (!c.isLeaf() && c.axisClass.internodeLevel != stemClass->axisClass.internodeLevel) {
      // The field may be missing from the file: a woody class that leaves it out has level 2 and
      // is refused under a stem of level 1. field() builds the pointer all the same, so the
      // message shows where the value belongs.
      item.field("internodeLevel")
          .fail("woody classes must share the stem's internode level (" +
                std::to_string(stemClass->axisClass.internodeLevel) + ")");
    }
    // Comparing addresses works because both are elements of d.classes.
    if (&c != stemClass && c.hasLight) {
      for (const char* key : {"dieBelow", "dieAfter"}) {
        if (!item.field("light").has(key)) continue;
        d.warnings.push_back(item.field("light").field(key).message(
            "never takes effect: a plant dies by its stem's class, and this is class " + inQuotes(c.axisClass.name)));
      }
    }
    for (std::size_t j = 0; j < c.branches.size(); ++j) {
      if (!d.findClass(c.branches[j].className)) {
        item.field("branches").item(j).field("class").fail("unknown class " + inQuotes(c.branches[j].className));
      }
    }
  }
  // Needs the index and the checked rule names from above, since it looks every class up without
  // testing for failure.
  warnAboutWhatNeverGrows(d, classes);
  return d;
}

}  // namespace

PlantDescription parsePlantDescription(const std::string& text, const std::string& sourceName) {
  try {
    const std::string shown = Orvex::printable(sourceName);
    // The parsed JSON is a temporary that lives until the call returns. The readers hold
    // references to it and to `shown`, so none may be kept in the result.
    return readPlantDescription(parseJsonDocument(text, shown), sourceName, shown);
  } catch (const JsonDocumentError& e) {
    // Parse errors and failed checks both arrive here and leave as the one type that describes a
    // bad plant description, with the text unchanged.
    throw PlantDescriptionError(e.what());
  }
}

PlantDescription loadPlantDescription(const std::string& path) {
  // The plant's name is the path, and the plug-in prints it on every report
  // line: a line break in it would split them.
  for (char c : path) {
    // Through unsigned char, because where char is signed the bytes of a non-ASCII name are
    // negative and would pass for control characters.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      throw PlantDescriptionError(Orvex::printable(path) +
                                  ": the file name holds a control character, which would break the report lines "
                                  "that name the plant");
    }
  }
  std::string text;
  try {
    text = Orvex::readInputFile(path);
  } catch (const Orvex::InputFileError& e) {
    throw PlantDescriptionError(e.what());
  }
  return parsePlantDescription(text, path);
}
