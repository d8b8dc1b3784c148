// Diameter and length answers for the internode a geometry question names.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "PluginTestSupport.h"
#include "host/GeomManager.h"
#include "plugin/Diamzz.h"
#include "plugin/Lengthzz.h"

using namespace testsupport;

namespace {

// Checks the two geometry handlers on a stem with a single internode: one turns the internode's
// volume and length records into a diameter, the other stores the host's length answer in the
// length record. Each test sets up records with equip(), sends a question through diameter() or
// length(), then looks at the returned value and at what is left in the records. Both handlers
// find the internode through the axis's current position, so the fixture places the axis on it
// before any question is asked.
constexpr int kLevel = 2;

class AnswerTest : public ::testing::Test {
 protected:
  AnswerTest() : plant_("answers"), diamzz_(plant_.owner()), lengthzz_(plant_.owner()) {
    plant_.defineClass(simpleClass("stem", 0, kLevel, 1.0f, 1.0f));
    stem_ = &plant_.addMainStem("stem");
    internode_ = &plant_.addInternode(*stem_);
    geomElem_ = &plant_.geomManager().geomBrancOf(stem_).elements.at(0);
    stem_->positOnFirstElementOfSubLevel(kLevel);
  }

  // An empty optional leaves its record absent, which the handlers treat differently from a zero.
  // Values are added, not overwritten, so tests that call this repeatedly remove the old records
  // first.
  void equip(std::optional<float> volume, std::optional<float> length, std::optional<float> fork) {
    if (volume) internode_->addAdditionalData(records::kVolume.text, new float(*volume));
    if (length) internode_->addAdditionalData(records::kLength.text, new float(*length));
    if (fork) internode_->addAdditionalData(records::kForkFactor.text, new float(*fork));
  }

  // The preset stands for the diameter the host already has; getting it back unchanged means the
  // handler gave no answer.
  double diameter(double preset) {
    Orvex::paramMsg param;
    param.subject = geomElem_;
    param.value = preset;
    diamzz_.on_notify(messageOrvexElemDiameter{}, &param);
    EXPECT_EQ(param.subject, geomElem_);
    return param.value;
  }

  // Here the value carries the host's answer in, so the result is read from the length record and
  // nothing is returned.
  void length(double answer) {
    Orvex::paramMsg param;
    param.subject = geomElem_;
    param.value = answer;
    lengthzz_.on_notify(messageOrvexElemLength{}, &param);
  }

  PlantAssembly plant_;
  Diamzz diamzz_;
  Lengthzz lengthzz_;
  BrancDUVE* stem_;
  DecompAxeLevel* internode_;
  GeomElem* geomElem_;
};

// sqrt(4 v / pi / l); bits from tests/reference/unit_reference.py.
TEST_F(AnswerTest, DiameterOfTheCylinder) {
  equip(1.0f, 1.0f, std::nullopt);
  EXPECT_EQ(bits(diameter(0.0)), 0x3ff20dd750429b6dull);  // 1.1283791670955126
  *static_cast<float*>(internode_->getAdditionalData(records::kVolume.text)) = 25.0f;
  *static_cast<float*>(internode_->getAdditionalData(records::kLength.text)) = 4.0f;
  // Volume 25 and length 4 give 4 * 25 / pi / 4 = 7.958, whose root is 2.821.
  EXPECT_EQ(bits(diameter(0.0)), 0x4006914d24534248ull);  // 2.8209479177387813
  *static_cast<float*>(internode_->getAdditionalData(records::kVolume.text)) = -1.0f;
  // A negative volume is not filtered out: the root of a negative number comes back as NaN.
  EXPECT_TRUE(std::isnan(diameter(0.0)));
}

TEST_F(AnswerTest, ForkFactorServesOneAnswer) {
  equip(1.0f, 1.0f, 0.5f);
  // Halving a double is exact here, so plain equality is enough.
  EXPECT_EQ(diameter(0.0), 0.5 * 1.1283791670955126);
  EXPECT_EQ(internode_->getAdditionalData(records::kForkFactor.text), nullptr);
  EXPECT_EQ(diameter(0.0), 1.1283791670955126);
}

// Without a positive length there is no cylinder: the host's value stays,
// but a pending fork factor still applies and is consumed.
TEST_F(AnswerTest, NoLengthKeepsValueButAppliesFork) {
  struct Case {
    const char* name;
    std::optional<float> length;
  };
  // NaN belongs with the others because it fails a test for a positive length, just as zero and
  // negative values do.
  for (const Case& c : {Case{"zero", 0.0f}, Case{"negative", -2.0f}, Case{"missing", std::nullopt},
                        Case{"nan", std::nanf("")}}) {
    SCOPED_TRACE(c.name);
    // Only length and volume need clearing: the fork factor of the previous round was consumed by
    // its first question.
    internode_->removeAdditionalData(records::kLength.text);
    internode_->removeAdditionalData(records::kVolume.text);
    equip(3.0f, c.length, 0.5f);
    // The volume of 3 plays no part: the host's 7 is multiplied by the fork factor 0.5. The second
    // question finds no factor left and gets 7 back.
    EXPECT_EQ(diameter(7.0), 3.5);
    EXPECT_EQ(internode_->getAdditionalData(records::kForkFactor.text), nullptr);
    EXPECT_EQ(diameter(7.0), 7.0);
  }
}

// A missing volume stops the answer before the fork factor is used, so the factor stays pending,
// unlike in the case of a missing length.
TEST_F(AnswerTest, WithoutVolumeNothingChanges) {
  equip(std::nullopt, 1.0f, 0.5f);
  EXPECT_EQ(diameter(7.0), 7.0);
  EXPECT_NE(internode_->getAdditionalData(records::kForkFactor.text), nullptr);
}

TEST_F(AnswerTest, UnpositionedAxisAnswersNothing) {
  equip(1.0f, 1.0f, 0.5f);
  stem_->positOnElementAtSubLevel(5, kLevel);  // fails: no current element
  EXPECT_EQ(diameter(7.0), 7.0);
  // The factor is still there because without a current element the handler has no internode to
  // take it from.
  EXPECT_NE(internode_->getAdditionalData(records::kForkFactor.text), nullptr);
  length(12.5);
  EXPECT_EQ(*floatRecord(*internode_, records::kLength.text), 1.0f);
}

// Zero marks a length as unset. Negative zero compares equal to it and is filled with 12.5 too,
// while 3 is kept.
TEST_F(AnswerTest, LengthFillsOnlyAnUnsetLength) {
  struct Case {
    float before;
    float after;
  };
  for (const Case& c : {Case{0.0f, 12.5f}, Case{-0.0f, 12.5f}, Case{3.0f, 3.0f}}) {
    internode_->removeAdditionalData(records::kLength.text);
    equip(std::nullopt, c.before, std::nullopt);
    length(12.5);
    EXPECT_EQ(*floatRecord(*internode_, records::kLength.text), c.after) << c.before;
  }
  *static_cast<float*>(internode_->getAdditionalData(records::kLength.text)) = std::nanf("");
  length(12.5);
  // NaN is not equal to zero, so it counts as set and is not overwritten.
  EXPECT_TRUE(std::isnan(*floatRecord(*internode_, records::kLength.text)));
  internode_->removeAdditionalData(records::kLength.text);
  length(12.5);
  // A missing record is not created: the handler only fills one that already exists.
  EXPECT_EQ(internode_->getAdditionalData(records::kLength.text), nullptr);
}

}  // namespace
