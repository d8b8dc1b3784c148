#pragma once

#include <CLI/CLI.hpp>
#include <optional>

// Parses the command line into `app`, the same way for every command.
// Nothing when the command goes on; else the exit code: 0 after --help or
// --version (printed on standard output), 2 after a bad option, with
// "NAME: WHAT" and "Run with --help for the options." on standard error,
// NAME being the app's own ("pipesim", "pipesim sweep", ...).
std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv);
