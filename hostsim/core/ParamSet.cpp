#include "host/ParamSet.h"

#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <locale.h>
#include <utility>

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

// True when the whole of `text` reads as a float (nan and inf included).
bool readsAsNumber(const std::string& text, float* number) {
  if (text.empty()) return false;
  char* end = nullptr;
  const float value = strtof_l(text.c_str(), &end, cLocale());
  if (end != text.c_str() + text.size()) return false;
  *number = value;
  return true;
}

[[noreturn]] void fail(const std::string& path, int line, const std::string& what) {
  // Line 0 stands for the file as a whole.
  const std::string where = line > 0 ? path + ":" + std::to_string(line) : path;
  throw ParamFileError(where + ": " + what);
}

}  // namespace

CFile::CFile(std::string path) : path_(std::move(path)) {}

bool CFile::Exists() const {
  struct stat info;
  return ::stat(path_.c_str(), &info) == 0;
}

Parameter::Parameter(std::string name) : name_(std::move(name)) {}
Parameter::~Parameter() = default;

NumericParameter::NumericParameter(std::string name, float number)
    : Parameter(std::move(name)), number_(number) {}

float NumericParameter::value(OrvexObject*, OrvexObject*) { return number_; }

StringParameter::StringParameter(std::string name, std::string text)
    : Parameter(std::move(name)), text_(std::move(text)) {}

float StringParameter::value(OrvexObject*, OrvexObject*) { return 0.0f; }

ParamSet::ParamSet(const std::string& path) : file_(path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    // A missing file is an empty set; errno keeps the reason for the caller.
    if (errno == ENOENT || errno == ENOTDIR) return;
    const int error = errno;
    fail(path, 0, std::string("cannot be read: ") + std::strerror(error));
  }
  if (S_ISDIR(info.st_mode)) fail(path, 0, "cannot be read: it is a directory");

  std::FILE* in = std::fopen(path.c_str(), "r");
  if (!in) {
    const int error = errno;
    fail(path, 0, std::string("cannot be read: ") + std::strerror(error));
  }

  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
  const bool readError = std::ferror(in) != 0;
  const int error = errno;
  std::fclose(in);
  if (readError) fail(path, 0, std::string("cannot be read: ") + std::strerror(error));

  std::size_t pos = 0;
  int lineNumber = 0;
  std::unordered_map<std::string, int> definedOn;  // name -> line, for the duplicate message
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++lineNumber;

    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A blank followed by '#' starts a trailing comment.
    for (std::size_t i = 1; i < line.size(); ++i) {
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
    if (value.empty()) fail(path, lineNumber, "parameter '" + name + "' has no value");
    const auto earlier = definedOn.emplace(name, lineNumber);
    if (!earlier.second) {
      fail(path, lineNumber,
           "parameter '" + name + "' given twice (first on line " + std::to_string(earlier.first->second) + ")");
    }

    float number = 0.0f;
    if (readsAsNumber(value, &number)) {
      parameters_.push_back(std::make_unique<NumericParameter>(std::move(name), number));
    } else {
      parameters_.push_back(std::make_unique<StringParameter>(std::move(name), std::move(value)));
    }
  }
}

ParamSet::~ParamSet() = default;

Parameter* ParamSet::getParameter(std::string name) {
  for (const auto& p : parameters_) {
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

}  // namespace Orvex
