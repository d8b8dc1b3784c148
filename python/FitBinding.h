#pragma once

#include <pybind11/pybind11.h>

// Adds fit() to the compiled module.
void addFit(pybind11::module_& m);
