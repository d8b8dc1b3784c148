#pragma once

#include <string>

#include "hostsim/sim/growth/YearFactor.h"

// `--years-random SD,AC,OWN`: three plain decimal numbers, SD and OWN from 0
// to 1, AC above -1 and below 1. Throws YearsProblem naming the option.
RandomYears parseRandomYears(const std::string& text);
