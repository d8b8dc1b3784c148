// `pipesim sweep merge`: every run's series in one tidy table, each row
// with its run id and the run's varied values, and the last step of each
// run and plant in another.

#include <iostream>

#include "app/sweep/Sweep.h"
#include "app/sweep/SeriesMerge.h"
#include "app/sweep/SweepJobsLock.h"
#include "app/sweep/ShellQuote.h"
#include "app/sweep/SweepManifest.h"
#include "hostsim/core/InputFile.h"

namespace {

// Names the first 20 ids at most: 23 ids give 20 of them and ", ... (23 in all)".
std::string listed(const std::vector<std::string>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size() && i < 20; ++i) out += (i ? ", " : "") + ids[i];
  if (ids.size() > 20) out += ", ... (" + std::to_string(ids.size()) + " in all)";
  return out;
}

// The steps a run asks for, from its command's --steps.
long stepsOf(const ManifestRun& run, const std::string& dir) {
  // The spaces on both sides keep a longer option that merely begins with --steps from matching.
  const std::string option = " --steps ";
  const std::size_t at = run.command.find(option);
  const std::size_t from = at == std::string::npos ? at : at + option.size();
  const std::size_t end = from == std::string::npos ? from : run.command.find(' ', from);
  // A command containing "--steps 500 --out" gives "500". When the number ends the command, `end`
  // is npos and substr stops at the end of the text; when the option is absent, the text is empty
  // and refused below.
  const std::string text = from == std::string::npos ? "" : run.command.substr(from, end - from);
  // Nine digits fit a long even where it has 32 bits, so stol cannot overflow.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw SweepError(Orvex::printable(dir) + "/manifest.tsv: run " + run.id + ": no --steps in its command");
  }
  return std::stol(text);
}

}  // namespace

int mergeSweep(const std::string& dir, bool wait) {
  const Manifest manifest = readManifest(dir);
  // The claim on the folder comes first and, as locals are destroyed in reverse, goes last. With
  // `wait`, it is held throughout the wait for the jobs.
  const FolderLock owner = claimSweepFolder(dir);
  // No job writes a run while the merge reads it.
  const SweepWithoutJobs noJobs(dir, wait);
  const std::string shown = Orvex::printable(dir);
  // One run short is enough to merge nothing, so tables from an earlier merge stay as they were.
  std::vector<std::string> missing, failed;
  for (const ManifestRun& r : manifest.runs) {
    switch (runState(dir, r.id)) {
      case RunState::done: break;
      case RunState::missing: missing.push_back(r.id); break;
      case RunState::failed: failed.push_back(r.id); break;
    }
  }
  if (!missing.empty() || !failed.empty()) {
    // With 10 runs, 2 missing and 1 failed, this says 7 of 10.
    std::cerr << "pipesim: sweep " << shown << ": " << manifest.runs.size() - missing.size() - failed.size() << " of "
              << manifest.runs.size() << " runs completed; nothing merged\n";
    if (!missing.empty()) std::cerr << "  not run to the end: " << listed(missing) << '\n';
    if (!failed.empty()) {
      std::cerr << "  failed (their messages in runs/ID/stderr.txt): " << listed(failed) << '\n';
    }
    std::cerr << "  run them with: pipesim sweep run " << shellQuoted(dir) << '\n';
    return 1;
  }

  std::string prefixHeader = "run";
  for (const std::string& k : manifest.keys) prefixHeader += "," + k;
  MergedTables tables;
  for (const ManifestRun& r : manifest.runs) {
    const std::string path = runFolder(dir, r.id) + "/out/series.csv";
    // Run 007 with values 0.5 and 2 gets "007,0.5,2,". The comma at the end is there for the row
    // that follows; prefixHeader has none.
    std::string prefix = r.id;
    for (const std::string& v : r.values) prefix += "," + v;
    prefix += ",";
    // The tables grow in memory only, so an unreadable series or a command without --steps throws
    // before either file is touched.
    addRunSeries(tables, prefixHeader, prefix, readWhole(path), path, stepsOf(r, dir));
  }
  writeAllOrNothing({{dir + "/series.csv", tables.series}, {dir + "/final.csv", tables.final}});
  std::cerr << "pipesim: merged " << manifest.runs.size() << " runs: " << shown << "/series.csv, " << shown
            << "/final.csv\n";
  return 0;
}
