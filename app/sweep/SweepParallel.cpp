// `pipesim sweep run`: the manifest under GNU parallel on this machine.
// What to run is decided by each run's own status (app/sweep/SweepManifest.h),
// never by parallel's job log: every job goes through its runs and skips
// the ones whose status shows them done, so a run lost, damaged or failed
// since is run again. One `sweep run` at a time owns the folder, and it
// starts only once no job of an earlier one is at work there.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app/run/ProgramPath.h"
#include "app/sweep/Sweep.h"
#include "app/sweep/SweepJobsLock.h"
#include "app/sweep/SweepManifest.h"
#include "app/sweep/ShellQuote.h"
#include "hostsim/core/InputFile.h"

namespace fs = std::filesystem;

namespace {

volatile sig_atomic_t gParallel = 0;
volatile sig_atomic_t gStop = 0;

void forwardStop(int signal) {
  gStop = signal;
  if (gParallel > 0) ::kill(static_cast<pid_t>(gParallel), signal);
}

std::string onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t from = 0; from <= dirs.size();) {
    const std::size_t colon = std::min(dirs.find(':', from), dirs.size());
    const std::string candidate = (colon == from ? "." : dirs.substr(from, colon - from)) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    from = colon + 1;
  }
  return "";
}

struct Tally {
  std::size_t done = 0, failed = 0, left = 0;
};

Tally tally(const std::string& dir, const Manifest& manifest) {
  Tally t;
  for (const ManifestRun& r : manifest.runs) {
    switch (runState(dir, r.id)) {
      case RunState::done: ++t.done; break;
      case RunState::failed: ++t.failed; break;
      case RunState::missing: ++t.left; break;
    }
  }
  return t;
}

std::string describe(const Tally& t) {
  return std::to_string(t.done) + " done, " + std::to_string(t.failed) + " failed, " + std::to_string(t.left) + " left";
}

}  // namespace

int runWithParallel(const std::string& dir, long jobs, long runsPerJob, bool wait) {
  const Manifest manifest = readManifest(dir);
  // This process's alone: GNU parallel's own helpers would hold an
  // inherited claim for hours after parallel were killed.
  const FolderLock owner = claimSweepFolder(dir);
  // Jobs of an earlier sweep run killed with -9 may still be at work; once
  // none is, the folder is this sweep run's, and what the earlier one's
  // parallel may yet start runs nothing.
  SweepWithoutJobs noJobs(dir, wait);
  // A run of a small plant takes a few milliseconds, about what parallel
  // takes to start a job: each job runs a batch of runs in turn. By
  // default one job per slot, and a job done with its batch goes on with
  // the runs no other job has claimed yet (claims/), so that no slot
  // idles while runs are left; a fixed number of runs per job, when asked,
  // in batches of 50 runs at most.
  const long runs = static_cast<long>(manifest.runs.size());
  const bool claiming = runsPerJob == 0;
  long batches = claiming ? std::min(runs, jobs) : std::max((runs + runsPerJob - 1) / runsPerJob, (runs + 49) / 50);
  // Parallel's input: "BATCH BATCHES" a line.
  std::string input;
  for (long b = 0; b < batches; ++b) input += std::to_string(b) + " " + std::to_string(batches) + "\n";
  const std::string inputPath = dir + "/batches.txt";
  const std::string joblog = dir + "/joblog.tsv";
  std::error_code ignored;
  // The log records this sweep run only.
  fs::remove(joblog, ignored);
  writeAtomically(inputPath, input);
  const std::string parallel = onPath("parallel");
  if (parallel.empty()) {
    throw SweepError("GNU parallel is not on the PATH; install it (Debian package parallel), or run the manifest "
                     "another way: pipesim sweep exec " + shellQuoted(dir));
  }
  // The command parallel gives its shell holds no text of ours: the program
  // and the folder come in the environment, the batch is parallel's own
  // quoted arguments.
  std::vector<std::string> args = {parallel, "--will-cite", "--jobs", std::to_string(jobs), "--joblog", joblog,
                                   "--halt", "never", "--colsep", " ", "-a", inputPath};
  // Claims are of this sweep run only: a run claimed by a job that was
  // stopped is free again the next time.
  const std::string claims = dir + "/claims";
  fs::remove_all(claims, ignored);
  const std::string sweepRun = noJobs.startSweepRun();
  noJobs.release();
  // The jobs say nothing of each failed run: the summary at the end does.
  args.push_back(std::string("\"$PIPESIM_SWEEP_PROGRAM\" sweep exec \"$PIPESIM_SWEEP_DIR\" --batch {1} --batches {2} "
                             "--quiet-failures --sweep-run \"$PIPESIM_SWEEP_RUN\"") +
                 (claiming ? " --claims \"$PIPESIM_SWEEP_DIR/claims\"" : ""));
  const std::string self = selfExecutable();

  struct sigaction action {};
  action.sa_handler = forwardStop;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);

  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("PIPESIM_SWEEP_PROGRAM", self.c_str(), 1);
    ::setenv("PIPESIM_SWEEP_DIR", dir.c_str(), 1);
    ::setenv("PIPESIM_SWEEP_RUN", sweepRun.c_str(), 1);
    ::setenv("PARALLEL_SHELL", "/bin/sh", 1);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(parallel.c_str(), argv.data());
    _exit(127);
  }
  if (pid < 0) throw std::runtime_error(std::string("cannot start GNU parallel: ") + std::strerror(errno));
  gParallel = pid;

  const bool showProgress = ::isatty(STDERR_FILENO);
  int status = 0;
  auto shown = started - std::chrono::seconds(1);
  while (true) {
    const pid_t ended = ::waitpid(pid, &status, showProgress ? WNOHANG : 0);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) break;
    if (showProgress && ended == 0) {
      // The line once a second; the end of the sweep seen at once.
      if (std::chrono::steady_clock::now() - shown >= std::chrono::seconds(1)) {
        std::cerr << "\rpipesim: sweep: " << describe(tally(dir, manifest)) << "\x1b[K" << std::flush;
        shown = std::chrono::steady_clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  gParallel = 0;

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const Tally t = tally(dir, manifest);
  if (showProgress) std::cerr << "\r\x1b[K";
  std::cerr << "pipesim: sweep " << Orvex::printable(dir) << ": " << manifest.runs.size() << " runs: " << describe(t)
            << " (" << static_cast<long>(seconds + 0.5) << " s)\n";
  if (t.failed > 0) std::cerr << failureSummary(dir, manifest);
  if (gStop) return 128 + gStop;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 255) {
    throw std::runtime_error("GNU parallel failed (exit 255); its message is above");
  }
  return t.done == manifest.runs.size() ? 0 : 1;
}
