#pragma once

#include <vector>

#include "app/outputs/ScenePieces.h"

struct PlantRun;

// Sides of a woody internode's tube in the 3D scene, by its diameter: the
// thin wood that makes most of a large plant gets fewest, so that a plant
// of a million internodes stays light enough to turn in a browser.
int tubeSides(double diameterCm);

// The steps a plant's scene shows: those recorded while it grew, or else
// the plant as it stands now, made into `now`.
const std::vector<SceneStep>& sceneSteps(const PlantRun& run, std::vector<SceneStep>& now);
