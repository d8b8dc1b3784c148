/*
 * Runs the chosen starts as separate NLopt optimisations, each in a child process, and gathers
 * their reports into one trace with its best row. The parent launches children while there is room
 * and reads lines of text from them; in the child, NLopt calls the objective, which evaluates a
 * point and writes its line before returning. A closing line says how the start ended, and a child
 * that goes without one counts as lost unless the search is already stopping or failing. The
 * optimiser sees only unit coordinates from 0 to 1, and both sides turn them into parameter values
 * with the same function. Results are filed by start, not by arrival, so timing does not change
 * the trace's order.
 */
#include "app/fit/FitSearch.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <nlopt.hpp>
#include <sstream>

#include "app/fit/ChildProcesses.h"
#include "app/fit/FitEvaluation.h"
#include "app/run/Progress.h"

namespace {

// The LN_ methods search locally from the given point; the GN_ ones search the whole box and so
// need the finite bounds runStart sets.
nlopt::algorithm algorithmOf(Method m) {
  switch (m) {
    case Method::bobyqa: return nlopt::LN_BOBYQA;
    case Method::neldermead: return nlopt::LN_NELDERMEAD;
    case Method::crs2: return nlopt::GN_CRS2_LM;
    case Method::isres: return nlopt::GN_ISRES;
  }
  // Reached only by a value outside the enumerators.
  return nlopt::LN_BOBYQA;
}

// Sees successes only: NLopt's C++ wrapper turns its error codes into exceptions, which runStart
// catches.
const char* stoppedBy(nlopt::result r) {
  switch (r) {
    case nlopt::FTOL_REACHED: return "tolerance on the objective";
    case nlopt::XTOL_REACHED: return "tolerance on the parameters";
    case nlopt::MAXEVAL_REACHED: return "maxEvaluations";
    case nlopt::STOPVAL_REACHED: return "objective value reached";
    case nlopt::MAXTIME_REACHED: return "time limit";
    default: return "converged";
  }
}

// A small generator of our own: the starts must not depend on a library's
// distribution code.
std::uint64_t splitmix(std::uint64_t& state) {
  // The caller's state advances on each call, so successive calls give successive numbers;
  // unsigned overflow wraps by definition.
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Seventeen significant digits bring a double back unchanged through strtod, so the parent
// rebuilds the very point the child evaluated.
std::string exact(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Lives on runStart's stack for one optimiser run; NLopt hands it back to objectiveAt as a plain
// pointer.
struct StartContext {
  const FitSetup* setup;
  unsigned slots;
  int fd;
  long evaluations = 0;
  // Tells a stop for the budget from a stop by signal, since both leave the optimiser as
  // forced_stop.
  bool budgetSpent = false;
  // Why an evaluation could not be made: the optimiser's own wrapper would
  // turn any exception from the objective into a bare "nlopt failure".
  std::string failure;  // "F message" or "L message" (a lost run)
};

double objectiveAt(const std::vector<double>& unit, std::vector<double>&, void* data) {
  StartContext& c = *static_cast<StartContext*>(data);
  if (stopRequested()) throw nlopt::forced_stop();
  // Some methods (CRS2) finish a generation past their budget: the budget
  // is a bound here.
  if (c.evaluations >= c.setup->description.maxEvaluations) {
    c.budgetSpent = true;
    throw nlopt::forced_stop();
  }
  double f = 0.0;
  try {
    f = evaluate(*c.setup, pointAt(*c.setup, unit), c.slots).objective;
  } catch (const Interrupted&) {
    throw nlopt::forced_stop();
  } catch (const RunLost& e) {
    c.failure = std::string("L ") + e.what();
    throw nlopt::forced_stop();
  } catch (const std::exception& e) {
    c.failure = std::string("F ") + e.what();
    throw nlopt::forced_stop();
  }
  // Counted only once the evaluation has succeeded, so the budget is one of finished evaluations,
  // per start.
  ++c.evaluations;
  std::string line = "E " + exact(f);
  for (double u : unit) line += " " + exact(u);
  writeAll(c.fd, line + "\n");
  // The trace keeps what the objective was; the optimiser is told that a
  // point without a number is as bad as can be.
  return std::isnan(f) ? HUGE_VAL : f;
}

// In the start's process: one optimiser run, each evaluation reported as
// "E objective u1 u2 ...", then "S reason" or "F message".
void runStart(const FitSetup& setup, std::vector<double> unit, long start, unsigned slots, int fd) {
  const FitDescription& d = setup.description;
  StartContext context{&setup, slots, fd, 0, false, {}};
  std::string last;
  try {
    // Seeded by the start's own number, so a start run alone draws as it does among the others:
    // seed 7 gives 8 for start 1 and 9 for start 2.
    nlopt::srand(d.seed + static_cast<unsigned long>(start));
    nlopt::opt opt(algorithmOf(d.method), static_cast<unsigned>(unit.size()));
    opt.set_lower_bounds(std::vector<double>(unit.size(), 0.0));
    opt.set_upper_bounds(std::vector<double>(unit.size(), 1.0));
    opt.set_min_objective(objectiveAt, &context);
    opt.set_maxeval(static_cast<int>(d.maxEvaluations));
    opt.set_ftol_rel(d.tolerance);
    // Absolute, but in unit coordinates: 0.001 means a thousandth of a key's range on its own
    // scale.
    opt.set_xtol_abs(d.tolerance);
    double f = 0.0;
    // The final point and value are not used here; the parent finds the best from the reported
    // evaluations.
    last = "S " + std::string(stoppedBy(opt.optimize(unit, f)));
  } catch (const nlopt::forced_stop&) {
    last = context.budgetSpent ? "S maxEvaluations" : "S interrupted";
  } catch (const nlopt::roundoff_limited&) {
    last = "S roundoff";
  } catch (const std::exception& e) {
    last = std::string("F the optimiser failed: ") + e.what();
  }
  // A failure reached the handlers above as forced_stop and was labelled interrupted, so the real
  // reason must replace it.
  if (!context.failure.empty()) last = context.failure;
  // The parent splits on newlines, so a message of several lines would be cut at the first.
  for (char& c : last) {
    if (c == '\n') c = ' ';
  }
  writeAll(fd, last + "\n");
}

class SearchProgress {
 public:
  explicit SearchProgress(bool wanted)
      : enabled_(wanted), delay_(Progress::delaySeconds()), start_(Clock::now()) {}
  void update(long evaluations, double best, bool anyBest) {
    if (!enabled_) return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    if (elapsed < delay_) return;
    char line[160];
    // The carriage return and erase code redraw in place, leaving nothing of a longer line before
    // it.
    std::snprintf(line, sizeof line, "\rfit: %ld evaluations, best objective %s, %.0f s\x1b[K", evaluations,
                  anyBest ? exact(best).substr(0, 12).c_str() : "-", elapsed);
    std::cerr << line << std::flush;
    shown_ = true;
  }
  void clear() {
    if (shown_) std::cerr << "\r\x1b[K" << std::flush;
    shown_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  double delay_;
  Clock::time_point start_;
};

}  // namespace

std::vector<std::vector<double>> startingPoints(const FitSetup& setup) {
  const FitDescription& d = setup.description;
  std::vector<std::vector<double>> points;
  std::vector<double> first;
  // The middle is taken on the key's scale: for a logarithmic key from 1 to 100, 0.5 means 10.
  for (std::size_t k = 0; k < d.fit.size(); ++k) first.push_back(d.fit[k].hasStart ? unitOf(setup, k, d.fit[k].start) : 0.5);
  points.push_back(first);
  std::uint64_t state = d.seed;
  for (long s = 1; s < d.starts; ++s) {
    std::vector<double> u;
    // The top 53 bits times 2^-53 give an exact double from 0 up to, but never, 1.
    for (std::size_t k = 0; k < d.fit.size(); ++k) u.push_back(static_cast<double>(splitmix(state) >> 11) * 0x1.0p-53);
    points.push_back(u);
  }
  return points;
}

SearchResult search(const FitSetup& setup, unsigned cores, bool progress, long onlyStart) {
  const std::vector<std::vector<double>> starts = startingPoints(setup);
  // Every start, or the one asked for; its point is the one it has among all.
  std::vector<std::size_t> chosen;
  for (std::size_t s = 0; s < starts.size(); ++s) {
    if (onlyStart == 0 || static_cast<long>(s) + 1 == onlyStart) chosen.push_back(s);
  }
  // Starts take the cores first and share what is left: 3 starts on 8 cores run side by side with
  // 2 slots each, 16 starts on 8 cores run 8 at a time with 1. The lower limits of 1 keep the
  // division defined.
  const std::size_t side = std::min<std::size_t>(std::max<std::size_t>(chosen.size(), 1), std::max(1u, cores));
  const unsigned slots = std::max(1u, static_cast<unsigned>(cores / side));

  std::vector<std::vector<TraceRow>> rows(starts.size());
  std::vector<std::string> pending(starts.size());
  SearchResult result;
  result.starts.resize(starts.size());
  for (std::size_t s = 0; s < starts.size(); ++s) result.starts[s].start = static_cast<long>(s) + 1;
  std::string failure;
  bool lost = false;
  std::vector<bool> said(starts.size(), false);  // its last line came
  // Maps a child's number to its start; it must grow in launch order, before wait can call back.
  std::vector<std::size_t> startOf;
  ChildProcesses children;
  SearchProgress line(progress);
  long evaluations = 0;
  double best = 0.0;
  bool anyBest = false;
  std::size_t next = 0;
  bool stopping = false;
  while (next < chosen.size() || children.running() > 0) {
    if (stopRequested() && !stopping) {
      stopping = true;
      children.interruptAll();
    }
    while (!stopping && failure.empty() && next < chosen.size() && children.running() < side) {
      const std::vector<double> unit = starts[chosen[next]];
      const long start = static_cast<long>(chosen[next]) + 1;
      children.start([&setup, unit, start, slots](int fd) { runStart(setup, unit, start, slots, fd); });
      startOf.push_back(chosen[next++]);
    }
    // Nothing launches after a failure, so the waiting starts are dropped or the loop would never
    // end; children already running are still waited for.
    if (!failure.empty() && next < chosen.size()) next = chosen.size();
    children.wait(
        200,
        [&](std::size_t child, const std::string& data) {
          const std::size_t s = startOf[child];
          // Data can end in mid-line, so the tail stays here until its newline comes.
          pending[s] += data;
          for (std::size_t eol; (eol = pending[s].find('\n')) != std::string::npos;) {
            const std::string text = pending[s].substr(0, eol);
            pending[s].erase(0, eol + 1);
            if (text.rfind("E ", 0) == 0) {
              // strtod, not a stream: "inf" and "nan" are objectives too.
              const char* at = text.c_str() + 2;
              char* end = nullptr;
              TraceRow row;
              row.start = static_cast<long>(s) + 1;
              row.evaluation = static_cast<long>(rows[s].size()) + 1;
              row.objective = std::strtod(at, &end);
              std::vector<double> unit(setup.description.fit.size());
              for (double& u : unit) {
                at = end;
                u = std::strtod(at, &end);
              }
              row.point = pointAt(setup, unit);
              row.unit = unit;
              // This best serves the progress line only; the result's best is chosen again below,
              // in trace order.
              if (std::isfinite(row.objective) && (!anyBest || row.objective < best)) {
                best = row.objective;
                anyBest = true;
              }
              ++evaluations;
              rows[s].push_back(std::move(row));
            } else if (text.rfind("S ", 0) == 0) {
              result.starts[s].stopped = text.substr(2);
            } else if ((text.rfind("F ", 0) == 0 || text.rfind("L ", 0) == 0) && failure.empty()) {
              // Only the first failure is kept, and its letter decides which exception is thrown.
              failure = text.substr(2);
              lost = text[0] == 'L';
            }
            if (text[0] != 'E') said[s] = true;
          }
        },
        [&](std::size_t child) {
          // A start that ended without its last word, no stop asked for,
          // was lost: the fit fails rather than come out shorter.
          const std::size_t s = startOf[child];
          if (said[s] || stopping || stopRequested() || !failure.empty()) return;
          failure = "start " + std::to_string(s + 1) + "'s process " + children.howItEnded(child) +
                    " during its search (out of memory, a crash, or killed)";
          lost = true;
        });
    line.update(evaluations, best, anyBest);
  }
  line.clear();
  // A failure outweighs everything found: no partial trace is returned.
  if (!failure.empty()) {
    if (lost) throw RunLost(failure);
    throw EvaluationFailed(failure);
  }
  result.interrupted = stopping || stopRequested();
  std::vector<StartOutcome> outcomes;
  for (std::size_t s : chosen) {
    result.starts[s].evaluations = static_cast<long>(rows[s].size());
    // A start that ended without a word was stopped before it said one.
    if (result.starts[s].stopped.empty()) result.starts[s].stopped = "interrupted";
    for (TraceRow& r : rows[s]) {
      // An infinite or NaN objective is no best.
      if (std::isfinite(r.objective) &&
          (result.best < 0 || r.objective < result.trace[static_cast<std::size_t>(result.best)].objective)) {
        // The row's index is the trace's size before it is appended, so this must come before the
        // push.
        result.best = static_cast<long>(result.trace.size());
      }
      result.trace.push_back(std::move(r));
    }
    outcomes.push_back(result.starts[s]);
  }
  // Until here the list had an entry for each start; now it holds just the chosen ones.
  result.starts = outcomes;
  return result;
}
