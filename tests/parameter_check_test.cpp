/*
 * Writes small parameter files to disk, runs checkParameterFile over them and compares its error
 * or warnings with the exact text expected. Each case carries a file's text and the messages
 * without the path, which the test body puts in front. A file that passes is then loaded into the
 * host's own parameter set, so that the check and the host are held to the same reading. Most
 * texts come from a valid five-line file with one line changed, which fixes the line numbers in
 * the messages. A last test covers paths that cannot be opened or are not regular files.
 */
#include "app/run/ParameterCheck.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/GeomParameters.h"
#include "host/ParamSet.h"

namespace {

// The order matters twice: paramsWith pairs these with its values by index, and key i lands on
// line i + 1 of the file. Moving one changes the line numbers the cases expect, such as ":3:" for
// LeafConductiveCoeff.
const char* const kKeys[] = {geomparams::kOptionBiomassKey, geomparams::kForkConductiveCoeffKey,
                             geomparams::kLeafConductiveCoeffKey, geomparams::kMinEffectiveRingNumberKey,
                             geomparams::kEffectiveRingSlopeKey};

// Builds a path from the running test's names and the tag, so tests do not overwrite each other's
// files. It creates the directories but not the file itself. The mkdir results are ignored because
// the directories may be there from an earlier call.
std::string testPath(const std::string& tag) {
  const std::string dir = PIPEMODEL_TEST_OUTPUT_DIR "/parameter_check_test";
  ::mkdir(PIPEMODEL_TEST_OUTPUT_DIR, 0755);
  ::mkdir(dir.c_str(), 0755);
  // GoogleTest gives null here when no test is running, so this function must be called from
  // within a test body.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name() + "." + tag;
  // Names of parameterized tests contain slashes, which in a path would mean directories that do
  // not exist.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return dir + "/" + name + ".par";
}

// The five keys, one a line; `line` replaces the one of its key, or comes
// last when its key is none of them. An empty `line` after a key name
// ("LeafConductiveCoeff") removes that key.
std::string paramsWith(const std::string& line) {
  // Without a space, find gives npos and substr takes the whole line. The key then equals the
  // line, which is how a bare key name asks for removal below.
  const std::string key = line.substr(0, line.find(' '));
  std::string text;
  bool replaced = false;
  const char* const values[] = {"1", "1", "1", "0", "1"};
  for (int i = 0; i < 5; ++i) {
    if (key == kKeys[i]) {
      if (line != key) text += line + "\n";
      replaced = true;
    } else {
      text += std::string(kKeys[i]) + " " + values[i] + "\n";
    }
  }
  if (!replaced && !line.empty()) text += line + "\n";
  return text;
}

struct Case {
  const char* label;
  std::string text;
  const char* error;                  // after "PATH", or null when the file passes
  std::vector<std::string> warnings;  // each after "PATH"
};

// GoogleTest finds this by argument-dependent lookup and prints the label in its messages instead
// of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class ParameterCheck : public ::testing::TestWithParam<Case> {};

TEST_P(ParameterCheck, RefusesWhatThePlugInWouldMisreadAndWarnsOfWhatItIgnores) {
  const Case& c = GetParam();
  const std::string path = testPath(c.label);
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the check opens it. Binary mode keeps line ends and odd bytes as the case gives them.
  std::ofstream(path, std::ios::binary) << c.text;
  // Stands for "nothing thrown", so that one comparison covers both passing and refused files.
  // After a throw, warnings is still empty, which is why the cases with an error expect none.
  std::string error = "(none)";
  std::vector<std::string> warnings;
  try {
    warnings = checkParameterFile(path);
  } catch (const ParameterFileProblem& e) {
    error = e.what();
  }
  EXPECT_EQ(error, c.error ? path + c.error : "(none)");
  std::vector<std::string> expected;
  for (const std::string& w : c.warnings) expected.push_back(path + w);
  EXPECT_EQ(warnings, expected);

  // What passes, the plug-in reads as numbers: the host's parameter set
  // holds a finite number for every key the file gives.
  if (c.error) return;
  Orvex::ParamSet set(path);
  for (const char* key : kKeys) {
    Orvex::Parameter* p = set.getParameter(key);
    // A file may pass without optionBiomass, and a key it does not give has no parameter to look
    // at.
    if (!p) continue;
    EXPECT_EQ(dynamic_cast<Orvex::StringParameter*>(p), nullptr) << key;
    EXPECT_TRUE(std::isfinite(p->value(nullptr, nullptr))) << key;
  }
}

std::string crlf(std::string text) {
  // The search resumes at + 2, past the inserted pair. From at + 1 it would find the same '\n'
  // again and never end.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
    text.replace(at, 1, "\r\n");
  }
  return text;
}

