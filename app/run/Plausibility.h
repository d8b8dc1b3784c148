#pragma once

// Whether a grown tree could be a real one, from its stem's figures step by
// step: a run (or a fit) whose parameters give a tree no forest holds says
// so, and names what to look at, but still completes. The bounds are wide
// on purpose: they catch parameters off by a factor of ten, not a tree a
// little off its species.

#include <string>
#include <vector>

// One step's stem figures, as the series gives them.
struct StemStep {
  double age = 0.0;        // steps, years for the shipped plants
  double heightCm = 0.0;   // the stem's length
  double dbhCm = 0.0;      // 0 below breast height
  double addedWoodCm3 = 0.0;  // wood the step laid down; inf or NaN past a float's range
};

// What the figures alone cannot tell: how the model's parameters stood, so
// that a warning names the one that makes the fault.
struct PlausibilityContext {
  std::string stemClass = "/classes/0";  // JSON pointer of the stem's class in the description
  // The model counts some of an internode's rings as conducting
  // (minEffectiveRingNumber, effectiveRingSlope), so that a year's wood
  // need not carry the whole demand of the leaves above.
  bool heartwood = false;
  bool surfaceConductivity = false;      // optionBiomass 0
  bool forkMarks = false;                // forkConductiveCoeff other than 1
};

// A figure no real tree has, and where to look.
struct ImplausibleFigure {
  std::string what;    // "H/D 3.58 at age 37, below 10"
  std::string lookAt;  // "LeafConductiveCoeff"
};

// Plausible trees, after kSettledAge steps: H/D from kMinSlenderness to
// kMaxSlenderness; at any age at most kMaxDbhGainCm of DBH a year; over any
// kStallYears, a stem that thickens and grows in height by at least
// kMinStallGain of itself.
inline constexpr double kSettledAge = 20.0;
inline constexpr double kMinSlenderness = 10.0;
inline constexpr double kMaxSlenderness = 150.0;
inline constexpr double kMaxDbhGainCm = 5.0;
inline constexpr double kStallYears = 10.0;
inline constexpr double kMinStallGain = 0.01;

// The implausible figures of one plant's steps (in order of age), each kind
// at most once: non-finite figures, H/D too low or too high, DBH gained too
// fast, a stem that stops thickening, height that stops while wood grows.
// Nothing for a plausible tree. Past a non-finite figure nothing else is
// judged.
std::vector<ImplausibleFigure> implausibleFigures(const std::vector<StemStep>& steps,
                                                  const PlausibilityContext& context = {});

// The warning line for a plant, without a program's prefix: "PLANT: not a
// plausible tree: WHAT (look at X); WHAT (look at Y)". Empty when `figures`
// is.
std::string plausibilityWarning(const std::string& plant, const std::vector<ImplausibleFigure>& figures);
