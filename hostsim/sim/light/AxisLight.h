#pragma once

// What a plant's growth rules know of light: the one thing they read of the
// light model (hostsim/sim/light/), through GrowthSimulation::lightOf. They
// never see the canopy's grid, the sky or the other plants.
//
// Contract:
// - Irradiance is relative: 0 is darkness, 1 the light a horizontal surface
//   receives under the open sky. A value is never above 1 nor below 0.
// - The values are those the light model computed after the last step's
//   growth, over every plant of the run; a step's growth reads the light of
//   the step before (the first step reads full light: nothing stands yet).
// - An axis that appeared since then reads, as own, crown and apex, its
//   bearer's own (the light about the bearer's leaves, among which its bud
//   stood), with no leaf area; the stem reads full light.
// - Without a light model in the run, every axis reads full light and no
//   leaf area: growth rules that answer to light then grow as in the open.
// - Areas are one-sided leaf areas in cm², the leaves' length x width.
struct AxisLight {
  // A leaf: the irradiance on its blade. A woody axis: the leaf-area
  // weighted mean over the leaves it bears itself (not those of its
  // laterals); without any, the irradiance at its apex.
  float own = 1.0f;
  // A woody axis: the same over every leaf on it and on all it bears (the
  // stem's is the plant's); without any, its apex's. A leaf: its own.
  float crown = 1.0f;
  // At the end of the axis's last internode, where its next growth unit
  // will grow, as the canopy's cell there is lit.
  float apex = 1.0f;
  // The leaf areas `own` and `crown` are weighted over, cm².
  float ownLeafArea = 0.0f;
  float crownLeafArea = 0.0f;
};
