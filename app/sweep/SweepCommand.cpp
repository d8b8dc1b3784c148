/*
 * Parses the sweep command line and hands the work to the function of the chosen subcommand, whose
 * return value becomes the exit code. sweepMain binds the options to local variables, lets
 * parseCommandLine fill them, then checks the combinations and number ranges that the option
 * definitions leave open. Most numbers are bound as text and go through wholeOption, so an empty
 * string can mean "not given" and a bad number gets the same kind of message everywhere. Problems
 * travel as exceptions to the handlers at the end, which turn them into exit codes.
 */
#include "app/sweep/SweepCommand.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <optional>

#include "app/run/CommandLine.h"
#include "app/sweep/Sweep.h"
#include "app/sweep/SweepManifest.h"

namespace {

constexpr int kBadInput = 2;
constexpr std::size_t kDefaultMaxRuns = 10000;

// A whole number written as plain digits, from `lo` to `hi`.
long wholeOption(const std::string& option, const std::string& text, long lo, long hi) {
  long value = 0;
  // With at most 18 digits the value stays below 10^18, so the sum below cannot overflow a 64-bit
  // long.
  bool ok = !text.empty() && text.size() <= 18;
  for (char c : text) {
    // Once a character fails, ok stays false and value stops growing; the text "12x4" ends with
    // value 12 and is refused.
    ok = ok && c >= '0' && c <= '9';
    if (ok) value = value * 10 + (c - '0');
  }
  if (!ok || value < lo || value > hi) {
    throw SweepError(option + " " + text + ": must be a whole number from " + std::to_string(lo) + " to " +
                     std::to_string(hi));
  }
  return value;
}

long cores() {
  // sysconf returns -1 when it cannot tell the number, and the caller needs at least one job slot.
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? n : 1;
}

}  // namespace

