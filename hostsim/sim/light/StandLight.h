#pragma once

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "host/OrvexExport.h"
#include "hostsim/sim/GrowthSimulation.h"
#include "hostsim/sim/PlantGeometry.h"
#include "hostsim/sim/light/CanopyGrid.h"
#include "hostsim/sim/light/Sky.h"

// A stand whose light grid would pass StandLight::kMaxCells.
class ORVEX_EXPORT LightGridTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A periodic plot: the stand is one tile, WIDTH x DEPTH cm from the origin,
// of an endless stand. Without one (0 x 0), the plants stand in an open
// field.
struct StandPlot {
  double width = 0.0;
  double depth = 0.0;
  bool periodic() const { return width > 0.0 && depth > 0.0; }
};

// The light model of a run: one for all its plants, computed once per step
// after every plant has grown (and its geometry has been updated), in a
// canopy grid (hostsim/sim/light/CanopyGrid.h) lit by the standard overcast
// sky. Each plant's elements are deposited at their places in the stand:
// a leaf its area (length x width) x its class's clumping, of its class's
// leaf angle distribution; a woody internode half its bark surface
// (π x diameter x length / 2) x its class's wood factor, as spherical
// leaves; each at the middle of its segment. Then every plant is given each
// of its axes' light (hostsim/sim/light/AxisLight.h), through
// GrowthSimulation::setLight: a leaf the light on the leaves of its cells,
// area-weighted over its elements; an axis's apex the light in the cell of
// its last internode's end.
//
// In a periodic plot every plant shares one tile, and what grows past the
// plot's edge shades the other side. In an open field the plants given a
// place share one field and each plant placed by the grid stands alone (the
// grid keeps crowns apart). Cost per step: the elements once, and the
// grid's cells x the sky's directions.
class ORVEX_EXPORT StandLight {
 public:
  struct Member {
    GrowthSimulation* simulation = nullptr;
    const PlantGeometry* geometry = nullptr;
    double x = 0.0, y = 0.0;  // the stem's base, cm
    bool alone = false;       // open field only: a scene of its own
  };
  // The light on a vertical section through a scene (at the row of columns
  // that holds the y of its first plant's stem) and on its floor, from the
  // last update that kept it.
  struct Map {
    CanopyGrid::Frame frame;
    double sectionY = 0.0;
    std::vector<float> section;  // nx x nz, from the ground up
    std::vector<float> floor;    // nx x ny
    std::vector<std::size_t> plants;  // by member index
  };

  // Cells of this many cm (a periodic plot's are stretched a little so
  // that a whole number of them fits it).
  static constexpr double kDefaultCell = 25.0;
  // A grid may have this many cells (about 20 bytes each, with its halo):
  // an open field whose plants stand kilometres apart would pass it.
  static constexpr long kMaxCells = 60000000;

  StandLight(std::vector<Member> members, StandPlot plot, double cell = kDefaultCell,
             Sky sky = Sky::standardOvercast());

  // Lights the stand as it now stands and sets every plant's light. With
  // `keepMap`, keeps the scenes' maps too.
  void update(bool keepMap = false);
  // Lights the scene of a member that stands alone (an open field's plant
  // placed by the grid), as soon as it has grown, while its elements are
  // still in the caches: false, and nothing done, for a member of the
  // shared scene. The next update() passes that scene by and lights the
  // rest; `keepMap` must be the same as the update's. The light is the same
  // as update() alone would give: a lone member's scene is its own.
  bool updateAlone(std::size_t member, bool keepMap = false);

  const StandPlot& plot() const { return plot_; }
  const std::vector<Member>& members() const { return members_; }
  double cell() const { return cell_; }
  // The mean light on the plot's floor at the last update; -1 in an open
  // field.
  double floorLight() const { return floorLight_; }
  const std::vector<Map>& maps() const { return maps_; }

 private:
  // Lights scene `s`; with `keepMap`, keeps its map in mapOf_[s].
  void light(std::size_t s, bool keepMap);

  std::vector<Member> members_;
  StandPlot plot_;
  double cell_;
  Sky sky_;
  std::vector<std::vector<std::size_t>> scenes_;
  std::vector<std::size_t> aloneIn_;  // by member: its scene when it stands alone, else scenes_.size()
  std::vector<bool> litAlready_;      // by scene: lit by updateAlone since the last update
  std::vector<Map> mapOf_;            // by scene, while an update keeps maps
  std::vector<double> leafAngles_;  // the kinds of shade, wood's (1) first
  double floorLight_ = -1.0;
  std::vector<Map> maps_;
};