// The labels become test names and parts of file names, so they must be unique and hold only
// letters, digits or underscores. Among the values, optionBiomass may be negative, while
// effectiveRingSlope passes as -0 but is refused as -0.5. 1e39 fits a double but exceeds the
// largest float, about 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Files, ParameterCheck,
    ::testing::Values(
        Case{"Shipped", paramsWith(""), nullptr, {}},
        Case{"Plain", paramsWith("LeafConductiveCoeff 2.5e-3"), nullptr, {}},
        Case{"PlainForms", "optionBiomass -3\nforkConductiveCoeff +1.\nLeafConductiveCoeff .5\n"
                           "minEffectiveRingNumber 10E+2\neffectiveRingSlope -0  # no slope\n",
             nullptr, {}},
        Case{"WithoutOptionBiomass", paramsWith("optionBiomass"), nullptr, {}},
        Case{"ByteOrderMarkAndCrlf", "\xEF\xBB\xBF" + crlf("# p\n" + paramsWith("")), nullptr, {}},
        Case{"Text", paramsWith("LeafConductiveCoeff one"), ":3: LeafConductiveCoeff: 'one' is not a plain decimal number", {}},
        Case{"TrailingText", paramsWith("LeafConductiveCoeff 0.5abc"),
             ":3: LeafConductiveCoeff: '0.5abc' is not a plain decimal number", {}},
        Case{"DecimalComma", paramsWith("forkConductiveCoeff 0,5"),
             ":2: forkConductiveCoeff: '0,5' is not a plain decimal number", {}},
        Case{"Hex", paramsWith("effectiveRingSlope 0x1p3"),
             ":5: effectiveRingSlope: '0x1p3' is not a plain decimal number", {}},
        Case{"Nan", paramsWith("LeafConductiveCoeff nan"), ":3: LeafConductiveCoeff: 'nan' is not a plain decimal number", {}},
        Case{"Infinity", paramsWith("minEffectiveRingNumber inf"),
             ":4: minEffectiveRingNumber: 'inf' is not a plain decimal number", {}},
        Case{"TwoNumbers", paramsWith("LeafConductiveCoeff 1 2"), ":3: LeafConductiveCoeff: '1 2' is not a plain decimal number", {}},
        Case{"CommentWithoutBlank", paramsWith("LeafConductiveCoeff 1#2"),
             ":3: LeafConductiveCoeff: '1#2' is not a plain decimal number", {}},
        Case{"FlagAsText", paramsWith("optionBiomass yes"), ":1: optionBiomass: 'yes' is not a plain decimal number", {}},
        Case{"JunkEscaped", paramsWith("LeafConductiveCoeff \x01\xff"),
             ":3: LeafConductiveCoeff: '\\x01\\xff' is not a plain decimal number", {}},
        // Finite as a double, infinite as the float the plug-in holds.
        Case{"PastFloat", paramsWith("LeafConductiveCoeff 1e39"),
             ":3: LeafConductiveCoeff: '1e39' is out of the range of a float", {}},
        Case{"FlagPastFloat", paramsWith("optionBiomass -1e39"), ":1: optionBiomass: '-1e39' is out of the range of a float", {}},
        Case{"Negative", paramsWith("LeafConductiveCoeff -1"), ":3: LeafConductiveCoeff: '-1' must not be negative", {}},
        Case{"NegativeSlope", paramsWith("effectiveRingSlope -0.5"), ":5: effectiveRingSlope: '-0.5' must not be negative", {}},
        Case{"Missing", paramsWith("LeafConductiveCoeff"), ": key 'LeafConductiveCoeff' is missing", {}},
        Case{"MissingAsMisspelt", paramsWith("LeafConductiveCoeff") + "LeafConductivCoeff 1\n",
             ": key 'LeafConductiveCoeff' is missing (line 5 has 'LeafConductivCoeff')", {}},
        Case{"NoValue", "forkConductiveCoeff 1\nLeafConductiveCoeff  # none\n", ":2: parameter 'LeafConductiveCoeff' has no value",
             {}},
        Case{"GivenTwice", paramsWith("") + "forkConductiveCoeff 2\n", ":6: parameter 'forkConductiveCoeff' given twice (first on line 2)",
             {}},
        Case{"Misspelt", paramsWith("LeafConductivCoeff 1"), nullptr,
             {":6: unknown key 'LeafConductivCoeff' (did you mean 'LeafConductiveCoeff'?)"}},
        Case{"AsTheEchoLineSpellsIt", paramsWith("effctiveRingSlope 1"), nullptr,
             {":6: unknown key 'effctiveRingSlope' (did you mean 'effectiveRingSlope'?)"}},
        // Two swaps of neighbours: two edits, not four.
        Case{"Swapped", paramsWith("optoinBoimass 1"), nullptr, {":6: unknown key 'optoinBoimass' (did you mean 'optionBiomass'?)"}},
        Case{"Unrelated", paramsWith("colour green") + "\x01\xff 3\n", nullptr,
             {":6: unknown key 'colour' (the pipe model does not read it)",
              ":7: unknown key '\\x01\\xff' (the pipe model does not read it)"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

// The first path is only a name, never created; the second is made a directory despite its ".par"
// ending. /dev/zero opens but has no end, so it has to be refused by its kind rather than read
// through.
TEST(ParameterCheckFile, ProblemsWithTheFileItselfNameIt) {
  const std::string missing = testPath("none");
  const std::string dir = testPath("dir");
  ::mkdir(dir.c_str(), 0755);
  for (const auto& [path, message] : {std::pair{missing, missing + ": cannot open: No such file or directory"},
                                      std::pair{dir, dir + ": cannot read: is a directory"},
                                      std::pair{std::string("/dev/zero"), std::string("/dev/zero: cannot read: is a character device")}}) {
    try {
      checkParameterFile(path);
      // Reached only when nothing was thrown. The failure is recorded without ending the loop, so
      // the remaining paths are still tried.
      ADD_FAILURE() << path << " passed";
    } catch (const ParameterFileProblem& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

}  // namespace
