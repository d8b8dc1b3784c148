#pragma once

// `pipesim fit FILE --out DIR`: fits parameters and plant description
// fields to observations (docs/fitting.md). `argv[0]` is "fit". Returns the
// exit code.
int fitMain(int argc, char** argv);
