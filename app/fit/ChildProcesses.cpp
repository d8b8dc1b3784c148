#include "app/fit/ChildProcesses.h"

#include "app/run/Interrupt.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace {

// The write ends this process reports through, when it is itself a child:
// a child of its own must not hold them open, or the reader would wait for
// the grandchild too.
std::vector<int> ownWriters;

bool (*stopCheck)() = nullptr;
bool stopChecked = false;

}  // namespace

ChildProcesses::~ChildProcesses() {
  for (Child& c : children_) {
    if (c.fd >= 0) ::close(c.fd);
    if (!c.ended) {
      ::kill(c.pid, SIGKILL);
      ::waitpid(c.pid, nullptr, 0);
    }
  }
}

std::size_t ChildProcesses::start(const std::function<void(int)>& body) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  // What the parent's streams hold would be written twice otherwise.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error(std::string("cannot start a process: ") + std::strerror(error));
  }
  if (pid == 0) {
    // A child ends with its parent, however the parent ends (an interpreter
    // killed mid-fit): no search or run goes on for no one. A parent gone
    // before the request took hold is seen at once.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    // An interpreter ignores SIGPIPE; a child writes to its pipe as pipesim
    // does, and ends on a reader gone.
    ::signal(SIGPIPE, SIG_DFL);
    ::close(fds[0]);
    for (const Child& c : children_) {
      if (c.fd >= 0) ::close(c.fd);
    }
    for (int fd : ownWriters) ::close(fd);
    ownWriters = {fds[1]};
    // A child stops on a signal as pipesim does, whatever handlers its
    // parent had (an interpreter's).
    interrupt::install();
    interrupt::forgetAll();
    stopCheck = nullptr;
    try {
      body(fds[1]);
    } catch (...) {
    }
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  children_.push_back({pid, fds[0], false, false});
  return children_.size() - 1;
}

std::size_t ChildProcesses::running() const {
  std::size_t n = 0;
  for (const Child& c : children_) n += c.ended ? 0 : 1;
  return n;
}

void ChildProcesses::wait(int timeoutMs, const std::function<void(std::size_t, const std::string&)>& onData,
                          const std::function<void(std::size_t)>& onEnd) {
  std::vector<pollfd> polled;
  std::vector<std::size_t> which;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].fd < 0) continue;
    polled.push_back({children_[i].fd, POLLIN, 0});
    which.push_back(i);
  }
  if (polled.empty()) return;
  if (::poll(polled.data(), polled.size(), timeoutMs) <= 0) return;
  for (std::size_t k = 0; k < polled.size(); ++k) {
    if (!(polled[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    Child& c = children_[which[k]];
    char buffer[65536];
    const ssize_t got = ::read(c.fd, buffer, sizeof buffer);
    if (got > 0) {
      onData(which[k], std::string(buffer, static_cast<std::size_t>(got)));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    ::close(c.fd);
    c.fd = -1;
    while (::waitpid(c.pid, &c.status, 0) < 0 && errno == EINTR) {
    }
    c.ended = true;
    onEnd(which[k]);
  }
}

void ChildProcesses::interruptAll() {
  for (Child& c : children_) {
    if (c.ended || c.interrupted) continue;
    ::kill(c.pid, SIGINT);
    c.interrupted = true;
  }
}

std::string ChildProcesses::howItEnded(std::size_t index) const {
  const Child& c = children_.at(index);
  if (!c.ended) return "";
  if (WIFSIGNALED(c.status)) {
    const int signal = WTERMSIG(c.status);
    const char* abbreviation = sigabbrev_np(signal);
    return "was killed by " + (abbreviation ? "SIG" + std::string(abbreviation) : "signal " + std::to_string(signal));
  }
  return "exited with code " + std::to_string(WEXITSTATUS(c.status));
}

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void setStopCheck(bool (*check)()) {
  stopCheck = check;
  stopChecked = false;
}

int stopRequested() {
  if (const int signal = interrupt::received()) return signal;
  if (!stopChecked && stopCheck && stopCheck()) stopChecked = true;
  return stopChecked ? SIGINT : 0;
}

unsigned availableCores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}
