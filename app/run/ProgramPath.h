#pragma once

#include <string>

// Where the running program is: the sweep's jobs run this same program, and
// the plug-in and data are found beside it.

// The program's own path; throws std::runtime_error when the system does
// not tell.
std::string selfExecutable();
// The folder the program is in; "." when the system does not tell.
std::string programDir();
