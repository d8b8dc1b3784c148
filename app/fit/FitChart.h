#pragma once

#include <ostream>

#include "app/fit/FitSetup.h"

// fit.svg: one panel per observed figure, the observations as dots with
// their sd as bars, against the fitted model's curve for each plant (the
// mean over the seeds).
void writeFitChart(std::ostream& out, const FitSetup& setup, const ModelCurves& curves);
