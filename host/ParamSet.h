#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/OrvexExport.h"

class OrvexObject;

namespace Orvex {

// A parameter file on disk.
class ORVEX_EXPORT CFile {
 public:
  explicit CFile(std::string path);
  const std::string& path() const { return path_; }
  // False when the file cannot be found; errno then tells why, so a caller
  // can report it with perror right away.
  bool Exists() const;

 private:
  std::string path_;
};

class ORVEX_EXPORT Parameter {
 public:
  explicit Parameter(std::string name);
  virtual ~Parameter();
  const std::string& name() const { return name_; }
  virtual float value(OrvexObject* first, OrvexObject* second) = 0;

 private:
  std::string name_;
};

class ORVEX_EXPORT NumericParameter : public Parameter {
 public:
  NumericParameter(std::string name, float number);
  float value(OrvexObject*, OrvexObject*) override;

 private:
  float number_;
};

// A parameter whose value is not a number; it has no numeric value.
class ORVEX_EXPORT StringParameter : public Parameter {
 public:
  StringParameter(std::string name, std::string text);
  float value(OrvexObject*, OrvexObject*) override;  // always 0.0
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A line of a parameter file that cannot be read; what() names the file and
// the line number.
class ORVEX_EXPORT ParamFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The parameters of one file. Format: one `name value` per line; blank lines
// and lines starting with `#` are ignored, and ` #` starts a trailing comment.
// A UTF-8 byte-order mark at the start is skipped and lines may end in CRLF.
// A value that reads whole as a number (nan and inf included) gives a
// numeric parameter, anything else a StringParameter. A missing file gives
// an empty set whose file does not exist; a file that exists but cannot be
// read (it is not a regular file, or is larger than 64 MiB), a name without
// value, or a name given twice throws ParamFileError.
class ORVEX_EXPORT ParamSet {
 public:
  explicit ParamSet(const std::string& path);
  ~ParamSet();
  ParamSet(const ParamSet&) = delete;
  ParamSet& operator=(const ParamSet&) = delete;

  CFile& getFile() { return file_; }
  // The parameter of that name, or null. The set keeps ownership.
  Parameter* getParameter(std::string name);

 private:
  CFile file_;
  std::vector<std::unique_ptr<Parameter>> parameters_;
};

}  // namespace Orvex
