// pipesim: grows plants with the stand-in host, the pipe-model plug-in
// loaded from its module, and writes what the run produced. The run itself
// is app/run/PipesimRun.cpp.
//
// Standard output belongs to the plug-in's lines; everything pipesim says
// goes to standard error.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "app/run/CommandLine.h"
#include "app/run/Interrupt.h"
#include "app/outputs/OutputFormats.h"
#include "app/run/PipesimRun.h"
#include "app/run/Rerun.h"
#include "app/run/SideBySide.h"
#include "app/sweep/SweepCommand.h"
#include "app/fit/FitCommand.h"
#include "app/view/ViewCommand.h"
#include "hostsim/sim/GrowthSimulation.h"

namespace {

// Runs and says why a run failed; the exit code.
int runAndReport(const Options& options) {
  // The handlers are tried from the top, so std::exception has to stay last, or it would take
  // failures derived from it before their own handler and exit code.
  try {
    return run(options);
  } catch (const Interrupted& e) {
    std::cerr << "pipesim: stopped by " << interrupt::signalName(e.signal) << " after " << e.stepsDone
              << (e.stepsDone == 1 ? " step" : " steps") << "; no output written\n";
    // The shell's convention for a process ended by a signal: SIGINT, 2, gives 130.
    return 128 + e.signal;
  } catch (const OutputFailed& e) {
    // Here what is a data member, not the what() of the handlers below.
    std::cerr << "pipesim: " << e.what << "; no output written\n";
    return 1;
  } catch (const BadInput& e) {
    std::cerr << "pipesim: " << e.what() << '\n';
    return kBadInput;
  } catch (const std::exception& e) {
    std::cerr << "pipesim: " << e.what() << '\n';
    return 1;
  }
}

// `pipesim rerun RUN.json [--out DIR]`: the run of a record made again.
int rerunMain(int argc, char** argv) {
  // The record supplies the plants, seed and steps, so the parser offers no options for them; what
  // it does offer fills the same Options an ordinary run uses, and runAndReport serves both.
  CLI::App app{"Runs again the run a record (run.json) describes, from the record alone: its plants as resolved,\n"
               "their parameter contents, the seed and the steps, with the recorded plug-in (its SHA-256 checked).",
               "pipesim rerun"};
  std::string record;
  Options options;
  app.add_option("RUN.json", record, "The run's record")->required();
  app.add_option("--out", options.outDir, "Folder (new or empty) for every output and the rerun's own record")
      ->type_name("DIR");
  app.add_option("--write", options.write, "With --out: which outputs, as for a run (default all)")
      ->type_name("LIST");
  app.add_option("--plugin", options.plugin, "Plug-in module (default: the recorded one)")->type_name("PATH");
  app.add_option("--max-step-work", options.maxStepWork, "As for a run")->type_name("N");
  app.add_option("--threads", options.threads, "As for a run")->type_name("N");
  app.add_flag("--quiet", options.quiet, "No progress line and no notes on standard error");
  // A code that comes back ends the program here, before any run; an empty optional means carry
  // on.
  if (const std::optional<int> code = parseCommandLine(app, argc, argv)) return *code;
  // The whole command, `pipesim rerun ...`, goes into the rerun's record.
  options.commandLine.assign(argv - 1, argv + argc);
  interrupt::install();
  try {
    // recorded is declared before the rewriter, whose lambda holds it by reference, and so is
    // destroyed after it. Anything thrown while the record is read or applied falls outside
    // runAndReport, hence the BadInput handler below.
    const RecordedRun recorded(record);
    recorded.applyTo(options);
    // The run's messages name the record's fields, not the files made of them.
    const RewrittenLines inRecordTerms(std::cerr, [&](std::string line) { return recorded.inRecordTerms(std::move(line)); });
    // Called while the rewriter is alive, so that the messages runAndReport prints pass through
    // it. The handler below runs after the rewriter is gone and prints its message as it stands.
    return runAndReport(options);
  } catch (const BadInput& e) {
    std::cerr << "pipesim: " << e.what() << '\n';
    return kBadInput;
  }
}

}  // namespace

