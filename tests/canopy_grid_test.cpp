#include "hostsim/sim/light/CanopyGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hostsim/sim/light/LeafAngle.h"
#include "hostsim/sim/light/Sky.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The open sky's horizontal irradiance under the standard overcast sky that
// passes a uniform layer of spherical leaves of LAI L, integrated finely:
// ∫ (1 + 2 cos θ) cos θ sin θ exp(-L / (2 cos θ)) dθ over the same without
// the layer. Simpson's rule over 20 000 intervals.
double overcastTransmission(double lai) {
  const int n = 20000;
  const auto f = [&](double t, bool layer) {
    const double c = std::cos(t);
    const double pass = !layer ? 1.0 : (c > 0.0 ? std::exp(-lai / (2.0 * c)) : 0.0);
    return (1.0 + 2.0 * c) * c * std::sin(t) * pass;
  };
  double with = 0.0, without = 0.0;
  const double h = kPi / 2.0 / n;
  for (int i = 0; i <= n; ++i) {
    const double w = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
    with += w * f(i * h, true);
    without += w * f(i * h, false);
  }
  return with / without;
}

// A horizontally uniform layer of spherical leaves of LAI `lai` between
// the heights `bottom` and `top` (cm) in a periodic tile, as many small
// leaves per cell: each cell's share of the layer's leaf area, in pieces.
CanopyGrid uniformLayer(double cell, double bottom, double top, double lai) {
  CanopyGrid::Frame f;
  f.nx = f.ny = 6;
  f.dx = f.dy = f.dz = cell;
  f.nz = static_cast<int>(std::ceil(top / cell)) + 1;
  f.periodic = true;
  CanopyGrid grid(f, {1.0});
  const int pieces = 40;
  for (int k = 0; k < f.nz; ++k) {
    // The part of the layer within this cell's heights.
    const double overlap = std::max(0.0, std::min(top, (k + 1) * cell) - std::max(bottom, k * cell));
    if (overlap <= 0.0) continue;
    const double area = lai * overlap / (top - bottom) * cell * cell;
    for (int j = 0; j < f.ny; ++j) {
      for (int i = 0; i < f.nx; ++i) {
        const long c = grid.cellAt((i + 0.5) * cell, (j + 0.5) * cell, (k + 0.5) * cell);
        for (int p = 0; p < pieces; ++p) grid.add(c, 0, static_cast<float>(area / pieces), true);
      }
    }
  }
  return grid;
}

// Beer-Lambert's law for a layer of LAI L: exp(-k L) from the zenith,
// k = 0.5 for spherical leaves, whatever the cell size and however the
// layer's bounds fall between cells; under the overcast sky, its integral
// over the sky: exactly the sum over the grid's 54 directions, and within
// 1 % of the integral over the whole sky (0.5 % at worst, LAI 0.5).
TEST(CanopyGrid, AUniformLayerPassesBeerLambertsShare) {
  struct Case {
    double cell, bottom, top, lai;
  };
  const Case cases[] = {{10, 200, 400, 0.5}, {25, 200, 400, 1.0}, {25, 130, 415, 3.0},
                        {50, 100, 600, 6.0}, {20, 0, 300, 4.0},   {37, 55, 290, 2.0}};
  for (const Case& c : cases) {
    CanopyGrid beam = uniformLayer(c.cell, c.bottom, c.top, c.lai);
    beam.compute(Sky::zenithOnly());
    CanopyGrid diffuse = uniformLayer(c.cell, c.bottom, c.top, c.lai);
    const Sky sky = Sky::standardOvercast();
    diffuse.compute(sky);
    double discrete = 0.0;  // the same sky's directions, each through the layer
    for (const SkyDirection& d : sky.directions()) discrete += d.weight * std::exp(-c.lai / 2.0 / std::cos(d.zenith));
    for (std::size_t col = 0; col < beam.floor().size(); ++col) {
      EXPECT_NEAR(beam.floor()[col], std::exp(-0.5 * c.lai), 2e-6 * std::exp(-0.5 * c.lai) + 1e-7)
          << "cell " << c.cell << " LAI " << c.lai;
      EXPECT_NEAR(diffuse.floor()[col], discrete, 1e-5) << "cell " << c.cell << " LAI " << c.lai;
      EXPECT_NEAR(diffuse.floor()[col], overcastTransmission(c.lai), 0.01 * overcastTransmission(c.lai)) << "cell " << c.cell << " LAI " << c.lai;
    }
  }
}

