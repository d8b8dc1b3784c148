#pragma once

// The files of a sweep folder, shared by its subcommands:
//
//   sweep.json        the description it was planned from
//   inputs/           copies of the plants and the base parameter file
//   manifest.tsv      one line per run: run id, plant, the varied values,
//                     the exact pipesim command (run from the sweep folder)
//   runs/ID/          per run: out/ (its outputs), stdout.txt, stderr.txt,
//                     and status once it has ended: its exit code on the
//                     first line, its wall time in seconds on the second,
//                     "run ID" on the third
//   joblog.tsv        GNU parallel's job log
//   .pipesim.lock     the claim of the sweep run or merge at work
//   .pipesim-jobs.lock   held by the jobs at work (app/sweep/SweepJobsLock.h)
//   sweep.sbatch      the Slurm job array, slurm/ its tasks' logs
//   series.csv, final.csv   the merged tables

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/run/FolderLock.h"

// A sweep folder or option that cannot be used: exit 2.
class SweepError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ManifestRun {
  std::string id;  // zero-padded, as wide as the largest: sorts as it counts
  std::string plant;
  std::vector<std::string> values;  // one per varied key
  std::string command;
};

struct Manifest {
  std::vector<std::string> keys;  // the varied parameter keys
  std::vector<ManifestRun> runs;
};

// DIR/manifest.tsv; throws SweepError naming the file and line.
Manifest readManifest(const std::string& dir);

// The manifest's text, header line first.
std::string manifestText(const Manifest& manifest);

std::string runFolder(const std::string& dir, const std::string& id);

enum class RunState { missing, done, failed };
// From DIR/runs/ID/status: absent or not exactly as statusText writes it
// is missing (never run, stopped before its end, or damaged), 0 is done
// while the run's series.csv and run.json are there (else missing), any
// other exit code failed.
RunState runState(const std::string& dir, const std::string& id);
// The status of run `id` that ended with `code` after `seconds`.
std::string statusText(const std::string& id, int code, double seconds);

// One process at a time owns a sweep folder (app/run/FolderLock.h); throws
// SweepError naming the holder.
FolderLock claimSweepFolder(const std::string& dir);

// Lines for the end of a sweep with failed runs: how many, and the first
// one's exit code and message, once, however many failed alike.
std::string failureSummary(const std::string& dir, const Manifest& manifest);

// The whole of a file, or throws SweepError.
std::string readWhole(const std::string& path);
// Writes `text` to `path` under a temporary name, then renames it into
// place; throws std::runtime_error naming the file and the system's reason.
void writeAtomically(const std::string& path, const std::string& text);
// (path, text) pairs written likewise, and renamed into place only once
// every one is whole on the disk: a full disk leaves the old files, not a
// new one beside an old one.
void writeAllOrNothing(const std::vector<std::pair<std::string, std::string>>& files);
