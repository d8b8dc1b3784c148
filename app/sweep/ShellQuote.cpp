/*
 * Builds shell command text: shellCommand passes each word through shellQuoted, which adds quotes
 * where needed, and joins the results.
 */
#include "app/sweep/ShellQuote.h"

namespace {

bool isPlainWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == '/' || c == '=' || c == ',' || c == ':' || c == '+' || c == '@' || c == '%';
}

}  // namespace

std::string shellQuoted(const std::string& arg) {
  // An empty argument counts as not plain, so it comes out as '' and remains a word of the
  // command.
  bool plain = !arg.empty();
  for (char c : arg) plain = plain && isPlainWordChar(c);
  if (plain) return arg;
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string shellCommand(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + shellQuoted(w);
  return out;
}
