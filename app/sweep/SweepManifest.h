#pragma once

// The files of a sweep folder, shared by its subcommands:
//
//   sweep.json        the description it was planned from
//   inputs/           copies of the plants and the base parameter file
//   manifest.tsv      one line per run: run id, plant, the varied values,
//                     the exact pipesim command (run from the sweep folder)
//   runs/ID/          per run: out/ (its outputs), stdout.txt, stderr.txt,
//                     and status once it has ended: its exit code on the
//                     first line, its wall time in seconds on the second
//   joblog.tsv        GNU parallel's job log
//   sweep.sbatch      the Slurm job array, slurm/ its tasks' logs
//   series.csv, final.csv   the merged tables

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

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
// From DIR/runs/ID/status: absent is missing (never run, or stopped before
// its end), 0 is done, any other exit code failed.
RunState runState(const std::string& dir, const std::string& id);

// The whole of a file, or throws SweepError.
std::string readWhole(const std::string& path);
// Writes `text` to `path` under a temporary name, then renames it into
// place; throws std::runtime_error naming the file and the system's reason.
void writeAtomically(const std::string& path, const std::string& text);
