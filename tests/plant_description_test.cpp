/*
 * Checks how plant descriptions written as JSON are read into fields, and the exact message with
 * which a bad one is refused. The shared starting point is kBase, a small valid plant: many tests
 * parse it into a JSON tree, change it at a JSON pointer, dump it and hand the text to
 * parsePlantDescription. Where a tree could not hold the fault, such as a repeated key or a number
 * past a double, the test edits the text itself. Refusals arrive as PlantDescriptionError, while
 * rules and classes that can never act come back in the description's warnings. The tests share
 * constants only, so their order does not matter.
 */
#include "hostsim/sim/PlantDescription.h"

#include <time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

using nlohmann::json;

namespace {

// A small valid plant; each case below breaks one thing in it.
const char* const kBase = R"({
  // comments are allowed
  "stem": "trunk",
  "classes": [
    { "name": "trunk", "kind": "woody", "rhythm": 2, "parameter123": 0.5, "testsPerGu": 3,
      "maxGrowthUnits": 10,
      "length": { "initial": 5, "final": 2, "approach": 0.1 },
      "diameter": { "initial": 0.5, "final": 1, "approach": 0 },
      "branches": [ { "class": "leaf", "at": "all", "delay": 0.5, "maxOrder": 2 },
                    { "class": "twig", "at": [0, 2], "count": 2 } ] },
    { "name": "leaf", "kind": "leaf", "internodeLevel": 1, "rhythm": 1, "testsPerGu": 1,
      "maxGrowthUnits": 1, "lifespan": 2,
      "length": { "initial": 3, "final": 3, "approach": 0 },
      "diameter": { "initial": 1, "final": 1, "approach": 0 } },
    /* a second woody class */
    { "name": "twig", "kind": "woody", "rhythm": 1, "testsPerGu": 2, "maxGrowthUnits": 4,
      "length": { "initial": 2, "final": 1, "approach": 1 },
      "diameter": { "initial": 0.2, "final": 0.2, "approach": 0 } }
  ]
})";

// Turns a refusal into a string that can be compared whole. Any other exception type passes
// through and fails the calling test, so a raw error of the JSON library is not mistaken for a
// proper refusal.
std::string errorOf(const std::string& text) {
  try {
    parsePlantDescription(text, "plant.json");
  } catch (const PlantDescriptionError& e) {
    return e.what();
  }
  // Real messages here start with the file's name, so this marker cannot be mistaken for one;
  // AKeyGivenTwiceIsAnError also compares against it to show that a text was accepted.
  return "(no error)";
}

