/*
 * Warns once per simulation, by its index, when the forecast has a growth limit stopping it within
 * the run.
 */
#include "app/run/LimitWarning.h"

std::optional<std::string> LimitWarning::check(std::size_t index, const GrowthSimulation& sim, long step,
                                               long lastStep) {
  if (warned_[index]) return std::nullopt;
  const std::optional<GrowthSimulation::LimitForecast> f = sim.forecastLimit(LimitWarning::kHorizon);
  // A limit beyond the last step is ignored without marking the simulation as warned, so a later
  // call can still warn: at step 40, 15 steps ahead is 55, past a last step of 50.
  if (!f || step + f->stepsAhead > lastStep) return std::nullopt;
  warned_[index] = true;
  const std::string what =
      f->work ? "its growth step will visit more than " + std::to_string(f->limit) +
                    " internodes along the paths to the base (--max-step-work)"
              : "it will grow past " + std::to_string(f->limit) + " internodes";
  const std::string now = std::to_string(f->now) + (f->work ? " path visits" : " internodes");
  return "pipesim: warning: " + sim.description().plantName + ": at the pace of step " + std::to_string(step) +
         " (" + now + "), " + what + " at step " + std::to_string(step + f->stepsAhead) +
         ", where the run will stop";
}
