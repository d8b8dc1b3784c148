// `pipesim sweep exec`: what each job of GNU parallel and each Slurm array
// task runs. It runs manifest lines through the shell, from the sweep
// folder, with this program's own folder first on the PATH (so that the
// manifest's `pipesim` is the one running the sweep, wherever the folder
// was moved), and records each run's exit status in its folder.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "app/run/ProgramPath.h"
#include "app/sweep/Sweep.h"
#include "app/sweep/SweepJobsLock.h"
#include "app/sweep/SweepManifest.h"
#include "hostsim/core/InputFile.h"

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t gChild = 0;
volatile sig_atomic_t gSignal = 0;

// A stop asked of the job goes on to the run; the run, not this wrapper,
// decides how to end. The run is a group of its own (the shell and
// pipesim), and the whole group is told.
void forward(int signal) {
  gSignal = signal;
  if (gChild > 0) ::kill(-static_cast<pid_t>(gChild), signal);
}

struct ForwardedSignals {
  ForwardedSignals() {
    struct sigaction action {};
    action.sa_handler = forward;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  }
};

std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Runs one manifest line; its exit code, or -1 when this job was stopped.
int runOne(const std::string& dir, const ManifestRun& run, const std::string& programDir,
           const SweepJobsShare& share) {
  const std::string folder = runFolder(dir, run.id);
  std::error_code error;
  fs::create_directories(folder, error);
  // An earlier attempt's outputs would make pipesim refuse the folder.
  fs::remove_all(folder + "/out", error);
  fs::remove(folder + "/status", error);
  const std::string outPath = folder + "/stdout.txt";
  const std::string errPath = folder + "/stderr.txt";
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || err < 0) {
    const std::string why = std::strerror(errno);
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
    throw std::runtime_error(Orvex::printable(folder) + ": cannot write the run's logs: " + why);
  }
  const char* path = std::getenv("PATH");
  const std::string searchPath = programDir + ":" + (path ? path : "/usr/bin:/bin");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    share.shareWithChild();
    if (::chdir(dir.c_str()) != 0) _exit(126);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::setenv("PATH", searchPath.c_str(), 1);
    ::execl("/bin/sh", "sh", "-c", run.command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out);
  ::close(err);
  if (pid < 0) throw std::runtime_error(std::string("cannot start a run: ") + std::strerror(errno));
  ::setpgid(pid, pid);  // either side may get there first
  gChild = pid;
  // A stop that came before the run was a group of its own.
  if (gSignal) ::kill(-pid, static_cast<int>(gSignal));
  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The shell may end before what it started (stopped by the same signal,
  // say): the run has ended when its whole group has. Its orphans are ours
  // to wait for (this process is their subreaper).
  while (true) {
    if (::waitpid(-pid, nullptr, 0) > 0 || errno == EINTR) continue;
    break;
  }
  gChild = 0;
  if (gSignal) return -1;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  writeAtomically(folder + "/status", statusText(run.id, code, seconds));
  return code;
}

// With a claim folder, a run is this job's only when it is the first to
// make its claim there, so that jobs sharing the folder never run one twice.
bool claimed(const std::string& claims, const ManifestRun& run) {
  if (claims.empty()) return true;
  const int fd = ::open((claims + "/" + run.id).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int execList(const std::string& dir, const std::vector<const ManifestRun*>& runs, const std::string& claims = "",
             bool quietFailures = false, const std::string& sweepRun = "") {
  // Taken before a stop is forwarded: a job waiting for it dies as asked.
  const SweepJobsShare share(dir, sweepRun);
  const ForwardedSignals signals;
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const std::string self = selfExecutable();
  const std::string programDir = self.substr(0, self.rfind('/'));
  bool failed = false;
  for (const ManifestRun* run : runs) {
    if (!claimed(claims, *run) || runState(dir, run->id) == RunState::done) continue;
    const int code = runOne(dir, *run, programDir, share);
    if (code < 0) return 128 + gSignal;
    if (code != 0) {
      failed = true;
      if (quietFailures) continue;
      std::cerr << "pipesim: sweep run " << run->id << " failed (exit " << code
                << "): " << Orvex::excerpt(firstLine(runFolder(dir, run->id) + "/stderr.txt"), 300) << '\n';
    }
  }
  return failed ? 1 : 0;
}

}  // namespace

int execRuns(const std::string& dir, const std::vector<std::string>& ids) {
  const Manifest manifest = readManifest(dir);
  std::vector<const ManifestRun*> runs;
  if (ids.empty()) {
    for (const ManifestRun& r : manifest.runs) runs.push_back(&r);
  } else {
    std::map<std::string, const ManifestRun*> byId;
    for (const ManifestRun& r : manifest.runs) byId[r.id] = &r;
    for (const std::string& id : ids) {
      const auto it = byId.find(id);
      if (it == byId.end()) throw SweepError(Orvex::printable(dir) + "/manifest.tsv: no run " + Orvex::excerpt(id));
      runs.push_back(it->second);
    }
  }
  return execList(dir, runs);
}

int execBatch(const std::string& dir, long batch, long batches, const std::string& claims, bool quietFailures,
              const std::string& sweepRun) {
  const Manifest manifest = readManifest(dir);
  const std::size_t n = manifest.runs.size();
  if (batch >= batches || static_cast<std::size_t>(batches) > n) {
    throw SweepError("--batch " + std::to_string(batch) + " --batches " + std::to_string(batches) +
                     ": the manifest has " + std::to_string(n) + " runs");
  }
  // Sizes differ by one at most.
  const auto bound = [&](long b) { return static_cast<std::size_t>(b) * n / static_cast<std::size_t>(batches); };
  std::vector<const ManifestRun*> runs;
  for (std::size_t i = bound(batch); i < bound(batch + 1); ++i) runs.push_back(&manifest.runs[i]);
  if (claims.empty()) return execList(dir, runs, "", quietFailures, sweepRun);
  // Its own batch first, then whatever the other jobs have not begun, so
  // that no job slot stands idle while runs are left.
  for (std::size_t k = bound(batch + 1); k < bound(batch) + n; ++k) runs.push_back(&manifest.runs[k % n]);
  if (::mkdir(claims.c_str(), 0755) != 0 && errno != EEXIST) {
    throw std::runtime_error(Orvex::printable(claims) + ": cannot make the folder: " + std::strerror(errno));
  }
  return execList(dir, runs, claims, quietFailures, sweepRun);
}

int execTask(const std::string& dir, long task, long runsPerTask) {
  const Manifest manifest = readManifest(dir);
  const std::size_t first = static_cast<std::size_t>(task) * static_cast<std::size_t>(runsPerTask);
  if (first >= manifest.runs.size()) {
    throw SweepError("--task " + std::to_string(task) + ": the manifest has " + std::to_string(manifest.runs.size()) +
                     " runs, " + std::to_string(runsPerTask) + " per task");
  }
  std::vector<const ManifestRun*> runs;
  for (std::size_t i = first; i < manifest.runs.size() && i < first + static_cast<std::size_t>(runsPerTask); ++i) {
    runs.push_back(&manifest.runs[i]);
  }
  return execList(dir, runs);
}