int sweepMain(int argc, char** argv) {
  CLI::App app{"Parameter sweeps: plan a manifest of pipesim runs, run it with GNU parallel or as a Slurm job "
               "array, and merge the runs' series into tidy tables. See docs/sweeps.md.",
               "pipesim sweep"};
  // Exactly one subcommand must be given, which is why the dispatch below can treat whatever is
  // left after plan, run, slurm and merge as exec.
  app.require_subcommand(1);

  // `dir` is bound by plan, run, merge and exec alike, which works because one subcommand is
  // parsed per call. The same holds for waitForJobs and runsPerTask further down.
  std::string description, dir, maxRuns = std::to_string(kDefaultMaxRuns);
  CLI::App* plan = app.add_subcommand("plan", "Expand a sweep description into DIR/manifest.tsv and a folder per run");
  plan->add_option("FILE", description, "Sweep description (JSON)")->required();
  plan->add_option("--out", dir, "Folder for the sweep (new or empty)")->type_name("DIR")->required();
  plan->add_option("--max-runs", maxRuns, "Refuse a plan of more runs (default " + std::to_string(kDefaultMaxRuns) + ")")
      ->type_name("N");

  std::string jobs;
  CLI::App* run = app.add_subcommand("run", "Run the manifest with GNU parallel; again to resume");
  run->add_option("DIR", dir, "Sweep folder")->required();
  run->add_option("--jobs", jobs, "Runs at a time (default: the cores, " + std::to_string(cores()) + ")")->type_name("N");
  std::string runsPerJob;
  run->add_option("--runs-per-job", runsPerJob, "Runs that one job of parallel runs in turn (default: by the sweep's size)")
      ->type_name("R");
  bool waitForJobs = false;
  run->add_flag("--wait", waitForJobs, "While jobs of an earlier sweep run are still at work here: wait for them");

  SlurmOptions slurm;
  std::string maxParallel, runsPerTask;
  CLI::App* array = app.add_subcommand("slurm", "Write DIR/sweep.sbatch, a Slurm job array over the manifest");
  array->add_option("DIR", slurm.dir, "Sweep folder")->required();
  array->add_option("--partition", slurm.partition, "Slurm partition")->type_name("P");
  array->add_option("--time", slurm.time, "Time limit of each task, in Slurm's form (10, 1:00:00)")->type_name("T");
  array->add_option("--mem", slurm.mem, "Memory of each task, in Slurm's form (500M, 2G)")->type_name("M");
  array->add_option("--max-parallel", maxParallel, "Tasks running at once (the array's %K throttle)")->type_name("K");
  array->add_option("--runs-per-task", runsPerTask, "Runs per array task (default: 1, or enough for 1000 tasks)")
      ->type_name("R");
  array->add_flag("--submit", slurm.submit, "Submit it with sbatch and print the job id");
  array->add_flag("--wait", slurm.wait, "With --submit: wait until every task has ended");

  CLI::App* merge = app.add_subcommand("merge", "Check every run completed; write DIR/series.csv and DIR/final.csv");
  merge->add_option("DIR", dir, "Sweep folder")->required();
  merge->add_flag("--wait", waitForJobs, "While jobs are still at work in the folder: wait for them");

  std::vector<std::string> ids;
  std::string task;
  CLI::App* exec = app.add_subcommand("exec", "Run manifest lines, recording each one's status (what the jobs run)");
  exec->add_option("DIR", dir, "Sweep folder")->required();
  exec->add_option("RUN", ids, "Run ids (default: every run)");
  exec->add_option("--task", task, "Slurm array task: its share of the manifest")->type_name("T");
  exec->add_option("--runs-per-task", runsPerTask, "Runs per task")->type_name("R");
  std::string batch, batches;
  exec->add_option("--batch", batch, "A batch of the manifest (what a job of GNU parallel runs)")->type_name("B");
  exec->add_option("--batches", batches, "How many batches the manifest is cut into")->type_name("N");
  bool quietFailures = false;
  exec->add_flag("--quiet-failures", quietFailures, "No line for each failed run (sweep run sums them up)");
  std::string claims;
  exec->add_option("--claims", claims, "With --batch: then every run no other job claimed in this folder")
      ->type_name("FOLDER");
  std::string sweepRun;
  exec->add_option("--sweep-run", sweepRun, "With --batch: the sweep run's id; nothing runs once a later one took over")
      ->type_name("ID");

  // A value here means that parsing has already settled the outcome, so no subcommand runs.
  if (const std::optional<int> code = parseCommandLine(app, argc, argv)) return *code;

  try {
    if (*plan) {
      return planSweep(description, dir,
                       static_cast<std::size_t>(wholeOption("--max-runs", maxRuns, 1, 100000000)));
    }
    if (*run) {
      // Without --jobs there is one slot per core; 0 for the runs per job leaves the split to
      // runWithParallel.
      return runWithParallel(dir, jobs.empty() ? cores() : wholeOption("--jobs", jobs, 1, 100000),
                             runsPerJob.empty() ? 0 : wholeOption("--runs-per-job", runsPerJob, 1, 100000000),
                             waitForJobs);
    }
    if (*array) {
      // Given empty is not the same as not given.
      for (const char* option : {"--partition", "--time", "--mem"}) {
        // count() tells an option given as "" from one left out. An empty field in SlurmOptions
        // means the cluster's default, so passing "" on would silently drop what the user tried to
        // set.
        if (array->count(option) && array->get_option(option)->as<std::string>().empty()) {
          throw SweepError(std::string(option) + ": must not be empty");
        }
      }
      if (slurm.wait && !slurm.submit) throw SweepError("--wait: only with --submit");
      // When the option is left out, the 0 in SlurmOptions stays and means no throttle; a typed 0
      // is refused, as the range starts at 1.
      if (!maxParallel.empty()) slurm.maxParallel = wholeOption("--max-parallel", maxParallel, 1, 1000000);
      if (!runsPerTask.empty()) slurm.runsPerTask = wholeOption("--runs-per-task", runsPerTask, 1, 100000000);
      return writeSlurmArray(slurm);
    }
    if (*merge) return mergeSweep(dir, waitForJobs);
    // From here on the subcommand is exec. It picks its runs in one of three ways: a batch, an
    // array task, or run ids. The checks refuse mixtures rather than let one way win.
    if (!claims.empty() && batch.empty()) throw SweepError("--claims: only with --batch");
    // Asked by count() so that an id given as "" is refused too, instead of passing for no id.
    if (exec->count("--sweep-run") && (batch.empty() || sweepRun.empty())) {
      throw SweepError("--sweep-run: an id, and only with --batch");
    }
    // Either of the two options leads here, so that one without the other is reported instead of
    // falling through to running every run.
    if (!batch.empty() || !batches.empty()) {
      if (!ids.empty() || !task.empty() || batch.empty() || batches.empty()) {
        throw SweepError("--batch and --batches: both, and neither runs nor a task");
      }
      return execBatch(dir, wholeOption("--batch", batch, 0, 100000000), wholeOption("--batches", batches, 1, 100000000),
                       claims, quietFailures, sweepRun);
    }
    if (!task.empty()) {
      if (!ids.empty()) throw SweepError("--task: name runs or a task, not both");
      // Tasks count from 0 and take one run each by default: --task 3 is the fourth run of the
      // manifest, and with --runs-per-task 5 it is the sixteenth to the twentieth.
      return execTask(dir, wholeOption("--task", task, 0, 100000000),
                      runsPerTask.empty() ? 1 : wholeOption("--runs-per-task", runsPerTask, 1, 100000000));
    }
    // With no ids on the command line the list is empty, which execRuns takes as every run.
    return execRuns(dir, ids);
  } catch (const SweepError& e) {
    std::cerr << "pipesim: " << e.what() << '\n';
    // Bad input has its own exit code, 2, so callers can tell it from the 1 of other failures.
    return kBadInput;
  } catch (const std::exception& e) {
    std::cerr << "pipesim: " << e.what() << '\n';
    return 1;
  }
}
