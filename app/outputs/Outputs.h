#pragma once

// app/outputs/: the output formats. One file per format (table, series,
// drawing, chart, rings, disc, PLY, glTF, cylinders, MTG), each a writer of the
// signature below, listed in OutputFormats.cpp with its option and file name;
// OutputText.h holds the number and SVG helpers they share. A writer reads a
// finished run (PlantRun) and nothing else: it never opens files, parses
// options or grows plants.
// May include: host/, handlers/ (the plug-in's record keys), hostsim/, and
// this folder. Never app/run/ nor app/sweep/, which include it.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "hostsim/sim/GrowthSimulation.h"
#include "app/outputs/PlantFigures.h"
#include "app/outputs/StemFigures.h"
#include "hostsim/sim/PlantGeometry.h"
#include "hostsim/sim/light/StandLight.h"
#include "app/outputs/ScenePieces.h"

// What a run leaves for the writers: each plant and its figures, step by step.
struct SeriesRow {
  double age = 0.0;
  StemFigures figures;
  // Woody axes after the step (the stem among them), and shed by then.
  std::size_t livingWoodyAxes = 0;
  std::size_t shedWoodyAxes = 0;
  // Measured when the run's StandRun::measure asks.
  PlantFigures plant = {};
};

// What the plants of a run share as a stand: one for the whole run.
struct StandRun {
  // The periodic plot, cm; 0 without one (an open field has no area to
  // give figures per hectare of).
  double plotWidthCm = 0.0;
  double plotDepthCm = 0.0;
  // Whether every step measures each plant's PlantFigures (the stand table
  // reads them), and whether series.csv carries them: when the plants grow
  // in light, or when asked, so that the series of a run without either is
  // written as ever.
  bool measure = false;
  bool inSeries = false;
  // Relative irradiance at the plot's floor, by step (index 0: step 1);
  // empty where no light was computed.
  std::vector<double> floorLight;
  // The run's light model, as it stood after the last step; null when the
  // run computed no light.
  const StandLight* light = nullptr;
};

// Where the ring series core the stems (heights in cm, breast height when
// none is given) and the calendar year of step 1: one for the whole run.
struct CoreSettings {
  std::vector<long> heightsCm = {130};
  long firstYear = 1;
};

// What the drawing colours the wood by: one brown, its age, its diameter.
// Light: the wood plain, the leaves by the light on them.
enum class WoodColour { Plain, Age, Diameter, Light };

struct PlantRun {
  GrowthSimulation* simulation = nullptr;
  WoodColour woodColour = WoodColour::Plain;  // of the drawing
  // The run's cores, for the ring-series writers; null: the defaults.
  const CoreSettings* cores = nullptr;
  // The run's stand; null: a run without stand figures.
  const StandRun* stand = nullptr;
  std::vector<SeriesRow> series;
  // Updated after every step, so that each element keeps where it first
  // stood; null when the run kept none (the 3D writers then place the plant
  // as it stands at the end).
  PlantGeometry* geometry = nullptr;
  // The figures of the latest growth step, once recordStemFigures is set
  // (its wood volume 0 when the step did not measure it).
  StemFigures latest;
  // Whether the next growth step measures the wood volume: a plant's whole
  // wood is summed, so steps whose volume no output reads skip it.
  bool measureNext = true;
  // How many of an internode's youngest rings the model counts as
  // conductive, given how many it has (at most 0: none); empty without the
  // pipe model.
  std::function<std::int32_t(std::int32_t rings)> conductiveRings;
  // Where the plant stands, in cm: its stem's base in every output that
  // places it (placeStand sets it).
  double standX = 0.0;
  double standY = 0.0;
  bool standGiven = false;  // by a stand file, the description or a plot
  // The plant as the 3D scene draws it at each step that --record-every
  // kept, oldest first; empty: the scene shows the end only.
  std::vector<SceneStep> recorded;
};

// A plant's place asked for, in cm (a stand file's row, or the
// description's "position").
struct StandPosition {
  bool given = false;
  double x = 0.0;
  double y = 0.0;
};

// Each plant at its given place, or else at its cell of a square grid (row
// by row in plant order, the first at the origin) whose cells are as wide
// as the widest crown and a tenth of the tallest plant more, so that no two
// crowns meet. `given` is by plant; the runs must have grown.
// In a periodic plot of `plotWidth` x `plotDepth` cm (both > 0) the grid
// fills the plot instead: plotGridPosition.
void placeStand(std::vector<PlantRun>& runs, const std::vector<StandPosition>& given, double plotWidth = 0.0,
                double plotDepth = 0.0);
// Plant k of n in a plot: the plot cut into ceil(sqrt(n)) columns and as
// many rows as the plants fill, each plant at the middle of its cell, row
// by row in plant order from the origin.
StandPosition plotGridPosition(std::size_t k, std::size_t n, double plotWidth, double plotDepth);

// Has the run's simulation keep `run.latest` up to date at every growth
// step: the stem's figures always (the run judges every step's tree), the
// whole plant's wood volume at the steps that `run.measureNext` asks for;
// `run` must stay where it is while the simulation steps.
inline void recordStemFigures(PlantRun& run) {
  run.simulation->onGrowthStep([&run] { run.latest = measureStem(*run.simulation, run.measureNext); });
}

// The run's geometry, or one placed now into `placed`.
inline const PlantGeometry& geometryOf(const PlantRun& run, PlantGeometry& placed) {
  if (run.geometry) return *run.geometry;
  placed.update(*run.simulation);
  return placed;
}


// One row per internode at the end of the run.
void writeTable(std::ostream& out, const std::vector<PlantRun>& runs);
// One row per plant and step.
void writeSeries(std::ostream& out, const std::vector<PlantRun>& runs);
// One row per step: the stand's figures (app/outputs/StandTable.cpp).
void writeStandTable(std::ostream& out, const std::vector<PlantRun>& runs);
// The light on a vertical section through the stand and on its floor
// (app/outputs/LightMapOutput.cpp); throws std::runtime_error when the run
// computed no light.
void writeLightMap(std::ostream& out, const std::vector<PlantRun>& runs);
// Side view of every plant, internodes drawn with their answered length and
// diameter, leaves in green, with a scale bar.
void writeDrawing(std::ostream& out, const std::vector<PlantRun>& runs);
// Stem length and DBH against age.
void writeChart(std::ostream& out, const std::vector<PlantRun>& runs);
// One row per ring of every woody internode at the end, oldest first.
void writeRings(std::ostream& out, const std::vector<PlantRun>& runs);
// The stem's cross-section at breast height, ring by ring, for each plant.
void writeDisc(std::ostream& out, const std::vector<PlantRun>& runs);
// A binary PLY mesh of every plant, in cm: wood as tubes, leaves as quads.
void writePly(std::ostream& out, const std::vector<PlantRun>& runs);
// A QSM cylinder table, one row per woody internode, in metres.
void writeCylinders(std::ostream& out, const std::vector<PlantRun>& runs);
// A glTF 2.0 binary scene (metres, +Y up): one scene per recorded step, a
// node per plant, wood as tubes and leaves as quads with their elements' ids.
void writeGltf(std::ostream& out, const std::vector<PlantRun>& runs);
// Every plant of the run as one MTG (plant, axis, internode scales).
void writeMtg(std::ostream& out, const std::vector<PlantRun>& runs);
