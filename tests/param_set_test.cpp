/*
 * Checks how Orvex::ParamSet reads name and value lines: which values come back as numbers, which
 * as text, and what makes the constructor throw ParamFileError. The usual path is to write some
 * bytes with writeFile, build a set from the returned path and look names up with getParameter,
 * where null means the name is absent. Errors are compared as whole messages, path included. A
 * missing file is no error: it gives an empty set.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "host/ParamSet.h"

namespace {

// A file of its own per test case: the cases may run in parallel.
std::string writeFile(const std::string& text) {
  // mkdir makes one level at a time, so the parent comes first. It fails with EEXIST when a
  // directory is already there, which does no harm here.
  const std::string dir = PIPEMODEL_TEST_OUTPUT_DIR "/param_set_test";
  ::mkdir(PIPEMODEL_TEST_OUTPUT_DIR, 0755);
  ::mkdir(dir.c_str(), 0755);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Named after the running test, so a second call in the same test overwrites the first file:
  // build a set before writing the next text.
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterized tests have slashes in both names, as in Lines/ParamValue and ReadsTheLine/line0;
  // left in, they would point into directories nobody made.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const std::string path = dir + "/" + name + ".par";
  // Binary mode keeps bytes such as \r\n as given. The temporary stream closes at the end of this
  // statement, so the file is complete before its path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Stores the path before the set is built, so the caller can form the expected message even though
// the constructor throws.
std::string errorOf(const std::string& text, std::string* path) {
  *path = writeFile(text);
  try {
    Orvex::ParamSet set(*path);
  } catch (const Orvex::ParamFileError& e) {
    return e.what();
  }
  return "no error";
}

struct ValueCase {
  const char* line;
  // Chooses which of the next two fields is compared; the other is a filler, 0 or null.
  bool numeric;
  float number;      // numeric cases
  const char* text;  // string cases
};

// Hexadecimal floats count as numbers: 0x1p3 is 1 x 2^3 = 8. A # after a blank starts a comment,
// so "1.5 # trailing comment" gives 1.5, while "1#2" stays text.
const ValueCase kValueCases[] = {
    {"p 0.5", true, 0.5f, nullptr},
    {"p 2", true, 2.0f, nullptr},
    {"p 1e-07", true, 1e-07f, nullptr},
    {"p -3.25", true, -3.25f, nullptr},
    {"p +4", true, 4.0f, nullptr},
    {"p 0x1p3", true, 8.0f, nullptr},
    {"p inf", true, INFINITY, nullptr},
    {"p -Infinity", true, -INFINITY, nullptr},
    {"p \t 7 \t", true, 7.0f, nullptr},
    {"p 1.5 # trailing comment", true, 1.5f, nullptr},
    {"p 6\r", true, 6.0f, nullptr},
    {"  p 9", true, 9.0f, nullptr},
    {"p abc", false, 0.0f, "abc"},
    {"p 1.5x", false, 0.0f, "1.5x"},
    {"p 1,5", false, 0.0f, "1,5"},
    {"p two words", false, 0.0f, "two words"},
    {"p 1#2", false, 0.0f, "1#2"},
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class ParamValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ParamValue, ReadsTheLine) {
  const ValueCase& c = GetParam();
  Orvex::ParamSet set(writeFile(std::string(c.line) + "\n"));
  ASSERT_TRUE(set.getFile().Exists());
  Orvex::Parameter* p = set.getParameter("p");
  ASSERT_NE(p, nullptr) << c.line;
  auto* text = dynamic_cast<Orvex::StringParameter*>(p);
  if (c.numeric) {
    EXPECT_EQ(text, nullptr) << c.line;
    EXPECT_EQ(p->value(nullptr, nullptr), c.number) << c.line;
  } else {
    ASSERT_NE(text, nullptr) << c.line;
    EXPECT_EQ(text->text(), c.text);
    // Text reads as 0 through value(), so the number alone cannot tell "abc" from "0"; the cast
    // above can.
    EXPECT_EQ(p->value(nullptr, nullptr), 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, ParamValue, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, which rules out the lines themselves.
                           return "line" + std::to_string(info.index);
                         });

// Kept out of the table because NaN is unequal to itself and would fail its EXPECT_EQ.
TEST(ParamSet, NanIsNumeric) {
  Orvex::ParamSet set(writeFile("p nan\n"));
  Orvex::Parameter* p = set.getParameter("p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(dynamic_cast<Orvex::StringParameter*>(p), nullptr);
  EXPECT_TRUE(std::isnan(p->value(nullptr, nullptr)));
}

TEST(ParamSet, SkipsCommentsAndBlankLines) {
  Orvex::ParamSet set(writeFile(
      "# pipe model\n"
      "\n"
      "   \t\n"
      "  # indented comment\n"
      "forkConductiveCoeff 0.5\n"
      "#LeafConductiveCoeff 3\n"
      "minEffectiveRingNumber 2  # rings\n"
      "effectiveRingSlope 0"));  // no end of line on the last one
  EXPECT_EQ(set.getParameter("forkConductiveCoeff")->value(nullptr, nullptr), 0.5f);
  EXPECT_EQ(set.getParameter("minEffectiveRingNumber")->value(nullptr, nullptr), 2.0f);
  EXPECT_EQ(set.getParameter("effectiveRingSlope")->value(nullptr, nullptr), 0.0f);
  EXPECT_EQ(set.getParameter("LeafConductiveCoeff"), nullptr);
  EXPECT_EQ(set.getParameter("#LeafConductiveCoeff"), nullptr);
  EXPECT_EQ(set.getParameter("optionBiomass"), nullptr);
}

TEST(ParamSet, ReadsAByteOrderMarkAndCrlfLineEnds) {
  // The literal is split because a hex escape takes in every hex digit that follows: the f of
  // forkConductiveCoeff would become part of \xBF.
  Orvex::ParamSet set(writeFile("\xEF\xBB\xBF"
                                "forkConductiveCoeff 0.5\r\n"
                                "# comment\r\n"
                                "LeafConductiveCoeff 2 # trailing\r\n"));
  ASSERT_NE(set.getParameter("forkConductiveCoeff"), nullptr);
  EXPECT_EQ(set.getParameter("forkConductiveCoeff")->value(nullptr, nullptr), 0.5f);
  EXPECT_EQ(set.getParameter("LeafConductiveCoeff")->value(nullptr, nullptr), 2.0f);
  // Only at the very start is it a mark.
  Orvex::ParamSet later(writeFile("a 1\n\xEF\xBB\xBF" "b 2\n"));
  EXPECT_EQ(later.getParameter("b"), nullptr);
}

TEST(ParamSet, BadLinesNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"a 1\n# c\nb\n", ":3: parameter 'b' has no value"},
      {"a 1\nb   # nothing but a comment\n", ":2: parameter 'b' has no value"},
      {"\na 1\nb 2\n\na 3\n", ":5: parameter 'a' given twice (first on line 2)"},
      // Bytes of the file are quoted escaped: a message stays one line of text.
      {"a\x01\x1b[2J\xff\n", ":1: parameter 'a\\x01\\x1b[2J\\xff' has no value"},
  };
  for (const Case& c : cases) {
    std::string path;
    // A statement of its own, since the call fills path and the comparison below reads it.
    const std::string what = errorOf(c.text, &path);
    EXPECT_EQ(what, path + c.message);
  }
}

TEST(ParamSet, UnreadableFileThrows) {
  const std::string dir = PIPEMODEL_TEST_OUTPUT_DIR;
  ::mkdir(dir.c_str(), 0755);
  try {
    Orvex::ParamSet set(dir);
    FAIL() << "a directory was read as a parameter file";
  } catch (const Orvex::ParamFileError& e) {
    EXPECT_EQ(std::string(e.what()), dir + ": cannot be read: it is a directory");
  }

  if (::geteuid() == 0) return;  // root reads every file
  const std::string path = writeFile("a 1\n");
  ::chmod(path.c_str(), 0);
  try {
    Orvex::ParamSet set(path);
    FAIL() << "an unreadable file gave a set";
  } catch (const Orvex::ParamFileError& e) {
    EXPECT_EQ(std::string(e.what()), path + ": cannot be read: Permission denied");
  }
}

TEST(ParamSet, OnlyRegularFilesAreRead) {
  const std::string fifo = writeFile("") + ".fifo";
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Sparse: one byte past the limit costs no disk.
  const std::string big = writeFile("");
  // 64 << 20 is 67108864 bytes, so the file is 67108865 bytes long.
  ASSERT_EQ(::truncate(big.c_str(), (off_t{64} << 20) + 1), 0);
  // A FIFO without a writer would block an ordinary open for ever: the
  // alarm turns that into a failure.
  alarm(10);
  for (const auto& [path, message] : {std::pair{fifo, fifo + ": cannot be read: it is a FIFO"},
                                      std::pair{std::string("/dev/null"), std::string("/dev/null: cannot be read: it is a character device")},
                                      std::pair{big, big + ": cannot be read: it is larger than 64 MiB"}}) {
    try {
      Orvex::ParamSet set(path);
      // Unlike FAIL, this does not return, so the remaining paths are still tried and the alarm
      // and files below are still cleaned up.
      ADD_FAILURE() << path << " gave a set";
    } catch (const Orvex::ParamFileError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  // Cancels the alarm; left pending, its signal would kill a later test in this process.
  alarm(0);
  ::unlink(fifo.c_str());
  ::unlink(big.c_str());
}

TEST(ParamSet, MissingFileGivesAnEmptySet) {
  const std::string path = PIPEMODEL_TEST_OUTPUT_DIR "/no/such/file.par";
  // Cleared so that the ENOENT checked below cannot be left over from an earlier call.
  errno = 0;
  Orvex::ParamSet set(path);
  EXPECT_FALSE(set.getFile().Exists());
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(set.getFile().path(), path);
  EXPECT_EQ(set.getParameter("forkConductiveCoeff"), nullptr);
}

}  // namespace
