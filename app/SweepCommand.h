#pragma once

// `pipesim sweep plan|run|slurm|merge|exec ...`: batches of ordinary pipesim
// runs, planned into a manifest that GNU parallel or a Slurm job array
// runs, and merged into tidy tables. `argv[0]` is "sweep". Returns the exit
// code.
int sweepMain(int argc, char** argv);
