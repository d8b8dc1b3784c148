#pragma once

// Helpers shared by the plug-in's tests: output capture, parameter files in a
// scratch directory, and small hand-built plants.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/messages.h"
#include "framework/paramMsg.h"
#include "handlers/RecordKeys.h"
#include "host/AxisClass.h"
#include "host/BrancDUVE.h"
#include "host/DecompAxeLevel.h"
#include "host/OrvexObject.h"
#include "host/Scheduler.h"
#include "hostsim/PlantAssembly.h"

namespace testsupport {

// Standard output and error as the process writes them (C++ streams and C
// stdio alike), captured into files for the life of the object.
class CapturedOutput {
 public:
  CapturedOutput() : out_(redirect(STDOUT_FILENO, &savedOut_)), err_(redirect(STDERR_FILENO, &savedErr_)) {}
  ~CapturedOutput() { finish(); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Ends the capture; afterwards out() and err() hold what was written.
  void finish() {
    if (done_) return;
    done_ = true;
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    outText_ = restore(STDOUT_FILENO, savedOut_, out_);
    errText_ = restore(STDERR_FILENO, savedErr_, err_);
  }
  const std::string& out() {
    finish();
    return outText_;
  }
  const std::string& err() {
    finish();
    return errText_;
  }

 private:
  static std::FILE* redirect(int fd, int* saved) {
    std::cout.flush();
    std::fflush(fd == STDOUT_FILENO ? stdout : stderr);
    std::FILE* file = std::tmpfile();
    *saved = ::dup(fd);
    ::dup2(::fileno(file), fd);
    return file;
  }
  static std::string restore(int fd, int saved, std::FILE* file) {
    ::dup2(saved, fd);
    ::close(saved);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
  }

  int savedOut_ = -1;
  int savedErr_ = -1;
  std::FILE* out_;
  std::FILE* err_;
  bool done_ = false;
  std::string outText_;
  std::string errText_;
};

// A scratch directory of the test program, emptied on first use.
inline std::filesystem::path scratchDir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(PIPEMODEL_TEST_OUTPUT_DIR) / name;
  std::filesystem::create_directories(dir);
  return dir;
}

// Writes a parameter file and gives its path.
inline std::string writeFile(const std::string& dir, const std::string& name, const std::string& text) {
  const std::filesystem::path path = scratchDir(dir) / name;
  std::ofstream(path) << text;
  return path.string();
}

inline void setClock(double clock) { Scheduler::instance()->setTopClock(clock); }

// Announces a new element to a decomposition handler, as the host does.
template <class Handler>
void announce(Handler& decomp, DecompAxeLevel& element) {
  Orvex::paramMsg param;
  param.subject = &element;
  decomp.on_notify(messageOrvexDecompAxeLevel{}, &param);
}

inline uint32_t bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
inline uint64_t bits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Record values, read the way the plug-in stores them.
inline const float* floatRecord(const OrvexObject& o, const char* key) {
  return static_cast<const float*>(o.getAdditionalData(key));
}
inline const int32_t* intRecord(const OrvexObject& o, const char* key) {
  return static_cast<const int32_t*>(o.getAdditionalData(key));
}
inline const std::vector<float>* ringsRecord(const OrvexObject& o) {
  return static_cast<const std::vector<float>*>(o.getAdditionalData(records::kRingSurface.text));
}
inline void setFloat(OrvexObject& o, const char* key, float value) {
  if (auto* v = static_cast<float*>(o.getAdditionalData(key))) {
    *v = value;
  } else {
    o.addAdditionalData(key, new float(value));
  }
}

// A class with constant internode dimensions, one test per growth unit and
// a period of one clock unit.
inline AxisClass simpleClass(const std::string& name, int32_t kind, int internodeLevel, float length,
                             float diameter) {
  AxisClass c;
  c.name = name;
  c.axisKind = kind;
  c.internodeLevel = internodeLevel;
  c.testsPerGu = 1;
  c.rhythm = 1.0f;
  c.reference.setParameter(123, {1.0f});
  c.length = GrowthLaw{length, length, 0.0f};
  c.diameter = GrowthLaw{diameter, diameter, 0.0f};
  return c;
}

// The internodes of an axis, base first.
inline const std::vector<DecompAxeLevel*>& internodesOf(BrancDUVE& axis) {
  return axis.elementsOfSubLevel(axis.internodeLevel());
}

}  // namespace testsupport
