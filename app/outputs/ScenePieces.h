#pragma once

#include <cstdint>
#include <vector>

#include "hostsim/sim/PlantGeometry.h"

struct PlantRun;

// What a 3D scene draws of one plant at one step, kept apart from the host
// so that a step can be drawn after the plant grew on: every drawable
// element with where it stood and what it measured then. Plant-local cm,
// +z up; floats, as the scene stores them.
struct ScenePiece {
  float start[3];
  float end[3];
  float across[3];  // unit: a leaf blade's width, a tube's first vertex
  float side[3];    // unit, the axis's direction × across
  float width;      // cm: the wood's diameter or the leaf's width
  // Leaf surface above (length × width of every leaf the element carries,
  // cm²) for wood; a leaf's own surface.
  float carried;
  float light;  // relative irradiance (1: the open sky); NaN where no light model ran
  std::uint32_t elementId;  // table.csv's element_id
  std::int32_t axis;
  std::int32_t rings;       // -1: none (a leaf)
  std::uint32_t appeared;   // the step that first saw it
  bool leaf;
};

struct SceneStep {
  std::uint32_t step = 0;
  bool lit = false;  // whether a light model lit the plant
  // Axes in walk order, base first, in the parts they were made in side by
  // side: joining them would copy every piece once more.
  std::vector<std::vector<ScenePiece>> parts;
};

// The plant as it stands now, placed by `geometry`; `step` names it. An
// element without width or length has nothing to draw and is left out.
SceneStep sceneStep(const PlantRun& run, const PlantGeometry& geometry, std::uint32_t step);
