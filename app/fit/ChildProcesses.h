#pragma once

// Work done in processes of its own, each reporting back through a pipe:
// the growth channels, the clock and the plug-in's state are the process's,
// so runs side by side must not share one.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class ChildProcesses {
 public:
  ChildProcesses() = default;
  // Children still running are killed and reaped.
  ~ChildProcesses();
  ChildProcesses(const ChildProcesses&) = delete;
  ChildProcesses& operator=(const ChildProcesses&) = delete;

  // Forks a child that runs `body` with the write end of its pipe, then
  // ends without running the parent's exit handlers. Returns its index.
  // Throws std::runtime_error when no process can be made.
  std::size_t start(const std::function<void(int fd)>& body);

  // Children started and not yet ended.
  std::size_t running() const;

  // Waits up to `timeoutMs` for output; hands each new piece of a child's
  // output to `onData` and, once its pipe is closed and it has ended, calls
  // `onEnd`. An interrupted wait returns early.
  void wait(int timeoutMs, const std::function<void(std::size_t, const std::string&)>& onData,
            const std::function<void(std::size_t)>& onEnd);

  // SIGINT to every running child, once.
  void interruptAll();

  // How child `index` ended, as a phrase ("was killed by SIGKILL", "exited
  // with code 3"); empty while it runs.
  std::string howItEnded(std::size_t index) const;

 private:
  struct Child {
    pid_t pid = -1;
    int fd = -1;
    bool ended = false;
    bool interrupted = false;
    int status = 0;  // waitpid's
  };
  std::vector<Child> children_;
};

// A caller's own check for a stop (the Python module asks the interpreter
// for Ctrl-C), beside pipesim's signal handlers; null for none.
void setStopCheck(bool (*check)());
// The first stop signal received, or SIGINT once the check has said stop;
// 0 otherwise.
int stopRequested();

// Writes all of `text` to `fd`, as far as the pipe lets it.
void writeAll(int fd, const std::string& text);

// The cores to use by default.
unsigned availableCores();
