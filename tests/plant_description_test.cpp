#include "hostsim/sim/PlantDescription.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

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

std::string errorOf(const std::string& text) {
  try {
    parsePlantDescription(text, "plant.json");
  } catch (const PlantDescriptionError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(PlantDescription, ReadsEveryFieldOfAValidPlant) {
  const PlantDescription d = parsePlantDescription(kBase, "forest/plant.json");
  EXPECT_EQ(d.plantName, "forest/plant.json");
  EXPECT_EQ(d.stemClass, "trunk");
  ASSERT_EQ(d.classes.size(), 3u);

  const ClassDescription& trunk = *d.findClass("trunk");
  EXPECT_EQ(trunk.axisClass.axisKind, 0);
  EXPECT_EQ(trunk.axisClass.internodeLevel, 2);  // the default
  EXPECT_EQ(trunk.axisClass.testsPerGu, 3);
  EXPECT_EQ(trunk.axisClass.rhythm, 2.0f);
  EXPECT_EQ(trunk.axisClass.reference.val1DParameter(123, 0, nullptr, 1), 0.5f);
  EXPECT_EQ(trunk.period(), 1.0);  // 1 / 2 / 0.5
  EXPECT_EQ(trunk.maxGrowthUnits, 10);
  EXPECT_EQ(trunk.axisClass.length.initial, 5.0f);
  EXPECT_EQ(trunk.axisClass.length.final, 2.0f);
  EXPECT_EQ(trunk.axisClass.length.approach, 0.1f);
  ASSERT_EQ(trunk.branches.size(), 2u);
  EXPECT_EQ(trunk.branches[0].at, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(trunk.branches[0].delay, 0.5);
  EXPECT_EQ(trunk.branches[0].maxOrder, 2);
  EXPECT_EQ(trunk.branches[0].count, 1);
  EXPECT_EQ(trunk.branches[1].at, (std::vector<int>{0, 2}));
  EXPECT_EQ(trunk.branches[1].count, 2);
  EXPECT_EQ(trunk.branches[1].maxOrder, 1);
  EXPECT_EQ(trunk.branches[1].delay, 0.0);

  const ClassDescription& leaf = *d.findClass("leaf");
  EXPECT_TRUE(leaf.isLeaf());
  EXPECT_EQ(leaf.axisClass.axisKind, 2);
  EXPECT_EQ(leaf.axisClass.internodeLevel, 1);
  EXPECT_EQ(leaf.lifespan, 2.0);
  EXPECT_EQ(leaf.period(), 1.0);  // parameter 123 defaults to 1
  EXPECT_EQ(d.findClass("bark"), nullptr);
}

TEST(PlantDescription, ShippedExampleIsValid) {
  const PlantDescription d = loadPlantDescription(PIPEMODEL_SOURCE_DIR "/data/young-tree.json");
  EXPECT_NE(d.findClass(d.stemClass), nullptr);
}

struct BadCase {
  const char* pointer;  // what to change in the base plant
  const char* value;    // the new value as JSON; null removes the field
  const char* message;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.pointer; }

class PlantDescriptionErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(PlantDescriptionErrors, NameTheFileAndTheField) {
  const BadCase& c = GetParam();
  json plant = json::parse(kBase, nullptr, true, true);
  const json::json_pointer at(c.pointer);
  if (c.value) {
    plant[at] = json::parse(c.value);
  } else {
    plant[at.parent_pointer()].erase(at.back());
  }
  EXPECT_EQ(errorOf(plant.dump()), c.message);
}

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
        BadCase{"/classes/0/rythm", "1", "plant.json: /classes/0/rythm: unknown field"},
        BadCase{"/classes/2/name", "\"trunk\"", "plant.json: /classes/2/name: class \"trunk\" is defined twice"},
        BadCase{"/stem", "\"leaf\"", "plant.json: /stem: the main stem must be of a woody class"},
        BadCase{"/stem", "\"oak\"", "plant.json: /stem: unknown class \"oak\""},
        BadCase{"/classes", "[]", "plant.json: /classes: must hold at least one class"},
        BadCase{"/classes", nullptr, "plant.json: /classes: missing; must be an array of axis classes"}));

TEST(PlantDescription, MalformedJsonGivesTheLineAndColumn) {
  const std::string message = errorOf("{\n  \"stem\": \"a\",\n  \"classes\": [ }\n");
  EXPECT_EQ(message.rfind("plant.json: malformed JSON: line 3, column 16: ", 0), 0u) << message;
  EXPECT_EQ(errorOf("[1, 2]"), "plant.json: /: must be an object");
}

TEST(PlantDescription, AKeyGivenTwiceIsAnError) {
  std::string twice = kBase;
  twice.replace(twice.find("\"stem\": \"trunk\""), 15, "\"stem\": \"trunk\", \"stem\": \"twig\"");
  EXPECT_EQ(errorOf(twice), "plant.json: key \"stem\" given twice in one object");
  // The same key in two objects is no repetition.
  EXPECT_EQ(errorOf(kBase), "(no error)");
}

TEST(PlantDescription, UnreadableFilesNameThePath) {
  EXPECT_THROW(
      {
        try {
          loadPlantDescription("/nonexistent/plant.json");
        } catch (const PlantDescriptionError& e) {
          EXPECT_STREQ(e.what(), "/nonexistent/plant.json: cannot open: No such file or directory");
          throw;
        }
      },
      PlantDescriptionError);
  try {
    loadPlantDescription(PIPEMODEL_SOURCE_DIR "/data");
    ADD_FAILURE() << "a directory was read as a plant";
  } catch (const PlantDescriptionError& e) {
    EXPECT_EQ(std::string(e.what()), PIPEMODEL_SOURCE_DIR "/data: cannot read: is a directory");
  }
}

}  // namespace
