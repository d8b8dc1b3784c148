/*
 * Runs the fit subcommand: it reads the options, checks the numbers among them, loads the fit
 * description and hands both to runFit, then turns the outcome into messages on standard error and
 * an exit code. Failures arrive as exceptions, and the type of each decides its code: kBadInput
 * for what the user supplied, 1 for a failed run or output, 128 plus the signal for a stop.
 */
#include "app/fit/FitCommand.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>

#include "app/run/CommandLine.h"
#include "app/run/Interrupt.h"
#include "app/run/PipesimRun.h"
#include "app/fit/FitEvaluation.h"
#include "app/fit/FitRun.h"

// The argument vector must have an entry before argv[0], as the recorded command line starts at
// argv - 1.
int fitMain(int argc, char** argv) {
  CLI::App app{"Fits pipe-model parameters and plant description fields to observed trees with a derivative-free "
               "optimiser, the runs side by side on every core. See docs/fitting.md.",
               "pipesim fit"};
  std::string file, jobs;
  FitOptions options;
  app.add_option("FILE", file, "Fit description (JSON)")->required();
  app.add_option("--out", options.outDir, "Folder (new or empty) for fit.json, trace.csv, the fitted inputs, ...")
      ->type_name("DIR")
      ->required();
  app.add_option("--plugin", options.plugin, "Plug-in module (default: the one beside the program)")->type_name("PATH");
  app.add_option("--jobs", jobs, "Runs side by side (default: every core)")->type_name("N");
  std::string start;
  app.add_option("--start", start, "That start alone, from its point among all (a job array's share)")->type_name("K");
  app.add_flag("--quiet", options.quiet, "No progress line and no notes on standard error");
  if (const std::optional<int> code = parseCommandLine(app, argc, argv)) return *code;
  if (!jobs.empty()) {
    long n = 0;
    // Digits only, and at most six of them, so std::stol can neither throw nor overflow; "1000000"
    // is refused by its length, "5000" by the range check.
    bool ok = jobs.size() <= 6 && jobs.find_first_not_of("0123456789") == std::string::npos;
    if (ok) n = std::stol(jobs);
    if (!ok || n < 1 || n > 4096) {
      std::cerr << "pipesim fit: --jobs " << jobs << ": must be a whole number from 1 to 4096\n";
      return kBadInput;
    }
    options.jobs = static_cast<unsigned>(n);
  }
  if (!start.empty()) {
    // Only the form and the lower bound are checked here, since the number of starts is not known
    // until the description is loaded.
    bool ok = start.size() <= 4 && start.find_first_not_of("0123456789") == std::string::npos;
    if (ok) options.onlyStart = std::stol(start);
    if (!ok || options.onlyStart < 1) {
      std::cerr << "pipesim fit: --start " << start << ": must be a whole number from 1 to the description's starts\n";
      return kBadInput;
    }
  }
  options.commandLine.assign(argv - 1, argv + argc);
  // Progress is wanted only when standard error is a terminal, not a file or a pipe.
  options.progress = ::isatty(2) != 0;
  // Comes before loading and fitting, so that a signal during either is already handled.
  interrupt::install();
  try {
    const FitDescription description = loadFitDescription(file);
    const FitSummary summary = runFit(description, options);
    // Warnings are printed even with --quiet, which holds back just the summary line here.
    for (const std::string& warning : summary.warnings) std::cerr << "pipesim fit: warning: " << warning << '\n';
    if (!options.quiet) {
      std::cerr << "pipesim fit: " << summary.evaluations << " evaluations, objective " << summary.objective
                << ", stopped: " << summary.stopped << '\n';
    }
    if (summary.interrupted) {
      const int signal = interrupt::received();
      std::cerr << "pipesim fit: stopped by " << interrupt::signalName(signal)
                << "; the best point so far is written, marked as interrupted\n";
      // The shell's convention for a stop by signal: SIGINT, number 2, gives 130.
      return 128 + signal;
    }
    return 0;
  } catch (const FitDescriptionError& e) {
    std::cerr << "pipesim fit: " << e.what() << '\n';
    return kBadInput;
  } catch (const BadInput& e) {
    std::cerr << "pipesim fit: " << e.what() << '\n';
    return kBadInput;
  } catch (const RunLost& e) {
    std::cerr << "pipesim fit: " << e.what() << "; nothing written\n";
    return 1;
  } catch (const EvaluationFailed& e) {
    std::cerr << "pipesim fit: " << e.what() << '\n';
    return kBadInput;
  } catch (const Interrupted& e) {
    std::cerr << "pipesim fit: stopped by " << interrupt::signalName(e.signal)
              << " before any evaluation ended; nothing written\n";
    return 128 + e.signal;
  } catch (const OutputFailed& e) {
    std::cerr << "pipesim fit: " << e.what << "; no output written\n";
    return 1;
  } catch (const std::exception& e) {
    // This handler must stay last: handlers are tried in order, and it would take any exception
    // above that derives from std::exception.
    std::cerr << "pipesim fit: " << e.what() << '\n';
    return 1;
  }
}
