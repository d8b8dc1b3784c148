#pragma once

// Which processes work in a sweep folder. Every `sweep exec` (a job of GNU
// parallel, a Slurm task, one started by hand) and every run it starts hold
// a shared flock on DIR/.pipesim-jobs.lock for as long as they live, so
// that a job orphaned by a `kill -9` of its `sweep run` still counts. A new
// `sweep run` and `sweep merge` begin only once they hold it exclusively,
// which no job can while one is at work. The file stays in the folder (a
// lock file removed under its holders would be a second, unrelated lock).
//
// It also names the latest `sweep run`: that one writes its id into the
// file while it holds it exclusively, and a job started by an earlier one
// (an orphaned GNU parallel goes on starting its jobs) finds another id
// there and runs nothing.

#include <stdexcept>
#include <string>

class SweepJobsShare {
 public:
  static constexpr const char* kFileName = ".pipesim-jobs.lock";

  // Waits while a `sweep run` or `sweep merge` checks the folder. With
  // `sweepRun`, the job is that sweep run's: throws StaleSweepJob when a
  // later one has taken the folder since. Without a lock to take (a file
  // system with none), the job goes on unguarded.
  SweepJobsShare(const std::string& dir, const std::string& sweepRun);
  ~SweepJobsShare();
  SweepJobsShare(const SweepJobsShare&) = delete;
  SweepJobsShare& operator=(const SweepJobsShare&) = delete;

  // For a child between fork and exec (async-signal-safe): takes a share
  // of its own that survives exec, so that a run outliving its job still
  // holds the folder.
  void shareWithChild() const;

 private:
  std::string path_;
  int fd_ = -1;
};

// No job is at work in the folder while this is held.
class SweepWithoutJobs {
 public:
  // Throws SweepError naming the jobs' processes when some are at work;
  // with `wait`, waits for them instead, saying so once.
  SweepWithoutJobs(const std::string& dir, bool wait);
  ~SweepWithoutJobs();
  SweepWithoutJobs(const SweepWithoutJobs&) = delete;
  SweepWithoutJobs& operator=(const SweepWithoutJobs&) = delete;

  // Makes the folder a new sweep run's: jobs of every earlier one start
  // nothing from now on. Returns its id, for its jobs' --sweep-run.
  std::string startSweepRun();
  // Lets the new sweep run's jobs take their shares.
  void release();

 private:
  int fd_ = -1;
};

class StaleSweepJob : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
