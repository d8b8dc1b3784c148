#pragma once

#include <vector>

// The cubic smoothing spline through equally spaced values y_1 ... y_n that
// minimises  sum (y_i - g_i)^2 + lambda * integral g''(t)^2 dt, with lambda
// chosen so that a sine of period `period` (in steps) keeps half its
// amplitude. For a long series the spline passes a sine of frequency w
// (radians per step) with the gain 1 / (1 + 12 lambda (1 - cos w)^2 / (2 + cos w)),
// so lambda = (2 + cos w) / (12 (1 - cos w)^2) at w = 2 pi / period.
// A straight line comes back unchanged; fewer than three values come back
// as they are. Solved in the second-derivative form with a banded
// factorisation: linear in n.
std::vector<double> smoothingSpline(const std::vector<double>& y, double period);
