#pragma once

#include <string>
#include <vector>

// `arg` as one word of a POSIX shell command: unchanged when it holds only
// characters no shell treats specially, else in single quotes (a single
// quote inside as '\''). Whatever the text, the shell hands it back as it is.
std::string shellQuoted(const std::string& arg);

// The words, each quoted, joined by blanks.
std::string shellCommand(const std::vector<std::string>& words);
