/*
 * Guards a sweep folder with flock on one lock file: jobs and their runs hold shared locks, a
 * starting sweep run or a merge an exclusive one. The file's text is the id of the latest sweep
 * run, written under the exclusive lock and compared by a job once it has its share. The kernel
 * drops a lock when the last descriptor of its open file is closed, so a process killed outright
 * leaves nothing to clean up. A busy folder is explained by looking the file up in the kernel's
 * lock table.
 */
#include "app/sweep/SweepJobsLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "app/sweep/SweepManifest.h"
#include "hostsim/core/InputFile.h"

namespace {

std::string lockPath(const std::string& dir) { return dir + "/" + SweepJobsShare::kFileName; }

// A signal handler can interrupt a blocked flock; only that failure is retried. Any other is
// returned with errno as flock left it, which SweepWithoutJobs reads.
int lockWaiting(int fd, int operation) {
  int result;
  while ((result = ::flock(fd, operation)) != 0 && errno == EINTR) {
  }
  return result;
}

// The live processes holding a lock on the file open as `fd`, from the
// kernel's table of locks ("1: FLOCK  ADVISORY  READ 4242 fe:00:1093 0 EOF";
// waiters are marked "->" and hold nothing yet).
std::vector<long> holders(int fd) {
  std::vector<long> pids;
  struct stat file;
  if (::fstat(fd, &file) != 0) return pids;
  char device[64];
  // Must match the table's own spelling, as it is compared as text: major and minor in two-digit
  // hex, the inode in decimal.
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                static_cast<unsigned long long>(file.st_ino));
  std::ifstream table("/proc/locks");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream words(line);
    std::string number, kind, advisory, mode, where;
    long pid = 0;
    // The "->" of a waiter pushes the other words one place on, so it is tested before they are
    // read.
    if (!(words >> number >> kind) || kind == "->" || !(words >> advisory >> mode >> pid >> where)) continue;
    // A taker in a pid namespace this one cannot see shows as 0 (and
    // "kill 0" would stop the user's own shell's group).
    if (kind != "FLOCK" || where != device || pid <= 0 || pid == ::getpid()) continue;
    // Signal 0 delivers nothing and only asks whether the process exists. Just ESRCH rules it out:
    // a refusal for lack of permission still means a live process.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) continue;
    pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  return pids;
}

std::string joined(const std::vector<long>& pids, const char* between) {
  std::string text;
  for (long p : pids) text += (text.empty() ? "" : between) + std::to_string(p);
  return text;
}

const char* const kJobs = "jobs of an earlier sweep run (or sweep exec) are still running in it";

}  // namespace

SweepJobsShare::SweepJobsShare(const std::string& dir, const std::string& sweepRun) : path_(lockPath(dir)) {
  // flock needs no write access, so read-only will do. When the open fails, fd_ stays -1 and the
  // id check below is skipped too.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  if (lockWaiting(fd_, LOCK_SH) != 0) {
    // No locks on this file system: nothing to guard with.
    ::close(fd_);
    fd_ = -1;
    return;
  }
  if (sweepRun.empty()) return;
  char text[128] = {};
  const ssize_t n = ::pread(fd_, text, sizeof text - 1, 0);
  // The whole text must match, newline included. An empty or unreadable file gives an empty
  // string, which also counts as another sweep run's.
  if (std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0) != sweepRun + "\n") {
    throw StaleSweepJob("sweep " + Orvex::printable(dir) +
                        ": a later sweep run has taken the folder; this job of an earlier one runs nothing");
  }
}

SweepJobsShare::~SweepJobsShare() {
  if (fd_ >= 0) ::close(fd_);
}

void SweepJobsShare::shareWithChild() const {
  if (fd_ < 0) return;
  // A new open gives a lock independent of the job's, whose descriptor closes at exec. This one
  // lacks O_CLOEXEC and is left open on purpose: the shell and what it starts inherit it. LOCK_NB
  // does not get in the way, as shares do not exclude each other.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0) ::close(fd);
}

SweepWithoutJobs::SweepWithoutJobs(const std::string& dir, bool wait) {
  const std::string path = lockPath(dir);
  // Opened for writing because startSweepRun puts the id in through this descriptor. Not truncated
  // here: the lock is not yet held, and the id in the file is still in force.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    throw SweepError(Orvex::printable(dir) + ": cannot claim the folder: " + std::strerror(errno));
  }
  // Tried without blocking first, so that the holders can be named before giving up or waiting.
  int error = ::flock(fd_, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  if (error == EWOULDBLOCK) {
    const std::vector<long> pids = holders(fd_);
    const std::string who = pids.empty() ? std::string("they hold ") + SweepJobsShare::kFileName
                                         : (pids.size() == 1 ? "process " : "processes ") + joined(pids, ", ");
    if (!wait) {
      ::close(fd_);
      throw SweepError(Orvex::printable(dir) + ": " + kJobs + " (" + who +
                       "); wait for them to end (--wait waits), or stop them" +
                       (pids.empty() ? "" : ": kill " + joined(pids, " ")));
    }
    std::cerr << "pipesim: sweep " << Orvex::printable(dir) << ": waiting: " << kJobs << " (" << who << ")\n";
    error = lockWaiting(fd_, LOCK_EX) == 0 ? 0 : errno;
  }
  // Unlike a job, which goes on without a lock, the exclusive side fails when none can be had.
  if (error != 0) {
    ::close(fd_);
    throw SweepError(Orvex::printable(dir) + ": cannot claim the folder: " + std::strerror(error));
  }
}

SweepWithoutJobs::~SweepWithoutJobs() { release(); }

std::string SweepWithoutJobs::startSweepRun() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // The time is added because the system reuses process ids.
  const std::string id = std::to_string(::getpid()) + "." +
                         std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  const std::string text = id + "\n";
  // Emptied first, or a shorter id would keep the tail of a longer one. Call this before
  // release(), while the lock is held.
  if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error(std::string(SweepJobsShare::kFileName) + ": cannot write: " + std::strerror(errno));
  }
  return id;
}

// May be called again: the destructor does so after an explicit release, and finds -1.
void SweepWithoutJobs::release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}
