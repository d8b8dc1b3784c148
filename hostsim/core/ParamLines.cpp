/*
 * Splits parameter text into numbered name and value pairs, and reads single values as floats.
 * readParamLines goes through the text once, cutting each line down before splitting it, and the
 * first bad line ends the read with an exception, so no partial list is returned. Values stay text
 * there; whether one is a number is only decided when readParamNumber is called on it.
 */
#include "hostsim/core/ParamLines.h"

#include <locale.h>

#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "hostsim/core/InputFile.h"

namespace Orvex {

namespace {

// Numbers in parameter files read the same whatever locale the process runs in.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && isBlank(s[begin])) ++begin;
  while (end > begin && isBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

[[noreturn]] void fail(const std::string& path, int line, const std::string& what) {
  throw ParamFileError(paramFileMessage(path, line, what));
}

}  // namespace

std::string paramFileMessage(const std::string& path, int line, const std::string& what) {
  return (line > 0 ? path + ":" + std::to_string(line) : path) + ": " + what;
}

std::vector<ParamLine> readParamLines(const std::string& text, const std::string& path) {
  std::vector<ParamLine> lines;
  std::size_t pos = Orvex::byteOrderMarkSize(text);
  int lineNumber = 0;
  std::unordered_map<std::string, int> definedOn;  // name -> line, for the duplicate message
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    // A last line without a newline has eol at text.size(), so pos lands past the end and the loop
    // stops.
    pos = eol + 1;
    // Counted before any line is skipped, so blank and comment lines keep the numbers in step with
    // the file.
    ++lineNumber;

    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A blank followed by '#' starts a trailing comment.
    for (std::size_t i = 1; i < line.size(); ++i) {
      // "a 1 #x" is cut to "a 1 ", while "a b#c" keeps its '#'.
      if (line[i] == '#' && isBlank(line[i - 1])) {
        line.resize(i);
        break;
      }
    }
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;

    std::size_t nameEnd = 0;
    while (nameEnd < line.size() && !isBlank(line[nameEnd])) ++nameEnd;
    std::string name = line.substr(0, nameEnd);
    std::string value = trimmed(line.substr(nameEnd));
    if (value.empty()) fail(path, lineNumber, "parameter '" + excerpt(name) + "' has no value");
    // emplace leaves an existing entry alone, so a repeated name still finds its first line here.
    const auto earlier = definedOn.emplace(name, lineNumber);
    if (!earlier.second) {
      fail(path, lineNumber,
           "parameter '" + excerpt(name) + "' given twice (first on line " +
               std::to_string(earlier.first->second) + ")");
    }
    lines.push_back({lineNumber, std::move(name), std::move(value)});
  }
  return lines;
}

bool readParamNumber(const std::string& value, float* number) {
  if (value.empty()) return false;
  char* end = nullptr;
  const float read = strtof_l(value.c_str(), &end, cLocale());
  // Parsing stops at the first character that doesn't fit: "1.5x" ends at 'x' and is refused,
  // leaving *number untouched.
  if (end != value.c_str() + value.size()) return false;
  *number = read;
  return true;
}

}  // namespace Orvex
