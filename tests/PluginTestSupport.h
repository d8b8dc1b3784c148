#pragma once

// Helpers shared by the plug-in's tests: output capture, parameter files in a
// scratch directory, and small hand-built plants.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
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

// A forked child whose standard output and error go to pipes, to see what
// the plug-in has flushed at a given moment: a line still in a stream buffer
// of the child has not reached its pipe. The child's standard output is
// fully buffered, as for a host whose output goes to a file or a pipe, so
// only an explicit flush puts a line out before the child exits.
//
// The child runs the steps one by one. After each it writes a mark on a
// control pipe with a raw write, which no buffer holds back, and waits for
// the parent: once the mark is there, the pipes hold exactly what the step
// flushed. After the last step the child flushes its streams, as exit would,
// and leaves with _exit (the plug-in's objects live until the process ends).
class PipedChild {
 public:
  // mergeStreams: standard error goes into the standard output pipe.
  explicit PipedChild(std::vector<std::function<void()>> steps, bool mergeStreams = false) {
    int out[2], err[2], mark[2], resume[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0 || ::pipe(mark) != 0 || ::pipe(resume) != 0) return;
    // The child must not inherit output of the parent's buffers.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(mergeStreams ? out[1] : err[1], STDERR_FILENO);
      for (int fd : {out[0], out[1], err[0], err[1], mark[0], resume[1]}) ::close(fd);
      std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
      for (const auto& step : steps) {
        char m = 'r';
        try {
          step();
        } catch (...) {
          m = 'x';
        }
        char ack;
        if (::write(mark[1], &m, 1) != 1 || ::read(resume[0], &ack, 1) != 1) ::_exit(1);
      }
      std::fflush(nullptr);
      ::_exit(0);
    }
    ::close(out[1]);
    ::close(err[1]);
    ::close(mark[1]);
    ::close(resume[0]);
    out_ = out[0];
    err_ = err[0];
    mark_ = mark[0];
    resume_ = resume[1];
    for (int fd : {out_, err_}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  ~PipedChild() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    for (int fd : {out_, err_, mark_, resume_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  bool started() const { return pid_ > 0; }

  enum class Step { returned, threw, lost };
  // Waits for the current step to end; lost when the child died or hung
  // for `seconds`.
  Step stepDone(int seconds = 60) {
    char m = 0;
    if (!readable(mark_, seconds) || ::read(mark_, &m, 1) != 1) return Step::lost;
    return m == 'r' ? Step::returned : Step::threw;
  }
  // Lets the child go on with its next step, or to its exit.
  void resume() {
    const char ack = 'a';
    if (::write(resume_, &ack, 1) != 1) return;
  }

  // What has reached the pipes so far, taken out of them.
  std::string takeOut() { return drain(out_); }
  std::string takeErr() { return drain(err_); }

  // After the last step: lets the child exit and gives its exit status;
  // the pipes then hold what only the exit flush wrote.
  int finish() {
    resume();
    int status = -1;
    if (::waitpid(pid_, &status, 0) == pid_) reaped_ = true;
    return status;
  }

 private:
  static bool readable(int fd, int seconds) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, seconds * 1000) == 1;
  }
  static std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int out_ = -1;
  int err_ = -1;
  int mark_ = -1;
  int resume_ = -1;
};

// What each step of a child had flushed by its end (its return or its
// exception), standard output and error apart, and what only the child's
// exit flush wrote after them.
struct FlushedOutput {
  std::vector<std::string> out;
  std::vector<std::string> err;
  std::vector<bool> threw;
  std::string outAtExit;
  std::string errAtExit;
  bool completed = false;  // every step ended and the child exited cleanly
};

inline FlushedOutput flushedByEachStep(std::vector<std::function<void()>> steps, bool mergeStreams = false) {
  FlushedOutput result;
  const std::size_t count = steps.size();
  PipedChild child(std::move(steps), mergeStreams);
  if (!child.started()) return result;
  for (std::size_t i = 0; i < count; ++i) {
    const PipedChild::Step end = child.stepDone();
    if (end == PipedChild::Step::lost) return result;
    result.out.push_back(child.takeOut());
    result.err.push_back(child.takeErr());
    result.threw.push_back(end == PipedChild::Step::threw);
    if (i + 1 < count) child.resume();
  }
  const int status = child.finish();
  result.outAtExit = child.takeOut();
  result.errAtExit = child.takeErr();
  result.completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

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

// A class with a name, an internode level and a kind, and the defaults for
// the rest: enough for a plant's structure.
inline AxisClass structuralClass(const char* name, int internodeLevel, int32_t kind = 0) {
  AxisClass c;
  c.name = name;
  c.internodeLevel = internodeLevel;
  c.axisKind = kind;
  return c;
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