// Within the layer the leaves of a cell get the light at its top times the
// mean over its depth: from the zenith exactly, for every cell size.
TEST(CanopyGrid, LeavesInTheLayerGetTheLightAtTheirDepth) {
  for (double cell : {10.0, 25.0, 50.0}) {
    const double bottom = 2 * cell, top = 12 * cell, lai = 5.0;
    CanopyGrid grid = uniformLayer(cell, bottom, top, lai);
    grid.compute(Sky::zenithOnly());
    for (int k = 2; k < 12; ++k) {
      const double above = lai * (top - (k + 1) * cell) / (top - bottom);
      const double own = 0.5 * lai * cell / (top - bottom);
      // 40 equal pieces: each shaded by the other 39 fortieths.
      const double others = own * 39.0 / 40.0;
      const double expected = std::exp(-0.5 * above) * (1.0 - std::exp(-others)) / others;
      const long c = grid.cellAt(cell / 2, cell / 2, (k + 0.5) * cell);
      EXPECT_NEAR(grid.light(c), expected, 2e-6) << "cell " << cell << " layer " << k;
    }
  }
}

// A leaf does not shade itself: alone in the grid it is in full light, from
// every direction; a wanted cell beside it is too, and the ground under it
// loses what the leaf's shadow takes.
TEST(CanopyGrid, ALoneLeafIsInFullLight) {
  CanopyGrid::Frame f;
  f.nx = f.ny = 3;
  f.nz = 2;
  CanopyGrid grid(f, {1.0});
  const long leaf = grid.cellAt(30, 30, 30);
  grid.add(leaf, 0, 400.0f, true);
  grid.want(grid.cellAt(5, 5, 30));
  grid.compute(Sky::standardOvercast());
  EXPECT_EQ(grid.light(leaf), 1.0f);
  EXPECT_EQ(grid.light(grid.cellAt(5, 5, 30)), 1.0f);
  EXPECT_LT(grid.floor()[4], 1.0f);
}

// A periodic tile is one of an endless stand: rays from the low west that
// cross a dense cell at the tile's east edge come in at its west edge, and
// the shadow falls on the ground of the first two columns, half a column's
// crossing each. In an open field the same shadow falls east of the grid,
// outside: every column's ground keeps its light.
TEST(CanopyGrid, LightWrapsAroundAPeriodicTile) {
  const Sky fromWest({1});  // one direction, 45° up, its azimuth π: from -x
  ASSERT_NEAR(fromWest.directions()[0].x, -std::sqrt(0.5), 1e-12);
  for (bool periodic : {true, false}) {
    CanopyGrid::Frame f;
    f.nx = 8;
    f.ny = 1;
    f.nz = 2;
    f.dx = f.dy = f.dz = 10;
    f.periodic = periodic;
    CanopyGrid grid(f, {1.0});
    for (int p = 0; p < 10; ++p) grid.add(grid.cellAt(75, 5, 15), 0, 100.0f, true);
    grid.compute(fromWest);
    // σ = 1 / cm, G = 1/2, half of a 10√2 cm crossing.
    const float half = static_cast<float>(std::exp(-0.5 * 10 * std::sqrt(2.0) / 2));
    for (int i = 0; i < 8; ++i) {
      const float expected = periodic && i < 2 ? half : 1.0f;
      EXPECT_NEAR(grid.floor()[static_cast<std::size_t>(i)], expected, 1e-6) << (periodic ? "periodic " : "open ") << i;
    }
  }
}

