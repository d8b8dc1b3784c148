/*
 * Loads a parameter file into a list of named parameters and finds them by name. The constructor
 * reads the whole file, lets readParamLines split it, and turns each line into a numeric or a
 * string parameter, in file order. Since a repeated name is refused there, the linear search in
 * getParameter has at most one match.
 */
#include "host/ParamSet.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "hostsim/core/InputFile.h"
#include "hostsim/core/ParamLines.h"

namespace Orvex {

CFile::CFile(std::string path) : path_(std::move(path)) {}

bool CFile::Exists() const {
  struct stat info;
  // True for a directory as well, since stat succeeds on it too.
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
  std::string text;
  try {
    text = readInputFile(path);
  } catch (const InputFileError& e) {
    using Kind = InputFileError::Kind;
    // ENOTDIR means that a part of the path is not a directory, so the file is just as absent;
    // EACCES, for one, throws instead.
    if (e.kind() == Kind::cannotOpen && (e.error() == ENOENT || e.error() == ENOTDIR)) {
      // A missing file is an empty set; errno keeps the reason for the caller.
      errno = e.error();
      return;
    }
    const bool aboutTheFile = e.kind() == Kind::notRegular || e.kind() == Kind::tooLarge;
    throw ParamFileError(paramFileMessage(path, 0, "cannot be read: " + std::string(aboutTheFile ? "it " : "") +
                                                       e.reason()));
  }

  for (ParamLine& line : readParamLines(text, path)) {
    float number = 0.0f;
    // The value alone decides the type: "2.5" becomes a number, "2.5cm" a string.
    if (readParamNumber(line.value, &number)) {
      parameters_.push_back(std::make_unique<NumericParameter>(std::move(line.name), number));
    } else {
      parameters_.push_back(std::make_unique<StringParameter>(std::move(line.name), std::move(line.value)));
    }
  }
}

ParamSet::~ParamSet() = default;

// The set keeps ownership, so the pointer is valid only while the set lives.
Parameter* ParamSet::getParameter(std::string name) {
  for (const auto& p : parameters_) {
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

}  // namespace Orvex
