/*
 * Runs the simulation for each pair of point and seed in a child process of its own and turns what
 * the children send back into objectives. evaluateAll numbers the pairs as jobs, keeps the allowed
 * number of children going and collects their bytes by job. Once no child is left it reads the
 * replies in job order, so the error thrown does not depend on which child finished first.
 * runChild and evaluateAll share one reply format and have to be changed together.
 */
#include "app/fit/FitEvaluation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "app/outputs/OutputFormats.h"
#include "app/fit/ChildProcesses.h"

namespace {

// The index found here also picks the entry of options.streams, so that array has to keep the
// order of outputFormats().
std::size_t formatOf(const char* option) {
  for (std::size_t f = 0; f < outputFormats().size(); ++f) {
    if (std::string(outputFormats()[f].option) == option) return f;
  }
  return 0;
}

// In the child: the run, its series or its failure back through `fd`. The
// first byte says which: S(eries), I(nterrupted), F(ailed). After S: the
// lengths of the series and of the ring series (cores at breast height,
// when `rings`) and a line end, their texts, then the run's plausibility
// warnings, a line each.
void runChild(Options options, bool rings, int fd) {
  // The run's own output would mix with the fit's messages on the terminal, so both standard
  // descriptors are pointed elsewhere before the run begins.
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) {
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  std::ostringstream series, ringSeries;
  options.streams[formatOf("--series")] = &series;
  if (rings) options.streams[formatOf("--ring-series")] = &ringSeries;
  std::vector<std::string> implausible;
  options.plausibilityWarnings = &implausible;
  std::string reply;
  try {
    run(options);
    // The reply is put together only after run() has returned, so a run that throws sends its
    // message and none of its figures. Lengths of 5 and 3 give "S5 3", a line end, then 8 bytes of
    // text.
    reply = "S" + std::to_string(series.str().size()) + " " + std::to_string(ringSeries.str().size()) + "\n" +
            series.str() + ringSeries.str();
    for (const std::string& line : implausible) reply += line + "\n";
  } catch (const Interrupted&) {
    reply = "I";
  } catch (const BadInput& e) {
    reply = std::string("F") + e.what();
  } catch (const OutputFailed& e) {
    // OutputFailed keeps its message in a data member, hence no call here.
    reply = "F" + e.what;
  } catch (const std::exception& e) {
    reply = std::string("F") + e.what();
  }
  // Text still held by std::cout goes to the redirected descriptor before the reply is written to
  // `fd`.
  std::cout.flush();
  writeAll(fd, reply);
}


}  // namespace

std::vector<Evaluation> evaluateAll(const FitSetup& setup, const std::vector<FitPoint>& points, unsigned slots) {
  // With no seeds listed there is still one run per point, so the divisions by `seeds` below never
  // divide by zero.
  const std::size_t seeds = std::max<std::size_t>(setup.description.seeds.size(), 1);
  const std::size_t total = points.size() * seeds;
  std::vector<std::string> replies(total);
  // Children are numbered in the order they start and jobs as point * seeds + seed: with 3 seeds,
  // job 7 is point 2 with seed 1. The two maps translate between the numberings, one for incoming
  // data and one for messages on how a child ended.
  std::vector<std::size_t> jobOf;  // child index -> job
  std::vector<std::size_t> childOf(total);
  ChildProcesses children;
  std::size_t next = 0;
  bool stopping = false;
  while (next < total || children.running() > 0) {
    // The children are interrupted once only. No new ones start after that, but the loop goes on
    // until those still running have ended.
    if (stopRequested() && !stopping) {
      stopping = true;
      children.interruptAll();
    }
    // At least one slot is used, since with none the loop would wait for ever with jobs left to
    // start.
    while (!stopping && next < total && children.running() < std::max(1u, slots)) {
      const Options options = runOptions(setup, points[next / seeds], next % seeds);
      const bool rings = observesRings(setup);
      childOf[next] = children.start([options, rings](int fd) { runChild(options, rings, fd); });
      jobOf.push_back(next++);
    }
    // A reply may come in several pieces, so each is appended to its job's text.
    children.wait(
        200, [&](std::size_t child, const std::string& data) { replies[jobOf[child]] += data; },
        [](std::size_t) {});
  }
  // The second test catches a stop that came after the loop last looked. Past this line a missing
  // or interrupted reply can be blamed on the run itself.
  if (stopping || stopRequested()) throw Interrupted{stopRequested(), 0};
  std::vector<Evaluation> out;
  for (std::size_t p = 0; p < points.size(); ++p) {
    std::vector<std::string> series, ringSeries, implausible;
    for (std::size_t s = 0; s < seeds; ++s) {
      const std::string& reply = replies[p * seeds + s];
      const std::string run = "the run at " + describePoint(setup, points[p]) +
                              (setup.description.seeds.empty() ? "" : " with seed " + setup.description.seeds[s]);
      // No stop was asked for: a run that said nothing, or stopped on a
      // signal of its own, was lost, and the fit cannot go on without it.
      if (reply.empty()) {
        throw RunLost(run + " " + children.howItEnded(childOf[p * seeds + s]) +
                      " before it gave its figures (out of memory, a crash of the plug-in, or killed)");
      }
      if (reply[0] == 'I') throw RunLost(run + " was stopped by a signal sent to it alone");
      if (reply[0] != 'S') throw EvaluationFailed(run + " failed: " + reply.substr(1));
      const std::size_t eol = reply.find('\n');
      // strtoul stops at the space after the first length, and `end` lets the second call carry on
      // from there.
      char* end = nullptr;
      const std::size_t length = std::strtoul(reply.c_str() + 1, &end, 10);
      const std::size_t ringLength = std::strtoul(end, nullptr, 10);
      // The lengths show whether the texts arrived whole. For "S5 3" the line end is at index 4,
      // so at least 4 + 1 + 5 + 3 = 13 bytes are needed; the warnings start at byte 13.
      if (eol == std::string::npos || reply.size() < eol + 1 + length + ringLength) {
        throw RunLost(run + " " + children.howItEnded(childOf[p * seeds + s]) + " half-way through its figures");
      }
      series.push_back(reply.substr(eol + 1, length));
      if (observesRings(setup)) ringSeries.push_back(reply.substr(eol + 1 + length, ringLength));
      std::istringstream warnings(reply.substr(eol + 1 + length + ringLength));
      for (std::string line; std::getline(warnings, line);) {
        // The seed is named only when there are several, which also keeps seeds[s] from being read
        // when the list is empty.
        implausible.push_back(seeds == 1 ? line : "seed " + setup.description.seeds[s] + ": " + line);
      }
    }
    Evaluation e;
    e.implausible = std::move(implausible);
    e.curves = curvesFromSeries(setup, series, ringSeries);
    e.objective = objectiveOf(setup, e.curves);
    // How far one tree's draws move the objective: each seed alone.
    for (std::size_t s = 0; seeds > 1 && s < seeds; ++s) {
      const std::vector<std::string> noRings;
      e.bySeed.push_back(objectiveOf(
          setup, curvesFromSeries(setup, {series[s]}, ringSeries.empty() ? noRings : std::vector<std::string>{ringSeries[s]})));
    }
    out.push_back(std::move(e));
  }
  return out;
}

// One point in gives one evaluation out, so front() exists and can be moved from the temporary
// vector.
Evaluation evaluate(const FitSetup& setup, const FitPoint& point, unsigned slots) {
  return std::move(evaluateAll(setup, {point}, slots).front());
}
