/*
 * Ties each output option to its file name, help text and writer function in one constant table.
 * The writers share one signature, so a caller can walk the rows and call each through its pointer
 * without knowing the format. The two flags that may end a row tell the caller what the run has to
 * supply before that writer is used.
 */
#include "app/outputs/OutputFormats.h"

#include "app/rings/RingSeriesOutputs.h"

const std::vector<OutputFormat>& outputFormats() {
  // Built on the first call and kept until the program ends, so references to it stay valid. Rows
  // are filled by position: the first flag is needsPipeModelRecords, the second readsPlacement,
  // and one left out is false. So --table, ending in false, true, follows placement but needs no
  // pipe model records, --series, ending in true, is the reverse, and --light-map asks for
  // neither. A row that needs only placement must still spell out the false before it.
  static const std::vector<OutputFormat> formats = {
      {"--table", "table.csv", "FILE.csv", "CSV, one row per internode at the end", writeTable, false, true},
      {"--series", "series.csv", "FILE.csv", "CSV, one row per plant and step", writeSeries, true},
      {"--stand-table", "stand.csv", "FILE.csv",
       "CSV, one row per step: the stand's stems, diameters, basal area, volume, heights and crowns (per hectare of "
       "the plot)",
       writeStandTable, true},
      {"--rings", "rings.csv", "FILE.csv", "CSV, one row per ring of every woody internode at the end", writeRings, true,
       true},
      {"--svg", "tree.svg", "FILE.svg", "SVG drawing of each plant", writeDrawing, false, true},
      {"--chart", "chart.svg", "FILE.svg", "SVG chart of stem length and DBH against age", writeChart, true},
      {"--disc", "disc.svg", "FILE.svg", "SVG of the stem's rings at breast height, as a disc cut there", writeDisc, true},
      {"--ply", "tree.ply", "FILE.ply", "PLY mesh of every plant in cm: wood as tubes, leaves as quads", writePly, false, true},
      {"--cylinders", "cylinders.csv", "FILE.csv", "QSM cylinder table, one row per woody internode, in metres",
       writeCylinders, false, true},
      {"--mtg", "plant.mtg", "FILE", "MTG of every plant: plant, axis and internode scales with their features", writeMtg, false, true},
      {"--rwl", "rings.rwl", "FILE.rwl", "decadal ring-width file of the cores (--core), widths in 0.01 mm", writeRwlFile,
       true},
      {"--ring-series", "ring-series.csv", "FILE.csv", "CSV, one row per ring of every core (--core)", writeCoresCsv, true,
       true},
      {"--ring-stats", "ring-stats.csv", "FILE.csv", "CSV, one row per core: its statistics and its stand's",
       writeCoreStatisticsCsv, true},
      {"--ring-plot", "ring-plot.svg", "FILE.svg", "SVG of the cores' ring widths by year, a panel per core height",
       writeRingPlot, true},
      {"--light-map", "light-map.svg", "FILE.svg",
       "SVG of the light on a vertical section through the stand and on its floor, with a scale (computes the light)",
       writeLightMap},
      {"--gltf", "stand.glb", "FILE.glb",
       "glTF 2.0 scene of every plant in metres, +Y up, one scene per recorded step (--record-every)", writeGltf, false,
       true},
  };
  return formats;
}
