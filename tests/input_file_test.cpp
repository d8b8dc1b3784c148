/*
 * Checks reading a whole file into a string under a byte limit, and making untrusted text fit on
 * one printed line. The reading tests put a real file, FIFO or directory at a path named after the
 * running test, then compare the returned bytes or the error's kind, errno and full message.
 * Failures pass through one helper that turns the exception into plain values, so a test can check
 * several of them. The printing tests touch no files.
 */
#include "hostsim/core/InputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace {

using Orvex::InputFileError;

// Works only while a test runs, since the name comes from the current test. The same suffix gives
// the same path within one test, so a later write replaces the earlier file. The mkdir results are
// ignored because the directories may already exist.
std::string testPath(const std::string& suffix) {
  const std::string dir = PIPEMODEL_TEST_OUTPUT_DIR "/input_file_test";
  ::mkdir(PIPEMODEL_TEST_OUTPUT_DIR, 0755);
  ::mkdir(dir.c_str(), 0755);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return dir + "/" + info->test_suite_name() + "." + info->name() + suffix;
}

std::string writeFile(const std::string& text) {
  const std::string path = testPath(".txt");
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The error readInputFile throws for `path`, or none.
struct Failure {
  // The other fields carry meaning only when this is true.
  bool thrown = false;
  InputFileError::Kind kind{};
  int error = 0;
  std::string what;
};

Failure failureOf(const std::string& path, std::size_t limit = Orvex::kMaxInputFileBytes) {
  Failure f;
  try {
    Orvex::readInputFile(path, limit);
  } catch (const InputFileError& e) {
    f = {true, e.kind(), e.error(), e.what()};
  }
  return f;
}

TEST(InputFile, ReadsEveryByteUpToTheLimit) {
  // The explicit length keeps the bytes after the embedded NUL. A limit of 6 accepts these 6
  // bytes, 5 refuses them.
  const std::string text("a\0b\r\n\xff", 6);
  const std::string path = writeFile(text);
  EXPECT_EQ(Orvex::readInputFile(path), text);
  EXPECT_EQ(Orvex::readInputFile(path, 6), text);
  const Failure past = failureOf(path, 5);
  ASSERT_TRUE(past.thrown);
  EXPECT_EQ(past.kind, InputFileError::Kind::tooLarge);
  EXPECT_EQ(past.what, path + ": cannot read: is larger than 5 bytes");
  EXPECT_EQ(Orvex::readInputFile(writeFile("")), "");
}

TEST(InputFile, TheDefaultLimitIsNamedInMebibytes) {
  // Sparse: a file one byte past the limit costs no disk.
  const std::string path = testPath(".big");
  std::ofstream(path, std::ios::binary).close();
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(Orvex::kMaxInputFileBytes) + 1), 0);
  EXPECT_EQ(failureOf(path).what, path + ": cannot read: is larger than 64 MiB");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(Orvex::kMaxInputFileBytes)), 0);
  EXPECT_EQ(Orvex::readInputFile(path).size(), Orvex::kMaxInputFileBytes);
  ::unlink(path.c_str());
}

TEST(InputFile, OnlyRegularFilesAreRead) {
  const std::string fifo = testPath(".fifo");
  ::unlink(fifo.c_str());
  // mkfifo fails on an existing path, hence the unlink of any leftover first.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string dir = testPath(".dir");
  ::mkdir(dir.c_str(), 0755);
  struct Case {
    std::string path;
    const char* reason;
  };
  // A FIFO without a writer would block an ordinary open for ever: the guard
  // turns that into a failure.
  alarm(10);
  for (const Case& c : {Case{fifo, "is a FIFO"}, Case{dir, "is a directory"}, Case{"/dev/null", "is a character device"},
                        Case{"/dev/zero", "is a character device"}}) {
    const Failure f = failureOf(c.path);
    ASSERT_TRUE(f.thrown) << c.path;
    EXPECT_EQ(f.kind, InputFileError::Kind::notRegular) << c.path;
    EXPECT_EQ(f.what, c.path + ": cannot read: " + c.reason);
  }
  // Cancels the pending alarm, whose signal would otherwise end the process during a later test.
  alarm(0);
  ::unlink(fifo.c_str());
}

TEST(InputFile, AMissingFileKeepsItsReason) {
  const std::string path = testPath(".none");
  const Failure f = failureOf(path);
  ASSERT_TRUE(f.thrown);
  EXPECT_EQ(f.kind, InputFileError::Kind::cannotOpen);
  EXPECT_EQ(f.error, ENOENT);
  EXPECT_EQ(f.what, path + ": cannot open: No such file or directory");
}

TEST(InputFile, PrintableEscapesWhatWouldBreakALine) {
  struct Case {
    std::string text;
    const char* printed;
  };
  // Valid UTF-8 passes unchanged, while control characters and malformed bytes become \x escapes,
  // byte by byte. A backslash is doubled so that literal text cannot pass for an escape.
  const Case cases[] = {
      {"LeafConductiveCoeff 0.5", "LeafConductiveCoeff 0.5"},
      {"a\nb\tc\rd", "a\\x0ab\\x09c\\x0dd"},
      {std::string("\0\x01\x1b[2J\x7f", 7), "\\x00\\x01\\x1b[2J\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"ch\xc3\xaane \xe2\x82\xac \xf0\x9f\x8c\xb3 \xc2\xa0", "ch\xc3\xaane \xe2\x82\xac \xf0\x9f\x8c\xb3 \xc2\xa0"},
      {"\xff\xfe", "\\xff\\xfe"},
      {"cut \xc3", "cut \\xc3"},                           // a sequence cut short
      {"\xc3(", "\\xc3("},                                 // a lead byte without its continuation
      {"\xc0\xaf", "\\xc0\\xaf"},                          // an overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                 // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},        // past U+10FFFF
      {"\xc2\x85\xc2\x9b", "\\xc2\\x85\\xc2\\x9b"},        // C1 controls (NEL, CSI)
  };
  for (const Case& c : cases) EXPECT_EQ(Orvex::printable(c.text), c.printed) << c.printed;
  EXPECT_EQ(Orvex::excerpt(std::string(100, 'x') + "\x01", 4), "xxxx...");
  // The limit counts input, not output: 3 bytes fit in 4 although they print as 6 characters.
  EXPECT_EQ(Orvex::excerpt("ab\x01", 4), "ab\\x01");
}

}  // namespace
