#pragma once

#include <cstdint>
#include <vector>

#include "host/OrvexExport.h"
#include "hostsim/sim/light/Sky.h"

// The canopy as a turbid medium in a grid of cells: the plants' leaves, and
// their wood, are deposited as shadow area per cell, and the sky's light is
// attenuated along each of its directions by Beer-Lambert's law,
// exp(-∫ G(θ) σ ds), σ being the shadow area per volume and G the leaves'
// projection (hostsim/sim/light/LeafAngle.h).
//
// Each direction is one sweep down the grid, layer by layer: the optical
// depth at the top of a layer, at every column's centre, is the depth at the
// layer above read where the direction's ray came from (between four
// columns, so bilinearly) plus what it crossed on the way (the density
// halfway, read the same way). A ray that moves
// more than one column per layer takes as many sub-steps, so that it meets
// every column it crosses. Groups of directions are lit side by side. The
// cost is cells x directions (x the sub-steps
// of the low directions) whatever the plants; a cell that holds nothing
// costs only that passage.
//
// The light on the leaves of a cell is the light at its top, times the mean
// of exp(-x) over the cell's depth, x being the optical depth of the cell's
// content along its mean chord in the direction: a leaf does not shade
// itself, so only the share of the cell's shadow cast by the others counts
// (1 - Σ s² / (Σ s)², s an element's shadow area), which leaves a lone leaf
// in full light.
//
// In an open field the grid spans the plants and light from outside it
// arrives unattenuated (from the sides as well as from above). A periodic
// grid is one tile of an endless stand: what leaves it on one side enters it
// on the other.
class ORVEX_EXPORT CanopyGrid {
 public:
  // Columns nx x ny of dx x dy cm from (x0, y0), layers of dz cm from the
  // ground (z = 0) up.
  struct Frame {
    double x0 = 0.0, y0 = 0.0;
    int nx = 1, ny = 1, nz = 1;
    double dx = 25.0, dy = 25.0, dz = 25.0;
    bool periodic = false;
  };

  // `leafAngles`: the angle distribution of each kind of shade
  // (LeafAngle.h's ratio), one entry per kind; at least one.
  CanopyGrid(const Frame& frame, std::vector<double> leafAngles);

  const Frame& frame() const { return frame_; }
  // The cell holding a point: columns wrap in a periodic frame; -1 where
  // the point is outside the frame (beside an open one, below the ground,
  // above the top).
  long cellAt(double x, double y, double z) const;

  // The cell of column (i, j), layer k: wrapped into a periodic frame, -1
  // outside an open one.
  long cellOf(long i, long j, long k) const;

  // Adds an element's shadow area (cm²: a leaf's area x its clumping, wood's
  // half surface x its factor) of `kind` to a cell; a leaf's cell gets its
  // light computed.
  void add(long cell, int kind, float shade, bool leaf);
  // Asks for the light in a cell that holds no leaf (an apex).
  void want(long cell);

  // Lights the grid from `sky`. With `sectionRow` (0 to ny - 1) every cell
  // of that row of columns is lit too, for a picture.
  void compute(const Sky& sky, int sectionRow = -1);

  // After compute: the light on the leaves of a cell that holds a leaf or
  // was wanted, 0 to 1.
  float light(long cell) const { return light_[static_cast<std::size_t>(cell)]; }
  // The light at the ground under each column, row by row (nx x ny).
  const std::vector<float>& floor() const { return floor_; }
  // The light in every cell of the section row, layer by layer from the
  // ground (nx x nz); empty without a section.
  const std::vector<float>& section() const { return section_; }
  int sectionRow() const { return sectionRow_; }

 private:
  // Cells are kept with a halo of two columns round each layer, which a
  // periodic tile fills from its opposite edges and an open one leaves
  // empty: the sweep reads past an edge as it reads inside.
  static constexpr int kHalo = 2;
  std::size_t index(int i, int j, int k) const {
    return (static_cast<std::size_t>(k) * static_cast<std::size_t>(height_) + static_cast<std::size_t>(j + kHalo)) *
               static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(i + kHalo);
  }

  // One direction's sweep down the grid, its light added to the sums.
  void sweep(const SkyDirection& d, int steps, const std::vector<std::size_t>& lit, const std::vector<float>& litDensity,
             const std::vector<std::size_t>& layerStart, const std::vector<std::size_t>& sectionCells,
             const std::vector<float>& sectionDensity, std::vector<float>& tau, std::vector<float>& next,
             std::vector<float>& inCell, std::vector<float>& perStep, std::vector<double>& litSum,
             std::vector<double>& sectionSum, std::vector<double>& floorSum) const;

  // The directions are lit in this many groups, side by side on at most
  // kMaxThreads threads; the light is the same for any number of threads.
  static constexpr long kGroups = 8;
  static constexpr unsigned kMaxThreads = 4;

  Frame frame_;
  std::vector<double> leafAngles_;
  int width_ = 0, height_ = 0;  // of a layer with its halo
  std::size_t plane_ = 0;       // width_ x height_
  std::size_t cells_ = 0;       // plane_ x nz
  std::vector<float> shade_;   // kind-major: kind k's cells at k x cells_
  std::vector<float> sumSq_;   // Σ s² by cell
  std::vector<uint8_t> lit_;   // by cell: 1 holds a leaf or is wanted
  std::vector<uint8_t> full_;  // by layer: 1 when it holds any shade
  std::vector<float> light_;   // by cell, for lit cells
  std::vector<float> floor_;
  std::vector<float> section_;
  int sectionRow_ = -1;
};
