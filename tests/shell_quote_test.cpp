// A quoted word, given to a real shell, comes back as it was: whatever the
// text, no blank splits it, no quote ends it, nothing expands in it.
#include "app/sweep/ShellQuote.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// What /bin/sh makes of `command`: its standard output.
std::string shell(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "(popen failed)";
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST(ShellQuote, EveryWordComesBackFromTheShellAsOneArgument) {
  const std::vector<std::string> words = {
      "plain-word_1.2/x=y,z:a+b@c%d", "two words", " ", "tab\there", "new\nline", "it's", "'", "''", "\"quoted\"",
      "$HOME", "${x}", "`id`", "$(id)", "a;b", "a|b", "a&b", "<in", ">out", "*", "?", "[a]", "~", "#comment",
      "back\\slash", "!bang", "{a,b}", "caf\xc3\xa9", "\x1b[31m", "-n", "",
  };
  for (const std::string& w : words) {
    // One argument each: printf prints it between brackets once.
    EXPECT_EQ(shell("printf '[%s]' " + shellQuoted(w)), "[" + w + "]") << shellQuoted(w);
  }
  EXPECT_EQ(shell("printf '[%s]' " + shellCommand({"a b", "c", "d'e"})), "[a b][c][d'e]");
}

TEST(ShellQuote, PlainWordsStayAsTheyAre) {
  EXPECT_EQ(shellQuoted("runs/01/out"), "runs/01/out");
  EXPECT_EQ(shellQuoted("a b"), "'a b'");
  EXPECT_EQ(shellQuoted(""), "''");
}

}  // namespace
