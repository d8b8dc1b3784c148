#pragma once

// pipesim's check of a parameter file before the plug-in reads it. The
// plug-in takes what it is given: a value it cannot read as a number
// becomes 0, a misspelt key is a key it never asks for. The check refuses
// what would silently change a run, and warns of what the plug-in ignores.

#include <stdexcept>
#include <string>
#include <vector>

// The first thing in a parameter file that the plug-in cannot use as meant;
// what() names the file, the line and the key.
class ParameterFileProblem : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the file at `path` as the host's parameter sets read it and checks
// it for the pipe model: every value of a known key one plain decimal
// number that stays finite as a float, the coefficients not negative, the
// four coefficients present; a JSON file is named as one. Returns the warnings ("PATH:LINE: ..."), one
// for each key the pipe model does not read; throws ParameterFileProblem.
std::vector<std::string> checkParameterFile(const std::string& path);

// Whether the file at `path` reads as a parameter file with a key the pipe
// model reads: what a plant description given as one most likely is.
bool isParameterFile(const std::string& path);

// True for the keys the pipe model reads.
bool isParameterKey(const std::string& name);

// True for the keys the pipe model reads as a switch: zero is off, any
// other number on (optionBiomass).
bool isSwitchParameterKey(const std::string& name);

// The key the pipe model reads that `name` is most likely a misspelling of,
// or null.
const char* nearestParameterKey(const std::string& name);

// Why `value` cannot stand for the known key `name` ("is not a plain decimal
// number", ...), or empty when it can: the same test as a value in a file.
std::string parameterValueProblem(const std::string& name, const std::string& value);

// Digits with an optional sign, point and exponent: 2, -0.5, .5, 1e-07.
// Not hex, not nan or inf, not a decimal comma, nothing after the number.
bool isPlainDecimal(const std::string& text);