// Fields that kBase writes are checked beside fields it leaves out, so the defaults are pinned
// here too: internodeLevel 2, count 1, maxOrder 1, delay 0 and parameter 123 at 1.
TEST(PlantDescription, ReadsEveryFieldOfAValidPlant) {
  const PlantDescription d = parsePlantDescription(kBase, "forest/plant.json");
  // The second argument is kept whole, folder included; it is also the prefix of the error
  // messages. The short name without folder and extension is a separate field.
  EXPECT_EQ(d.plantName, "forest/plant.json");
  EXPECT_EQ(d.stemClass, "trunk");
  ASSERT_EQ(d.classes.size(), 3u);

  const ClassDescription& trunk = *d.findClass("trunk");
  EXPECT_EQ(trunk.axisClass.axisKind, 0);
  EXPECT_EQ(trunk.axisClass.internodeLevel, 2);  // the default
  EXPECT_EQ(trunk.axisClass.testsPerGu, 3);
  EXPECT_EQ(trunk.axisClass.rhythm, 2.0f);
  // Compared as float for equality: 0.5 has an exact binary form, so no tolerance is needed.
  EXPECT_EQ(trunk.axisClass.reference.val1DParameter(123, 0, nullptr, 1), 0.5f);
  EXPECT_EQ(trunk.period(), 1.0);  // 1 / 2 / 0.5
  EXPECT_EQ(trunk.maxGrowthUnits, 10);
  EXPECT_EQ(trunk.axisClass.length.initial, 5.0f);
  EXPECT_EQ(trunk.axisClass.length.final, 2.0f);
  // The f suffix matters: 0.1 is rounded differently as float and as double, so a comparison with
  // the double 0.1 would fail although the field was read correctly.
  EXPECT_EQ(trunk.axisClass.length.approach, 0.1f);
  ASSERT_EQ(trunk.branches.size(), 2u);
  // "all" is expanded while reading to the internodes of one growth unit, counted from 0:
  // testsPerGu 3 gives 0, 1, 2. An explicit list, as in the second rule, stays as written.
  EXPECT_EQ(trunk.branches[0].at, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(trunk.branches[0].delay, 0.5);
  EXPECT_EQ(trunk.branches[0].maxOrder, 2);
  EXPECT_EQ(trunk.branches[0].count, 1);
  EXPECT_EQ(trunk.branches[1].at, (std::vector<int>{0, 2}));
  EXPECT_EQ(trunk.branches[1].count, 2);
  // The twig rule gives neither maxOrder nor delay, so these two are the defaults.
  EXPECT_EQ(trunk.branches[1].maxOrder, 1);
  EXPECT_EQ(trunk.branches[1].delay, 0.0);

  const ClassDescription& leaf = *d.findClass("leaf");
  EXPECT_TRUE(leaf.isLeaf());
  EXPECT_EQ(leaf.axisClass.axisKind, 2);
  EXPECT_EQ(leaf.axisClass.internodeLevel, 1);
  EXPECT_EQ(leaf.lifespan, 2.0);
  EXPECT_EQ(leaf.period(), 1.0);  // parameter 123 defaults to 1
  // An unknown name gives a null pointer, not an exception, so callers have to check before they
  // dereference.
  EXPECT_EQ(d.findClass("bark"), nullptr);
}

// The optional growth rules, given: read as written; absent: never shed,
// full vigour, no spread, every listed lateral.
TEST(PlantDescription, ReadsTheOptionalGrowthRules) {
  // The last two arguments let the library throw on bad input and skip comments. kBase holds both
  // comment styles, so a parse without the final true would fail; the dumped text has no comments
  // left.
  json plant = json::parse(kBase, nullptr, true, true);
  // Index 2 is the twig and index 0 the trunk, in the order of kBase. The fractions used here are
  // exact in binary, which lets the checks below compare doubles with EXPECT_EQ.
  plant["classes"][2]["shedAfter"] = 2.5;
  plant["classes"][2]["vigour"] = {{"perOrder", 0.75}, {"halfDepth", 6}};
  // The spread is written inside the length law but is read into lengthSd of the class
  // description, not into the law itself.
  plant["classes"][0]["length"]["sd"] = 0.125;
  plant["classes"][0]["branches"][1]["probability"] = 0.25;
  const PlantDescription d = parsePlantDescription(plant.dump(), "plant.json");
  const ClassDescription& trunk = *d.findClass("trunk");
  const ClassDescription& twig = *d.findClass("twig");
  EXPECT_EQ(twig.shedAfter, 2.5);
  EXPECT_TRUE(twig.hasVigour);
  EXPECT_EQ(twig.vigour.perOrder, 0.75);
  EXPECT_EQ(twig.vigour.halfDepth, 6.0);
  EXPECT_EQ(trunk.lengthSd, 0.125);
  EXPECT_EQ(trunk.branches[1].probability, 0.25);

  // Each rule was given to one class only, so the other class shows what an absent rule means: a
  // shedAfter of 0 stands for never, and a probability of 1 for a lateral that is always borne.
  EXPECT_EQ(trunk.shedAfter, 0.0);
  EXPECT_FALSE(trunk.hasVigour);
  EXPECT_EQ(twig.lengthSd, 0.0);
  EXPECT_EQ(trunk.branches[0].probability, 1.0);
}

// The source directory macro must expand to a string literal, because it is joined to the path by
// placing the two side by side. An example has to load, name a stem class that exists and raise no
// warning; an added example belongs in this list.
TEST(PlantDescription, ShippedExamplesAreValid) {
  for (const char* shipped : {PIPEMODEL_SOURCE_DIR "/data/young-conifer.json", PIPEMODEL_SOURCE_DIR "/data/open-grown-oak.json"}) {
    const PlantDescription d = loadPlantDescription(shipped);
    EXPECT_NE(d.findClass(d.stemClass), nullptr) << shipped;
    EXPECT_EQ(d.warnings, std::vector<std::string>{}) << shipped;
  }
}

// findClass has to answer from the classes as they stand now. A table of names built once while
// reading would still find "twig" after the renaming and miss "bough".
TEST(PlantDescription, FindsClassesChangedAfterReading) {
  PlantDescription d = parsePlantDescription(kBase, "plant.json");
  d.classes[2].axisClass.name = "bough";
  EXPECT_EQ(d.findClass("bough"), &d.classes[2]);
  EXPECT_EQ(d.findClass("twig"), nullptr);
  // Growing the vector may move its elements, so pointers returned by earlier findClass calls must
  // not be kept across this line; the check below asks again.
  d.classes.push_back(d.classes[1]);
  d.classes.back().axisClass.name = "needle";
  EXPECT_EQ(d.findClass("needle"), &d.classes.back());
  // A copy finds its own classes.
  const PlantDescription copy = d;
  // The address must lie in the copy's own vector. If lookups held pointers into the source, they
  // would lead to the wrong object here and dangle once the source was gone.
  EXPECT_EQ(copy.findClass("leaf"), &copy.classes[1]);
}

// One change to kBase and the complete message it must cause. The strings are literals, so the
// plain pointers stay valid for as long as the parameterised tests keep the case.
struct BadCase {
  const char* pointer;  // what to change in the base plant
  const char* value;    // the new value as JSON; null removes the field
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadCase.
// Without it a failing case would be printed as the raw bytes of three pointers.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.pointer; }

// An empty fixture that only carries the parameter type. Several suites below instantiate it under
// their own prefixes, which groups the cases by subject while one test body serves them.
class PlantDescriptionErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(PlantDescriptionErrors, NameTheFileAndTheField) {
  const BadCase& c = GetParam();
  json plant = json::parse(kBase, nullptr, true, true);
  // A JSON pointer names object keys and array indexes alike: /classes/0/branches/1/at/1 is the
  // second position in the trunk's second rule.
  const json::json_pointer at(c.pointer);
  if (c.value) {
    // Indexing by pointer creates what is missing, so a case can add a field or a whole block:
    // /classes/1/vigour/perOrder first makes the vigour object in the leaf class, then sets the
    // value in it.
    plant[at] = json::parse(c.value);
  } else {
    // Removal goes through the parent with a string key, so a null value works for members of
    // objects and not for elements of an array. For /classes the parent pointer is empty and means
    // the root.
    plant[at.parent_pointer()].erase(at.back());
  }
  // The whole message is compared, so a change of wording in the reader must be made in these
  // tables too. The first fault found is the one reported, so a case should break one thing only.
  EXPECT_EQ(errorOf(plant.dump()), c.message);
}

// Several limits depend on other fields of kBase. The trunk's rhythm 2 times a parameter123 of 60
// is 120, above 100; its testsPerGu of 3 makes 2 the highest position, so 3 is refused; the twig's
// internodeLevel 1 clashes with the 2 its stem has by default. Changing those values in kBase can
// turn a case valid or alter its message.
INSTANTIATE_TEST_SUITE_P(
    Schema, PlantDescriptionErrors,
    ::testing::Values(
        BadCase{"/classes/0/testsPerGu", "0", "plant.json: /classes/0/testsPerGu: must be a whole number >= 1, at most 1000"},
        BadCase{"/classes/2/testsPerGu", "1.5", "plant.json: /classes/2/testsPerGu: must be a whole number >= 1, at most 1000"},
        BadCase{"/classes/1/rhythm", nullptr,
                "plant.json: /classes/1/rhythm: missing; must be a number > 0 (growth units per clock unit)"},
        BadCase{"/classes/1/rhythm", "-1",
                "plant.json: /classes/1/rhythm: must be a number > 0 (growth units per clock unit), at most 100"},
        BadCase{"/classes/0/parameter123", "60",
                "plant.json: /classes/0/parameter123: rhythm x parameter123 must not exceed 100 growth units per clock unit"},
        BadCase{"/classes/0/kind", "\"tree\"", "plant.json: /classes/0/kind: must be \"woody\" or \"leaf\""},
        BadCase{"/classes/0/internodeLevel", "3",
                "plant.json: /classes/0/internodeLevel: must be 1 (internodes on the axis) or 2 (in growth units)"},
        BadCase{"/classes/2/internodeLevel", "1",
                "plant.json: /classes/2/internodeLevel: woody classes must share the stem's internode level (2)"},
        BadCase{"/classes/0/length/approach", "1.5", "plant.json: /classes/0/length/approach: must be a number from 0 to 1"},
        BadCase{"/classes/0/diameter/initial", "0", "plant.json: /classes/0/diameter/initial: must be a number > 0 (cm)"},
        // Positive as a double, zero as the float the host keeps.
        BadCase{"/classes/0/diameter/initial", "1e-60", "plant.json: /classes/0/diameter/initial: must be a number > 0 (cm)"},
        BadCase{"/classes/0/diameter", "5", "plant.json: /classes/0/diameter: must be an object"},
        BadCase{"/classes/1/lifespan", nullptr,
                "plant.json: /classes/1/lifespan: missing; must be a number > 0 (clock units from bud to fall)"},
        BadCase{"/classes/0/lifespan", "3", "plant.json: /classes/0/lifespan: only leaf classes fall"},
        BadCase{"/classes/1/branches", "[{\"class\": \"leaf\", \"at\": \"all\"}]",
                "plant.json: /classes/1/branches: a leaf bears no axes"},
        BadCase{"/classes/0/branches/1/class", "\"bough\"", "plant.json: /classes/0/branches/1/class: unknown class \"bough\""},
        BadCase{"/classes/0/branches/1/at/1", "3",
                "plant.json: /classes/0/branches/1/at/1: must be a whole number from 0 to 2 (an internode of the growth unit, 0 = base)"},
        BadCase{"/classes/0/branches/0/at", "\"some\"",
                "plant.json: /classes/0/branches/0/at: must be \"all\" or an array of internode positions"},
        BadCase{"/classes/0/branches/0/delay", "-1", "plant.json: /classes/0/branches/0/delay: must be a number >= 0 (clock units)"},
        BadCase{"/classes/0/branches/0/maxOrder", "0",
                "plant.json: /classes/0/branches/0/maxOrder: must be a whole number from 1 to 100"},
        BadCase{"/classes/0/rythm", "1", R"(plant.json: /classes/0/rythm: unknown field (did you mean "rhythm"?))"},
        BadCase{"/classes/2/name", "\"trunk\"", "plant.json: /classes/2/name: class \"trunk\" is defined twice"},
        BadCase{"/stem", "\"leaf\"", "plant.json: /stem: the main stem must be of a woody class"},
        BadCase{"/stem", "\"oak\"", "plant.json: /stem: unknown class \"oak\""},
        BadCase{"/classes", "[]", "plant.json: /classes: must hold at least one class"},
        BadCase{"/classes", nullptr, "plant.json: /classes: missing; must be an array of axis classes"},
        BadCase{"/years", "{\"wood\": 1.5}",
                "plant.json: /years/wood: must be a number from 0 to 1 (the share of a year's factor)"},
        BadCase{"/individual", "{\"shootSd\": 0.1, \"foliageSd\": -0.1}",
                "plant.json: /individual/foliageSd: must be a number from 0 to 0.5 (relative to the length laws)"},
        BadCase{"/individual", "{\"shoot\": 0.1}",
                R"(plant.json: /individual/shoot: unknown field (did you mean "shootSd"?))"}));

// Text from the file, quoted in a message, cannot break its line.
INSTANTIATE_TEST_SUITE_P(
    Names, PlantDescriptionErrors,
    ::testing::Values(BadCase{"/name", "\"\"", "plant.json: /name: must be a plant name"},
                      BadCase{"/name", "\"oak\\nash\"", "plant.json: /name: must be a plant name: no control characters"},
                      BadCase{"/name", "\"stand/oak\"", "plant.json: /name: must be a plant name: no '/'"},
                      BadCase{"/name", "\" oak\"", "plant.json: /name: must be a plant name: no blank at either end"},
                      BadCase{"/name", "3", "plant.json: /name: must be a plant name"},
                      // U+0085 is valid UTF-8, and a control character.
                      BadCase{"/name", "\"\\u0085nel\"", "plant.json: /name: must be a plant name: no control characters"},
                      BadCase{"/classes/2/name", "\"tw\\u001big\"",
                              "plant.json: /classes/2/name: must be a class name: no control characters"},
                      BadCase{"/classes/2/name", "\"tw\\u009big\"",
                              "plant.json: /classes/2/name: must be a class name: no control characters"},
                      BadCase{"/classes/2/name", "\"\\u0085nel\"",
                              "plant.json: /classes/2/name: must be a class name: no control characters"}));

// A cell that begins with one of these is a formula to a spreadsheet.
#define FORMULA "must not begin with = + - or @ (a spreadsheet would take it for a formula)"
// The macro supplies the common tail of the messages by literal joining, so it must stay defined
// until this instantiation ends. The value "-3" is a quoted string here: the bare number 3 in the
// suite above fails earlier, for not being a name at all. Plant names and class names are held to
// the same rule.
INSTANTIATE_TEST_SUITE_P(
    FormulaNames, PlantDescriptionErrors,
    ::testing::Values(BadCase{"/name", "\"=cmd|' -C calc'!A0\"", "plant.json: /name: must be a plant name: " FORMULA},
                      BadCase{"/name", "\"+1+2\"", "plant.json: /name: must be a plant name: " FORMULA},
                      BadCase{"/name", "\"-3\"", "plant.json: /name: must be a plant name: " FORMULA},
                      BadCase{"/name", "\"@SUM(A1)\"", "plant.json: /name: must be a plant name: " FORMULA},
                      BadCase{"/classes/2/name", "\"=1\"", "plant.json: /classes/2/name: must be a class name: " FORMULA},
                      BadCase{"/classes/2/name", "\"@x\"", "plant.json: /classes/2/name: must be a class name: " FORMULA}));
#undef FORMULA

// Shedding, vigour and seeded variation: woody classes only, the law's
// spread relative to it, a probability that can still bear.
INSTANTIATE_TEST_SUITE_P(
    GrowthRules, PlantDescriptionErrors,
    ::testing::Values(
        BadCase{"/classes/2/shedAfter", "0",
                "plant.json: /classes/2/shedAfter: must be a number > 0 (clock units without a living leaf)"},
        BadCase{"/classes/2/shedAfter", "\"never\"",
                "plant.json: /classes/2/shedAfter: must be a number > 0 (clock units without a living leaf)"},
        BadCase{"/classes/1/shedAfter", "3",
                "plant.json: /classes/1/shedAfter: only woody classes are shed; leaves fall after their lifespan"},
        BadCase{"/classes/2/vigour/perOrder", "0", "plant.json: /classes/2/vigour/perOrder: must be a number > 0, at most 1"},
        BadCase{"/classes/2/vigour/perOrder", "1.5",
                "plant.json: /classes/2/vigour/perOrder: must be a number > 0, at most 1"},
        BadCase{"/classes/2/vigour/halfDepth", "-2",
                "plant.json: /classes/2/vigour/halfDepth: must be a number > 0 (internodes of the bearer above)"},
        BadCase{"/classes/2/vigour/order", "1", "plant.json: /classes/2/vigour/order: unknown field"},
        BadCase{"/classes/2/vigour", "0.5", "plant.json: /classes/2/vigour: must be an object"},
        BadCase{"/classes/1/vigour/perOrder", "0.5",
                "plant.json: /classes/1/vigour: only woody classes have a vigour; a leaf grows as its laws say"},
        BadCase{"/classes/0/length/sd", "1.5",
                "plant.json: /classes/0/length/sd: must be a number from 0 to 1 (relative to the law)"},
        BadCase{"/classes/0/length/sd", "-0.1",
                "plant.json: /classes/0/length/sd: must be a number from 0 to 1 (relative to the law)"},
        BadCase{"/classes/0/diameter/sd", "0.1", "plant.json: /classes/0/diameter/sd: unknown field"},
        BadCase{"/classes/0/branches/0/probability", "0",
                "plant.json: /classes/0/branches/0/probability: must be a number > 0, at most 1"},
        BadCase{"/classes/0/branches/1/probability", "1.01",
                "plant.json: /classes/0/branches/1/probability: must be a number > 0, at most 1"},
        BadCase{"/classes/0/branches/1/probability", "\"half\"",
                "plant.json: /classes/0/branches/1/probability: must be a number > 0, at most 1"}));

// The light block's optics: leaf classes bunch and tilt their leaves, wood
// shades by a factor; what a block leaves out, and a class without one,
// keeps the defaults. One block anywhere puts the plant in the light model.
TEST(PlantDescription, ReadsTheLightBlock) {
  // The starting state: kBase has no light block, so the plant stays out of the light model.
  EXPECT_FALSE(parsePlantDescription(kBase, "plant.json").usesLight());
  json plant = json::parse(kBase, nullptr, true, true);
  plant["classes"][1]["light"] = {{"clumping", 0.6}, {"leafAngle", 2.5}};
  plant["classes"][2]["light"] = {{"woodFactor", 0}};
  // An empty block still counts as given: hasLight becomes true while its values stay at their
  // defaults, as the trunk's woodFactor of 1 shows below.
  plant["classes"][0]["light"] = json::object();
  const PlantDescription d = parsePlantDescription(plant.dump(), "plant.json");
  EXPECT_TRUE(d.usesLight());
  const ClassLight& leaf = d.findClass("leaf")->light;
  EXPECT_EQ(leaf.clumping, 0.6);
  EXPECT_EQ(leaf.leafAngle, 2.5);
  // Zero is a legal factor and must not be taken for an absent one, which would read as 1.
  EXPECT_EQ(d.findClass("twig")->light.woodFactor, 0.0);
  EXPECT_EQ(d.findClass("trunk")->light.woodFactor, 1.0);
  EXPECT_TRUE(d.findClass("trunk")->hasLight);

  // A fresh parse, so that the only block in this plant is the twig's empty one. It makes
  // usesLight true for the plant, yet the leaf keeps hasLight false and the neutral optics of 1.
  json one = json::parse(kBase, nullptr, true, true);
  one["classes"][2]["light"] = json::object();
  const PlantDescription e = parsePlantDescription(one.dump(), "plant.json");
  EXPECT_TRUE(e.usesLight());
  EXPECT_FALSE(e.findClass("leaf")->hasLight);
  EXPECT_EQ(e.findClass("leaf")->light.clumping, 1.0);
  EXPECT_EQ(e.findClass("leaf")->light.leafAngle, 1.0);
}

// The response: woody classes only; death is read from the stem's class,
// and said of any other that gives it.
TEST(PlantDescription, ReadsTheLightResponse) {
  // The response is given to the twig, which is not the stem. The other values are read and used,
  // while dieBelow is accepted with a warning: only the class of the stem, here the trunk, decides
  // the plant's death.
  json plant = json::parse(kBase, nullptr, true, true);
  plant["classes"][2]["light"] = {{"compensation", 0.1}, {"saturation", 0.5}, {"pruneBelow", 0.2},
                                  {"pruneAfter", 4}, {"dieBelow", 0.1}};
  const PlantDescription d = parsePlantDescription(plant.dump(), "plant.json");
  const ClassLight& twig = d.findClass("twig")->light;
  EXPECT_EQ(twig.compensation, 0.1);
  EXPECT_EQ(twig.saturation, 0.5);
  EXPECT_EQ(twig.pruneBelow, 0.2);
  EXPECT_EQ(twig.pruneAfter, 4.0);
  // Response fields on a single class are enough to make the whole plant answer to light.
  EXPECT_TRUE(d.answersLight());
  EXPECT_EQ(d.warnings, std::vector<std::string>{"plant.json: /classes/2/light/dieBelow: never takes effect: a plant "
                                                 "dies by its stem's class, and this is class \"twig\""});
  // Optics alone describe how a plant shades. A woodFactor without any response field must
  // therefore leave answersLight false.
  json optics = json::parse(kBase, nullptr, true, true);
  optics["classes"][2]["light"] = {{"woodFactor", 0.5}};
  EXPECT_FALSE(parsePlantDescription(optics.dump(), "plant.json").answersLight());
}

// Each kind of class has its own fields: clumping on wood and woodFactor on a leaf get messages of
// their own, not the one for unknown fields. The compensation of 0.3 is given without a saturation
// and is still refused, so the two are compared even when only one is written.
INSTANTIATE_TEST_SUITE_P(
    Light, PlantDescriptionErrors,
    ::testing::Values(
        BadCase{"/classes/1/light/clumping", "0", "plant.json: /classes/1/light/clumping: must be a number > 0, at most 1"},
        BadCase{"/classes/1/light/clumping", "1.2", "plant.json: /classes/1/light/clumping: must be a number > 0, at most 1"},
        BadCase{"/classes/1/light/leafAngle", "0",
                "plant.json: /classes/1/light/leafAngle: must be a number from 0.01 to 100 (1: spherical, above 1 "
                "flatter leaves)"},
        BadCase{"/classes/2/light/woodFactor", "-1",
                "plant.json: /classes/2/light/woodFactor: must be a number from 0 to 10 (1: wood shades as its "
                "surface)"},
        BadCase{"/classes/2/light/clumping", "0.5",
                "plant.json: /classes/2/light/clumping: only leaf classes have it; wood shades by its woodFactor"},
        BadCase{"/classes/1/light/woodFactor", "0.5",
                "plant.json: /classes/1/light/woodFactor: only woody classes have it; a leaf's shade is its area's"},
        BadCase{"/classes/1/light/clumpin", "0.5", R"(plant.json: /classes/1/light/clumpin: unknown field (did you mean "clumping"?))"},
        BadCase{"/classes/2/light/compensation", "0.3",
                "plant.json: /classes/2/light/compensation: the saturation must be above the compensation (shoots "
                "grow fully at the first, not at all below the second)"},
        BadCase{"/classes/2/light/saturation", "0",
                "plant.json: /classes/2/light/saturation: must be a relative irradiance > 0, at most 1"},
        BadCase{"/classes/2/light/pruneAfter", "0", "plant.json: /classes/2/light/pruneAfter: must be a number > 0 (clock units)"},
        BadCase{"/classes/1/light/pruneBelow", "0.2",
                "plant.json: /classes/1/light/pruneBelow: only woody classes answer to light; a leaf grows as its laws "
                "say"},
        BadCase{"/classes/0/light", "true", "plant.json: /classes/0/light: must be an object"}));

// The name: the description's own, else the file's without folder and
// extension.
TEST(PlantDescription, ANameComesFromTheDescriptionOrTheFile) {
  // Only the last extension is dropped, so a dot inside the file's name survives: old.oak.json
  // gives old.oak.
  EXPECT_EQ(parsePlantDescription(kBase, "forest/old.oak.json").name, "old.oak");
  EXPECT_EQ(parsePlantDescription(kBase, "oak").name, "oak");
  json named = json::parse(kBase, nullptr, true, true);
  // One accent is an escape and the others are typed directly. Both must end up as UTF-8 in the
  // program, since the JSON library refuses to dump a string that is not.
  named["name"] = "ch\u00eane pédonculé 1";
  const PlantDescription d = parsePlantDescription(named.dump(), "forest/plant.json");
  EXPECT_EQ(d.name, "ch\u00eane pédonculé 1");
  // A name of its own does not replace the path: plantName still tells which file the description
  // came from.
  EXPECT_EQ(d.plantName, "forest/plant.json");
  // A name from the file's name is held to the same rules.
  try {
    parsePlantDescription(kBase, "forest/=HYPERLINK(x).json");
    // Reached only if the name was accepted. Without this line a missing exception would let the
    // test pass in silence.
    ADD_FAILURE() << "a formula taken from the file's name";
  } catch (const PlantDescriptionError& e) {
    // There is no field to point at, so the pointer is the root, "/", and the message says where
    // the name came from and how to supply another.
    EXPECT_STREQ(e.what(), "forest/=HYPERLINK(x).json: /: the plant's name, taken from the file's name, must be a plant "
                           "name: must not begin with = + - or @ (a spreadsheet would take it for a formula); give the "
                           "description a \"name\"");
  }
}

// Control characters are shown as a backslash, x and two hex digits, while printable letters
// outside ASCII pass unchanged. The expected texts hold a real backslash, not the control
// character. A field name with a newline in it is still close enough to get the suggestion
// "rhythm".
INSTANTIATE_TEST_SUITE_P(
    QuotedText, PlantDescriptionErrors,
    ::testing::Values(BadCase{"/stem", "\"oa\\u0007k\"", "plant.json: /stem: unknown class \"oa\\x07k\""},
                      BadCase{"/stem", "\"ch\u00eane\"", "plant.json: /stem: unknown class \"ch\u00eane\""},
                      BadCase{"/classes/0/ry\nthm", "1", R"(plant.json: /classes/0/ry\x0athm: unknown field (did you mean "rhythm"?))"}));

// Numbers the JSON library cannot hold are refused by the library while it
// reads: the message names where.
TEST(PlantDescription, NumbersPastADoubleNameTheirPlace) {
  // Edited as text, because a tree could not carry the number: the library already refuses 1e400
  // while parsing.
  std::string rhythm = kBase;
  // The count 11 is the length of the text searched for, and the first match is the trunk's. The
  // search depends on the exact spacing in kBase; if it found nothing, replace would throw
  // out_of_range.
  rhythm.replace(rhythm.find("\"rhythm\": 2"), 11, "\"rhythm\": 1e400");
  // 205 characters: the 1, two hundred zeros and e400. The message keeps 24 at each end, which are
  // the 1 with 23 zeros and then 20 zeros with e400, and puts three dots between them.
  const std::string longNumber = "1" + std::string(200, '0') + "e400";
  struct Case {
    std::string text;
    std::string message;
  };
  // The places show how the path is built: array indexes count from 0, a fault at the top is "/",
  // and in a key the characters / and ~ are written ~1 and ~0, so a/b~ becomes a~1b~0.
  const Case cases[] = {
      {"1e555", "plant.json: /: number out of range: 1e555"},
      {rhythm, "plant.json: /classes/0/rhythm: number out of range: 1e400"},
      {"[0, [1, -1e999]]", "plant.json: /1/1: number out of range: -1e999"},
      {"{\"a/b~\": [{}, {\"x\": 2e308}]}", "plant.json: /a~1b~0/1/x: number out of range: 2e308"},
      {"[" + longNumber + "]",
       "plant.json: /0: number out of range: 1" + std::string(23, '0') + "..." + std::string(20, '0') + "e400"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.text), c.message);
}

TEST(PlantDescription, NestingIsBounded) {
  std::string pointer;
  // The outermost array is level 1 and has an empty pointer, so the first array that is too deep,
  // at level 65, is reached by 64 steps of /0.
  for (int i = 0; i < 64; ++i) pointer += "/0";
  EXPECT_EQ(errorOf(std::string(100000, '[') + std::string(100000, ']')),
            "plant.json: " + pointer + ": nested deeper than 64 levels");
  // Exactly 64 levels pass the depth check. The text then fails for another reason, that its root
  // is an array, which shows that the limit itself is allowed.
  EXPECT_EQ(errorOf(std::string(64, '[') + std::string(64, ']')), "plant.json: /: must be an object");
}

TEST(PlantDescription, MalformedJsonGivesTheLineAndColumn) {
  const std::string message = errorOf("{\n  \"stem\": \"a\",\n  \"classes\": [ }\n");
  // rfind with position 0 tests for a prefix: what follows is the JSON library's own wording and
  // is left open. Counted from 1, the stray brace is the sixteenth character of the third line.
  EXPECT_EQ(message.rfind("plant.json: malformed JSON: line 3, column 16: ", 0), 0u) << message;
  // Valid JSON of the wrong shape is reported by pointer, not by line and column.
  EXPECT_EQ(errorOf("[1, 2]"), "plant.json: /: must be an object");
  // The library quotes what it last read; bytes that are not text are escaped.
  EXPECT_EQ(errorOf("{\"stem\": \"\xff\"}"),
            "plant.json: malformed JSON: line 1, column 11: syntax error while parsing value - invalid string: "
            "ill-formed UTF-8 byte; last read: '\"\\xff'");
}

TEST(PlantDescription, AKeyGivenTwiceIsAnError) {
  // The key must be doubled in the text: a JSON object in memory holds one value per key, so a
  // change made through the tree would lose the repetition.
  std::string twice = kBase;
  twice.replace(twice.find("\"stem\": \"trunk\""), 15, "\"stem\": \"trunk\", \"stem\": \"twig\"");
  EXPECT_EQ(errorOf(twice), "plant.json: /stem: given twice in one object");
  // At any depth.
  std::string inClass = kBase;
  // Only the twig has testsPerGu 2, so the match falls in /classes/2. The counts 16 here and 11
  // below are again the lengths of the texts searched for.
  inClass.replace(inClass.find("\"testsPerGu\": 2,"), 16, "\"testsPerGu\": 2, \"testsPerGu\": 3,");
  EXPECT_EQ(errorOf(inClass), "plant.json: /classes/2/testsPerGu: given twice in one object");
  std::string inRule = kBase;
  inRule.replace(inRule.find("\"at\": \"all\""), 11, "\"at\": \"all\", \"at\": [0]");
  EXPECT_EQ(errorOf(inRule), "plant.json: /classes/0/branches/0/at: given twice in one object");
  // The same key in two objects is no repetition.
  EXPECT_EQ(errorOf(kBase), "(no error)");
}

TEST(PlantDescription, UnreadableFilesNameThePath) {
  // Two checks in one: the inner catch compares the message, and the outer macro checks that an
  // exception of this type was thrown at all.
  EXPECT_THROW(
      {
        try {
          loadPlantDescription("/nonexistent/plant.json");
        } catch (const PlantDescriptionError& e) {
          EXPECT_STREQ(e.what(), "/nonexistent/plant.json: cannot open: No such file or directory");
          // Thrown on so that EXPECT_THROW can see it; swallowed here, it would be reported as no
          // exception.
          throw;
        }
      },
      PlantDescriptionError);
  // std::pair deduces plain character pointers from the literals, so pairs with texts of different
  // lengths share one type and can stand in one list. For the name with a newline the expected
  // complaint is about the name, not about opening, and the newline is escaped even in that
  // message.
  for (const auto& [path, message] : {
           std::pair{PIPEMODEL_SOURCE_DIR "/data", PIPEMODEL_SOURCE_DIR "/data: cannot read: is a directory"},
           std::pair{"/dev/null", "/dev/null: cannot read: is a character device"},
           // The plant's name is printed on every report line.
           std::pair{"plants/oak\n.json",
                     "plants/oak\\x0a.json: the file name holds a control character, which would break the report "
                     "lines that name the plant"},
       }) {
    try {
      loadPlantDescription(path);
      ADD_FAILURE() << path << " was read as a plant";
    } catch (const PlantDescriptionError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

// A stem that bears `n` - 1 classes, each by `rules` rules: long arrays of
// objects, as a generated plant has.
std::string fanOfClasses(int n, int rules) {
  // One growth law for the stem and the classes it bears, as a fragment without outer braces, so
  // that it can be pasted into each class object.
  const std::string law = R"("length": { "initial": 2, "final": 2, "approach": 0 },
      "diameter": { "initial": 0.2, "final": 0.2, "approach": 0 })";
  std::string text = "{ \"stem\": \"c0\", \"classes\": [\n";
  // The stem has testsPerGu 1, so 0 is the only valid position, which is why the rules below use
  // it.
  text += R"({ "name": "c0", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1, )" + law +
          ", \"branches\": [";
  // Starts at 1 because c0 is the stem itself. This writes (n - 1) x rules rules: 7996 for 2000
  // classes with four rules each, 127996 for 32000.
  for (int i = 1; i < n; ++i) {
    for (int k = 0; k < rules; ++k) {
      // Only the very first rule goes without a comma before it; JSON allows none after the last.
      text += std::string(i > 1 || k > 0 ? ", " : "") + "{ \"class\": \"c" + std::to_string(i) + "\", \"at\": [0] }";
    }
  }
  text += "] }";
  // Each class written here is borne by the stem at order 1, within the default maxOrder, so the
  // plant raises no warnings.
  for (int i = 1; i < n; ++i) {
    text += ",\n{ \"name\": \"c" + std::to_string(i) +
            R"(", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1, )" + law + " }";
  }
  return text + "\n] }\n";
}

// Guards against a reader that searches the classes anew for each rule or name. Both sizes are
// timed in the same run and only their ratio is judged, so the speed of the machine largely
// cancels out.
TEST(PlantDescription, ReadingTakesTimeInProportionToTheClasses) {
  constexpr int kSmall = 2000;
  constexpr int kLarge = 16 * kSmall;
  const std::string small = fanOfClasses(kSmall, 4);
  const std::string large = fanOfClasses(kLarge, 4);
  // The thread's processor time, the least of a few reads: a machine's load
  // delays a read but takes little from its own time.
  const auto fastest = [](const std::string& text, int times) {
    const auto now = [] {
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    };
    // Larger than any real read, so the first measurement replaces it.
    double best = 1e9;
    for (int i = 0; i < times; ++i) {
      const double start = now();
      const PlantDescription d = parsePlantDescription(text, "fan.json");
      // Taken before the description is destroyed at the end of the loop body, so neither freeing
      // it nor the check below is part of the time.
      best = std::min(best, now() - start);
      // Besides proving the plant valid, this makes sure the check for classes that never grow ran
      // over the full fan and found nothing.
      EXPECT_EQ(d.warnings, std::vector<std::string>{});
    }
    return best;
  };
  // The short read is repeated more often, since a brief measurement is disturbed more easily; the
  // large one costs about sixteen times as much.
  const double t1 = fastest(small, 5);
  const double t16 = fastest(large, 2);
  // Sixteen times the classes: about 16 times the time when linear, 256
  // when quadratic.
  EXPECT_LT(t16 / t1, 64.0) << t1 << " s for " << kSmall << " classes, " << t16 << " s for " << kLarge;
}

// Several edits that leave the plant valid, with the full list of warnings they must cause.
struct WarningCase {
  // Becomes part of the test's name, so it has to be unique in its suite and made of letters and
  // digits.
  const char* label;
  std::vector<std::pair<const char*, const char*>> edits;  // pointer, new value as JSON
  // Compared as a whole: the order of the warnings counts, and an extra one fails the case. An
  // empty list demands silence.
  std::vector<std::string> warnings;
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.label; }

class PlantDescriptionWarnings : public ::testing::TestWithParam<WarningCase> {};

// In the base plant the trunk (order 0) bears leaves and twigs (order 1).
TEST_P(PlantDescriptionWarnings, NameWhatNeverTakesEffect) {
  json plant = json::parse(kBase, nullptr, true, true);
  // Applied in the order listed, because later edits build on earlier ones: /classes/4 must exist
  // before its name and branches are set. An index just past the end appends to the array. The
  // values are parsed without the comment option, so they must be strict JSON.
  for (const auto& [pointer, value] : GetParam().edits) plant[json::json_pointer(pointer)] = json::parse(value);
  // Nothing is caught here: an edit that made the plant invalid would throw and fail the test
  // instead of looking like an empty list.
  EXPECT_EQ(parsePlantDescription(plant.dump(), "plant.json").warnings, GetParam().warnings);
}

// A complete, valid class that kBase neither has nor mentions. Appended alone it is borne by
// nothing; one case appends it twice and renames the second to keep the names distinct.
const char* const kBark = R"({ "name": "bark", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1,
    "length": { "initial": 1, "final": 1, "approach": 0 }, "diameter": { "initial": 1, "final": 1, "approach": 0 } })";

