#pragma once

// The sweep subcommands (app/sweep/SweepCommand.cpp parses their options). Each
// returns the exit code; SweepError is bad input (exit 2).

#include <cstddef>
#include <string>
#include <vector>

// Expands the description at `descriptionPath` into the new or empty folder
// `dir`: the inputs copied in, manifest.tsv, a folder per run. Refuses more
// than `maxRuns` runs. Prints the number of runs.
int planSweep(const std::string& descriptionPath, const std::string& dir, std::size_t maxRuns);

// Runs the manifest's runs named by `ids` (every run when empty), one after
// the other, each recording its exit status in its folder; runs that
// completed before are skipped. 0 when all completed, 1 when one failed.
int execRuns(const std::string& dir, const std::vector<std::string>& ids);
// The runs of array task `task` (0-based): runsPerTask manifest lines each.
int execTask(const std::string& dir, long task, long runsPerTask);
// The runs of batch `batch` of `batches` (0-based) of sizes that differ by
// one at most, in manifest order. With a claim folder, then every other run
// that no job sharing the folder has claimed.
// `quietFailures`: no line for each failed run (the caller sums them up).
// `sweepRun`: the id of the sweep run that started this job; none of its
// runs is run once a later sweep run has taken the folder.
int execBatch(const std::string& dir, long batch, long batches, const std::string& claims = "",
              bool quietFailures = false, const std::string& sweepRun = "");

// The manifest under GNU parallel, `jobs` at a time, about `runsPerJob`
// runs to a job (0: a job per slot, each going on with the runs left
// unclaimed once its own are done), resuming from the runs' statuses; a
// progress line on a terminal, a summary at the end. Refused while jobs of
// an earlier sweep run are at work in the folder; with `wait`, after them.
int runWithParallel(const std::string& dir, long jobs, long runsPerJob, bool wait);

struct SlurmOptions {
  std::string dir;
  std::string partition, time, mem;  // empty: the cluster's defaults
  long maxParallel = 0;              // 0: no throttle
  long runsPerTask = 0;              // 0: one, or as many as keep the array within 1000 tasks
  bool submit = false;
  bool wait = false;  // with submit: until the array has ended
};
// Writes DIR/sweep.sbatch and, when asked, submits it and prints the job id.
int writeSlurmArray(const SlurmOptions& options);

// Checks that every run completed and writes DIR/series.csv and
// DIR/final.csv; 1, listing the runs, when some are missing or failed.
// Refused while jobs are at work in the folder; with `wait`, after them.
int mergeSweep(const std::string& dir, bool wait);
