#pragma once

// app/sweep/: batches of runs. A sweep description is planned into a
// manifest of ordinary pipesim command lines, run one by one, under GNU
// parallel or as a Slurm job array, and merged into tables (Sweep.h lists the
// subcommands). A run of a sweep is a pipesim process of its own: this folder
// never calls run() in-process.
// May include: app/run/ (parameter checks, the program's path),
// app/outputs/OutputFormats.h (the output names), hostsim/core/ and
// hostsim/sim/ for reading descriptions, and this folder.

// `pipesim sweep plan|run|slurm|merge|exec ...`: batches of ordinary pipesim
// runs, planned into a manifest that GNU parallel or a Slurm job array
// runs, and merged into tidy tables. `argv[0]` is "sweep". Returns the exit
// code.
int sweepMain(int argc, char** argv);