// Orders are counted from the stem at 0. The trunk bears the twig at order 1, so the twig's
// laterals would be of order 2: above the default maxOrder of 1 the rule is dead, and with
// maxOrder 2 it acts. A class is then reported either because no rule names it or because the
// rules that do never act. The closing lambda names each test by its label in place of an index.
INSTANTIATE_TEST_SUITE_P(
    Plants, PlantDescriptionWarnings,
    ::testing::Values(
        WarningCase{"None", {}, {}},
        WarningCase{"RuleAboveItsMaxOrder",
                    {{"/classes/2/branches", R"([{ "class": "leaf", "at": "all" }])"}},
                    {"plant.json: /classes/2/branches/0: never takes effect: class \"twig\" grows at order 1 or "
                     "higher, so these laterals would be of order 2 or higher, above the rule's maxOrder 1"}},
        WarningCase{"RuleWithinItsMaxOrder", {{"/classes/2/branches", R"([{ "class": "leaf", "at": "all", "maxOrder": 2 }])"}}, {}},
        // The twig grows at orders 1, 2 and 3: its leaves take effect at order 1.
        WarningCase{"TheLowestOrderCounts",
                    {{"/classes/2/branches",
                      R"([{ "class": "twig", "at": [0], "maxOrder": 3 }, { "class": "leaf", "at": "all", "maxOrder": 2 }])"}},
                    {}},
        WarningCase{"ClassNothingBears",
                    {{"/classes/3", kBark}},
                    {"plant.json: /classes/3: class \"bark\" never grows: it is not the stem and no rule bears it"}},
        WarningCase{"ClassOnlyADeadRuleBears",
                    {{"/classes/3", kBark}, {"/classes/2/branches", R"([{ "class": "bark", "at": "all" }])"}},
                    {"plant.json: /classes/2/branches/0: never takes effect: class \"twig\" grows at order 1 or "
                     "higher, so these laterals would be of order 2 or higher, above the rule's maxOrder 1",
                     "plant.json: /classes/3: class \"bark\" never grows: no rule that bears it takes effect"}},
        // Borne by a class that never grows: it never grows either, and the
        // rules of such a class are not reported one by one.
        WarningCase{"ClassOnlyAClassThatNeverGrowsBears",
                    {{"/classes/3", kBark}, {"/classes/4", kBark}, {"/classes/4/name", R"("moss")"},
                     {"/classes/4/branches", R"([{ "class": "bark", "at": "all", "maxOrder": 100 }])"}},
                    {"plant.json: /classes/3: class \"bark\" never grows: no rule that bears it takes effect",
                     "plant.json: /classes/4: class \"moss\" never grows: it is not the stem and no rule bears it"}}),
    [](const ::testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.label); });

}  // namespace