// Hands a subcommand to its own parser, or else parses the options of an ordinary run, checks
// those that depend on each other and runs it. The returned number is the process's exit code.
int main(int argc, char** argv) {
  // Subcommands are matched on the first argument alone, ahead of the parser for an ordinary run.
  // The shifted argv makes the subcommand's name its argv[0]: "pipesim fit a.csv" has argc 3 here
  // and reaches fitMain with argc 2.
  if (argc > 1 && std::string(argv[1]) == "sweep") return sweepMain(argc - 1, argv + 1);
  if (argc > 1 && std::string(argv[1]) == "fit") return fitMain(argc - 1, argv + 1);
  // rerunMain steps back to argv - 1 to record the whole command, so it must be given a pointer
  // into the full array, one past its start.
  if (argc > 1 && std::string(argv[1]) == "rerun") return rerunMain(argc - 1, argv + 1);
  if (argc > 1 && std::string(argv[1]) == "view") return viewMain(argc - 1, argv + 1);
  CLI::App app{"Grows plants with the pipe-model plug-in and writes tables and pictures of them.\n"
               "With no option: the built-in young conifer (data/young-conifer.json), 30 steps, the shipped parameters.\n"
               "Sweeps and batches of runs: pipesim sweep plan|run|slurm|merge ... (pipesim sweep --help).\n"
               "Fitting: pipesim fit ...; a recorded run again: pipesim rerun RUN.json; its 3D page: pipesim view DIR.",
               "pipesim"};
  // The parser keeps references to these fields and writes into them while parsing, so options has
  // to live until that is done; a field whose option is absent keeps its default.
  Options options;
  app.add_option("--plant", options.plants, "Plant description (JSON); repeat for a stand")->type_name("FILE");
  app.add_option("--params", options.params, "Parameter file: once for all plants, or once per plant")
      ->type_name("FILE");
  app.add_option("--set", options.sets,
                 "Parameter for every plant, over the parameter files; repeatable. The merged file goes into --out")
      ->type_name("KEY=VALUE");
  app.add_option("--set-plant", options.plantSets,
                 "Field of the plant descriptions, for every plant or for the plant named PLANT; repeatable")
      ->type_name("[PLANT]/POINTER=VALUE");
  app.add_option("--steps", options.steps, "Number of steps (default 30)")->type_name("N");
  app.add_option("--plugin", options.plugin, "Plug-in module (default: the one beside the program)")
      ->type_name("PATH");
  // options.outputs runs parallel to outputFormats(): slot f holds the path for format f. The
  // parser holds references to the slots, so outputs must not be resized before parsing is done. A
  // format added to the table gets its option here by itself.
  for (std::size_t f = 0; f < outputFormats().size(); ++f) {
    const OutputFormat& format = outputFormats()[f];
    app.add_option(format.option, options.outputs[f], format.help)->type_name(format.typeName);
  }
  app.add_option("--out", options.outDir,
                 "Folder (new or empty) for every output under its fixed name, and the run's record run.json")
      ->type_name("DIR");
  app.add_option("--viewer", options.viewer,
                 "Folder (new or empty) for the viewer page: index.html with the glTF scene beside it, for a "
                 "browser, offline (in --out: viewer/)")
      ->type_name("DIR");
  app.add_option("--write", options.write,
                 "With --out: which outputs, by option name without the dashes, comma-separated (default all; "
                 "'viewer' for the viewer page)")
      ->type_name("LIST");
  // The default in the help text is built from the simulation's own constant, so that the text
  // follows a change of it; the same goes for --max-internodes and --seed.
  app.add_option("--max-step-work", options.maxStepWork,
                 "Internodes a growth step may visit along the paths to the base (default " +
                     std::to_string(GrowthSimulation::kMaxPathVisits) + ")")
      ->type_name("N");
  // At about 420 bytes each, a million internodes take about 420 MB.
  app.add_option("--max-internodes", options.maxInternodes,
                 "Internodes a plant may hold, about 420 bytes each (default " +
                     std::to_string(GrowthSimulation::kMaxInternodes) + ")")
      ->type_name("N");
  app.add_option("--seed", options.seed,
                 "Seed of the random draws of plants that vary (default " +
                     std::to_string(GrowthSimulation::kDefaultSeed) + ")")
      ->type_name("N");
  app.add_option("--stand", options.stand,
                 "CSV of plant,x,y: each plant's place in the stand in cm, by name or index (default: the "
                 "description's \"position\", else a grid wide enough for the crowns)")
      ->type_name("FILE");
  app.add_option("--years", options.years,
                 "Growth factor of each year for every plant: CSV 'step,factor', or 'year,factor' with --first-year")
      ->type_name("FILE.csv");
  app.add_option("--years-random", options.yearsRandom,
                 "Years drawn from the seed: a stand-wide series of mean 1, standard deviation SD and first-order "
                 "autocorrelation AC, times each plant's own noise of standard deviation OWN")
      ->type_name("SD,AC,OWN");
  app.add_option("--first-year", options.firstYear, "Calendar year of step 1 in the ring series (default 1)")
      ->type_name("YEAR");
  app.add_option("--colour", options.colour,
                 "With --svg: colour the wood by its age (steps) or its diameter, or the leaves by their light")
      ->type_name("age|diameter|light");
  app.add_option("--plot", options.plot,
                 "A periodic plot of WIDTH x DEPTH cm from the origin: the stand is one tile of an endless stand, "
                 "its light wrapping round the edges; the grid places plants inside it (default: an open field)")
      ->type_name("WIDTH,DEPTH");
  app.add_flag("--stand-columns", options.standColumns,
               "series.csv with each plant's alive, light, crown_base_cm and leaf_area_m2 (always so where the "
               "plants grow in light)");
  // With K = 8 and 30 steps, step 30 is kept as the last though it is no multiple of 8.
  app.add_option("--record-every", options.recordEvery,
                 "With --gltf or --viewer: keep the plants as the 3D scene draws them every K steps (and the last), one "
                 "scene each")
      ->type_name("K");
  app.add_option("--core", options.cores,
                 "Core the stems at this height for the ring series and print their statistics; repeatable "
                 "(default breast height, 130)")
      ->type_name("HEIGHT_CM");
  app.add_option("--threads", options.threads,
                 "Outputs written side by side on this many threads, the same bytes for any number (default the "
                 "cores, at most " + std::to_string(kDefaultWriterThreads) + "; 1: one after the other)")
      ->type_name("N");
  app.add_flag("--quiet", options.quiet, "No progress line and no notes on standard error");
  app.set_version_flag("--version", std::string("pipesim ") + PIPEMODEL_VERSION + " (" + PIPEMODEL_SOURCE_REVISION + ")");

  if (const std::optional<int> code = parseCommandLine(app, argc, argv)) return *code;

  // An option given empty is not an option left out.
  for (const char* option :
       {"--out", "--plugin", "--seed", "--max-step-work", "--max-internodes", "--write", "--record-every", "--viewer"}) {
    // count tells whether the option was given, and as() reads its text whatever the field's type.
    // Without this check --out "" would leave outDir empty and look just like no --out at all.
    if (app.count(option) && app.get_option(option)->as<std::string>().empty()) {
      std::cerr << "pipesim: " << option << ": must not be empty\n";
      return kBadInput;
    }
  }
  // An empty --out has been refused above, so an empty outDir means the option was left out.
  if (app.count("--write") && options.outDir.empty()) {
    std::cerr << "pipesim: --write: only with --out (it picks the outputs of the folder)\n";
    return kBadInput;
  }

  // A run on a terminal that keeps nothing but the report lines is most
  // likely a first one: say once how to keep what it grows.
  bool anyOutput = !options.outDir.empty();
  for (const std::string& path : options.outputs) anyOutput = anyOutput || !path.empty();
  // The test is on standard output, so a run whose lines go to a file or a pipe gets no note.
  if (!anyOutput && !options.quiet && ::isatty(STDOUT_FILENO)) {
    std::cerr << "pipesim: note: no output asked for, only the report lines; --out DIR writes every table and "
                 "picture into DIR (--help lists them)\n";
  }

  options.commandLine.assign(argv, argv + argc);
  // Comes after the command-line checks, which can still return, and ahead of the run, whose
  // Interrupted runAndReport turns into an exit code.
  interrupt::install();
  return runAndReport(options);
}