TEST(CanopyGrid, PointsOutsideAnOpenFrameHaveNoCellAndWrapInAPeriodicOne) {
  CanopyGrid::Frame f;
  f.x0 = -50;
  f.nx = 4;
  f.ny = 2;
  f.nz = 3;
  CanopyGrid open(f, {1.0});
  EXPECT_EQ(open.cellAt(-51, 1, 1), -1);
  EXPECT_EQ(open.cellAt(50, 1, 1), -1);
  EXPECT_EQ(open.cellAt(0, 1, -0.5), -1);
  EXPECT_EQ(open.cellAt(0, 1, 75), -1);
  EXPECT_NE(open.cellAt(-50, 0, 0), -1);
  EXPECT_NE(open.cellAt(49.9, 49.9, 74.9), -1);
  EXPECT_NE(open.cellAt(-50, 0, 0), open.cellAt(49.9, 49.9, 74.9));
  EXPECT_EQ(open.cellAt(-50, 0, 0), open.cellAt(-25.1, 24.9, 24.9));
  f.periodic = true;
  CanopyGrid tile(f, {1.0});
  EXPECT_EQ(tile.cellAt(50, 1, 1), tile.cellAt(-50, 1, 1));
  EXPECT_EQ(tile.cellAt(-51, 1, 1), tile.cellAt(49, 1, 1));
  EXPECT_EQ(tile.cellAt(1e7 + 10, 1e6 + 60, 1), tile.cellAt(10, 10, 1));  // whole tiles further on
  EXPECT_EQ(tile.cellAt(0, 1, 80), -1);
}

// The sky's weights: the standard overcast sky's horizontal irradiance in
// each band, summing to 1; the zenith three times the horizon's radiance.
TEST(Sky, WeightsAreTheOvercastSkysShares) {
  const Sky sky = Sky::standardOvercast();
  ASSERT_EQ(sky.directions().size(), 54u);
  double total = 0.0;
  for (const SkyDirection& d : sky.directions()) total += d.weight;
  EXPECT_NEAR(total, 1.0, 1e-12);
  // (u²/2 + 2u³/3) from cos 15° to 1, over its value from 0 to 1, 7/6.
  const double u = std::cos(kPi / 12);
  const double zenithBand = (0.5 + 2.0 / 3.0 - u * u / 2.0 - 2.0 * u * u * u / 3.0) / (7.0 / 6.0);
  EXPECT_NEAR(sky.directions()[0].weight * 3, zenithBand, 1e-12);
  EXPECT_NEAR(Sky::share(0, kPi / 2), 1.0, 1e-12);
  // Radiance ratio zenith : horizon of 3 shows as the band shares' limit:
  // per unit of cos θ sin θ dθ, the narrowest bands at either end.
  const double e = 1e-4;
  const double atZenith = Sky::share(0, e) / (std::sin(e) * std::sin(e) / 2);
  const double atHorizon = Sky::share(kPi / 2 - e, kPi / 2) / (std::sin(e) * std::sin(e) / 2);
  EXPECT_NEAR(atZenith / atHorizon, 3.0, 1e-3);
}

// Spherical leaves cast half their area in shadow from everywhere; the
// ellipsoidal approximation agrees there and has the right limits.
TEST(LeafAngle, ProjectionOfTheEllipsoidalDistribution) {
  for (double z : {0.0, 0.5, 1.2}) {
    EXPECT_EQ(leafProjection(1.0, z), 0.5);
    EXPECT_NEAR(leafProjection(1.0 + 1e-9, z), 0.5, 1e-3);
    EXPECT_NEAR(leafProjection(1e4, z), std::cos(z), 1e-3);
    EXPECT_NEAR(leafProjection(0.01, z), 2 / kPi * std::sin(z), 0.01);
  }
}

}  // namespace
