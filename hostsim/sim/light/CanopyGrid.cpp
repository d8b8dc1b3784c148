/*
 * Works out how much of the sky's light reaches the cells of a canopy box, the ground under it
 * and, on request, one vertical section. Shade is deposited and the cells of interest are marked
 * first; then the whole sky is lit at once. For each direction a plane of optical depth is carried
 * from the top layer to the ground. Threads share the shade read-only and keep their sums apart
 * until all have finished. The halo round a plane stands for open sky, or for the opposite edge of
 * a periodic tile.
 */
#include "hostsim/sim/light/CanopyGrid.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <stdexcept>
#include <utility>

#include "hostsim/sim/light/LeafAngle.h"

namespace {

// The mean of exp(-t) for t from 0 to x.
float meanTransmission(float x) {
  // The quotient is 0/0 at x = 0 and loses its digits in float just above it, so two terms of its
  // series stand in.
  if (x < 1e-4f) return 1.0f - x / 2.0f;
  return (1.0f - std::exp(-x)) / x;
}

float clamp01(double v) { return static_cast<float>(std::min(1.0, std::max(0.0, v))); }

long wrap(long i, long n) {
  const long r = i % n;
  return r < 0 ? r + n : r;
}

// Bilinear reading of a padded plane at a fixed offset from each point:
// `at` the point's index, the offset `base` (whole columns and rows) and its
// fractions as four weights.
struct Reading {
  long base = 0;
  float w00 = 1, w10 = 0, w01 = 0, w11 = 0;

  // Floor keeps the fractions in [0, 1) for negative offsets too: sx = -0.25 gives ox = -1 and fx
  // = 0.75, a quarter of the column before and three quarters of the point's own.
  Reading(double sx, double sy, int width) {
    const double ox = std::floor(sx), oy = std::floor(sy);
    const auto fx = static_cast<float>(sx - ox), fy = static_cast<float>(sy - oy);
    base = static_cast<long>(oy) * width + static_cast<long>(ox);
    w00 = (1 - fx) * (1 - fy);
    w10 = fx * (1 - fy);
    w01 = (1 - fx) * fy;
    w11 = fx * fy;
  }
};

}  // namespace

CanopyGrid::CanopyGrid(const Frame& frame, std::vector<double> leafAngles)
    : frame_(frame), leafAngles_(std::move(leafAngles)) {
  if (frame_.nx < 1 || frame_.ny < 1 || frame_.nz < 1 || !(frame_.dx > 0.0) || !(frame_.dy > 0.0) ||
      !(frame_.dz > 0.0) || leafAngles_.empty()) {
    throw std::invalid_argument("a canopy grid needs at least one cell of a positive size and one kind of shade");
  }
  width_ = frame_.nx + 2 * kHalo;
  height_ = frame_.ny + 2 * kHalo;
  plane_ = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  cells_ = plane_ * static_cast<std::size_t>(frame_.nz);
  shade_.assign(leafAngles_.size() * cells_, 0.0f);
  sumSq_.assign(cells_, 0.0f);
  lit_.assign(cells_, 0);
  full_.assign(static_cast<std::size_t>(frame_.nz), 0);
}

long CanopyGrid::cellAt(double x, double y, double z) const {
  const double fi = std::floor((x - frame_.x0) / frame_.dx);
  const double fj = std::floor((y - frame_.y0) / frame_.dy);
  const double fk = std::floor(z / frame_.dz);
  if (!std::isfinite(fi) || !std::isfinite(fj) || !(fk >= 0.0) || fk >= frame_.nz) return -1;
  // Reduced while still a double, because converting a huge one to long is undefined: with nx =
  // 10, column -12 becomes -2 here and 8 in wrap.
  if (frame_.periodic) {
    // However far beyond the tile, a point lands in it.
    return cellOf(static_cast<long>(std::fmod(fi, static_cast<double>(frame_.nx))),
                  static_cast<long>(std::fmod(fj, static_cast<double>(frame_.ny))), static_cast<long>(fk));
  }
  if (fi < 0.0 || fi >= frame_.nx || fj < 0.0 || fj >= frame_.ny) return -1;
  return cellOf(static_cast<long>(fi), static_cast<long>(fj), static_cast<long>(fk));
}

long CanopyGrid::cellOf(long i, long j, long k) const {
  if (k < 0 || k >= frame_.nz) return -1;
  if (frame_.periodic) {
    i = wrap(i, frame_.nx);
    j = wrap(j, frame_.ny);
  } else if (i < 0 || i >= frame_.nx || j < 0 || j >= frame_.ny) {
    return -1;
  }
  return static_cast<long>(index(static_cast<int>(i), static_cast<int>(j), static_cast<int>(k)));
}

// The caller must drop a -1 from cellAt or cellOf beforehand: the cast would make it a huge index.
void CanopyGrid::add(long cell, int kind, float shade, bool leaf) {
  const auto c = static_cast<std::size_t>(cell);
  shade_[static_cast<std::size_t>(kind) * cells_ + c] += shade;
  sumSq_[c] += shade * shade;
  if (leaf) lit_[c] = 1;
  if (shade > 0.0f) full_[c / plane_] = 1;
}

// Must come before compute, which leaves light_ at 0 for cells neither marked here nor holding a
// leaf.
void CanopyGrid::want(long cell) { lit_[static_cast<std::size_t>(cell)] = 1; }

namespace {

// A periodic tile's plane copied into the halo round it from the opposite
// edges, so that a ray leaving one side enters the other.
void fillHalo(float* plane, int nx, int ny, int halo) {
  const int width = nx + 2 * halo, height = ny + 2 * halo;
  const auto copy = [&](int i, int j) {
    // With 10 columns and a halo of 2, padded column 0 copies from 10 and column 12 from 2. The
    // source is an interior cell, so the order of copying does not matter.
    const long from = (wrap(j - halo, ny) + halo) * width + wrap(i - halo, nx) + halo;
    plane[j * width + i] = plane[from];
  };
  for (int j = 0; j < height; ++j) {
    if (j < halo || j >= ny + halo) {
      for (int i = 0; i < width; ++i) copy(i, j);
    } else {
      for (int i = 0; i < halo; ++i) copy(i, j);
      for (int i = nx + halo; i < width; ++i) copy(i, j);
    }
  }
}

}  // namespace

// Adds one direction's share to the three sums, which the caller zeroes. The direction must point
// above the horizon (d.z > 0); tau and next are scratch planes, one pair per thread at work.
void CanopyGrid::sweep(const SkyDirection& d, int steps, const std::vector<std::size_t>& lit,
                       const std::vector<float>& litDensity, const std::vector<std::size_t>& layerStart,
                       const std::vector<std::size_t>& sectionCells, const std::vector<float>& sectionDensity,
                       std::vector<float>& tau, std::vector<float>& next, std::vector<float>& inCell,
                       std::vector<float>& perStep, std::vector<double>& litSum, std::vector<double>& sectionSum,
                       std::vector<double>& floorSum) const {
  const Frame& f = frame_;
  const std::size_t kinds = leafAngles_.size();
  const double volume = f.dx * f.dy * f.dz;
  // Along the direction, per layer: the columns the ray moves, and the
  // sub-steps that keep each move within a column. The optical depth at a
  // point is read where the sub-step began, the density halfway.
  const double shiftX = d.x / d.z * f.dz / f.dx, shiftY = d.y / d.z * f.dz / f.dy;
  const Reading from(shiftX / steps, shiftY / steps, width_);
  const Reading halfway(shiftX / steps / 2, shiftY / steps / 2, width_);
  // Mean length of parallel rays through a cell, its volume over its projected area: for a cube of
  // side 10, 10 straight down and 7.07 at 45 degrees along x.
  const double chord = 1.0 / (std::fabs(d.x) / f.dx + std::fabs(d.y) / f.dy + std::fabs(d.z) / f.dz);
  const double path = f.dz / steps / d.z;
  for (std::size_t k = 0; k < kinds; ++k) {
    const double g = leafProjection(leafAngles_[k], d.zenith);
    inCell[k] = static_cast<float>(g * chord);
    // perStep multiplies raw shade, hence the division by volume; inCell multiplies densities that
    // othersDensity has already divided.
    perStep[k] = static_cast<float>(g * path / volume);
  }
  std::fill(tau.begin(), tau.end(), 0.0f);
  std::fill(next.begin(), next.end(), 0.0f);
  bool clear = true;  // nothing above: every optical depth is 0

  const auto lightCells = [&](const std::vector<std::size_t>& cells, const std::vector<float>& density,
                              std::vector<double>& sum, std::size_t first, std::size_t last, std::size_t layer) {
    for (std::size_t n = first; n < last; ++n) {
      float x = 0.0f;
      for (std::size_t k = 0; k < kinds; ++k) x += inCell[k] * density[n * kinds + k];
      const float above = clear ? 0.0f : tau[cells[n] - layer * plane_];
      // Light at the cell's top times the mean over its depth: above = 0.5 and x = 1 give 0.607 x
      // 0.632 = 0.38 of the direction's weight.
      sum[n] += d.weight * static_cast<double>(std::exp(-above) * meanTransmission(x));
    }
  };

  for (int layer = f.nz - 1; layer >= 0; --layer) {
    const auto l = static_cast<std::size_t>(layer);
    // Lit while tau still stands at the layer's top face: the layer's own shade acts through x and
    // would count twice after the steps below.
    lightCells(lit, litDensity, litSum, layerStart[l], layerStart[l + 1], l);
    if (sectionRow_ >= 0) {
      const auto nx = static_cast<std::size_t>(f.nx);
      lightCells(sectionCells, sectionDensity, sectionSum, l * nx, (l + 1) * nx, l);
    }
    // An empty layer below a shaded one is still walked, since slanting rays carry the shadows
    // sideways through it.
    if (clear && !full_[l]) continue;
    clear = false;
    for (int step = 0; step < steps; ++step) {
      // A sub-step writes only the interior of next, so the halo is refreshed before each reading.
      // Without a tile it stays 0, and light enters freely from the sides.
      if (f.periodic) fillHalo(tau.data(), f.nx, f.ny, kHalo);
      for (int j = 0; j < f.ny; ++j) {
        const std::size_t row = static_cast<std::size_t>((j + kHalo) * width_ + kHalo);
        const float* r0 = &tau[static_cast<std::size_t>(static_cast<long>(row) + from.base)];
        const float* r1 = r0 + width_;
        float* out = &next[row];
        for (int i = 0; i < f.nx; ++i) {
          out[i] = from.w00 * r0[i] + from.w10 * r0[i + 1] + from.w01 * r1[i] + from.w11 * r1[i + 1];
        }
        if (!full_[l]) continue;
        for (std::size_t k = 0; k < kinds; ++k) {
          const float* s0 = &shade_[k * cells_ + l * plane_ + static_cast<std::size_t>(static_cast<long>(row) + halfway.base)];
          const float* s1 = s0 + width_;
          const float c = perStep[k];
          for (int i = 0; i < f.nx; ++i) {
            out[i] += c * (halfway.w00 * s0[i] + halfway.w10 * s0[i + 1] + halfway.w01 * s1[i] + halfway.w11 * s1[i + 1]);
          }
        }
      }
      std::swap(tau, next);
    }
  }
  for (std::size_t c = 0; c < plane_; ++c) floorSum[c] += d.weight * (clear ? 1.0 : static_cast<double>(std::exp(-tau[c])));
}

// Replaces the previous results but keeps the shade, so later adds build on it. A section row
// outside 0 to ny - 1 means no section.
void CanopyGrid::compute(const Sky& sky, int sectionRow) {
  const Frame& f = frame_;
  const std::size_t kinds = leafAngles_.size();
  const double volume = f.dx * f.dy * f.dz;
  if (f.periodic) {
    for (std::size_t k = 0; k < kinds; ++k) {
      for (int layer = 0; layer < f.nz; ++layer) {
        if (full_[static_cast<std::size_t>(layer)]) {
          fillHalo(&shade_[k * cells_ + static_cast<std::size_t>(layer) * plane_], f.nx, f.ny, kHalo);
        }
      }
    }
  }

  // The share of a cell's shadow that falls on its leaves, per volume: what
  // the mean over the cell's depth attenuates by.
  const auto othersDensity = [&](std::size_t cell, std::size_t kind) {
    double total = 0.0;
    for (std::size_t k = 0; k < kinds; ++k) total += shade_[k * cells_ + cell];
    if (!(total > 0.0)) return 0.0f;
    // The chance that two random bits of the cell's shade come from different deposits, so that a
    // leaf does not shade itself: one deposit gives 0, two equal ones 0.5, four 0.75.
    const double others = std::max(0.0, 1.0 - static_cast<double>(sumSq_[cell]) / (total * total));
    return static_cast<float>(others * shade_[kind * cells_ + cell] / volume);
  };

  // The lit cells, layer by layer (cell order is layer-major); the cells of
  // the section.
  std::vector<std::size_t> lit;
  std::vector<float> litDensity;
  std::vector<std::size_t> layerStart(static_cast<std::size_t>(f.nz) + 1, 0);
  for (std::size_t c = 0; c < cells_; ++c) {
    if (!lit_[c]) continue;
    lit.push_back(c);
    for (std::size_t k = 0; k < kinds; ++k) litDensity.push_back(othersDensity(c, k));
    ++layerStart[c / plane_ + 1];
  }
  // Counts become offsets: layers with 2, 0 and 5 lit cells give 0, 2, 2, 7.
  for (std::size_t l = 0; l < static_cast<std::size_t>(f.nz); ++l) layerStart[l + 1] += layerStart[l];
  sectionRow_ = sectionRow >= 0 && sectionRow < f.ny ? sectionRow : -1;
  std::vector<std::size_t> sectionCells;
  std::vector<float> sectionDensity;
  if (sectionRow_ >= 0) {
    // Layer by layer, as sweep looks for layer k's cells from k * nx on.
    for (int k = 0; k < f.nz; ++k) {
      for (int i = 0; i < f.nx; ++i) {
        sectionCells.push_back(index(i, sectionRow_, k));
        for (std::size_t kind = 0; kind < kinds; ++kind) sectionDensity.push_back(othersDensity(sectionCells.back(), kind));
      }
    }
  }

  // The directions in fixed groups of about equal work (their sub-steps),
  // each summed on its own and the groups then added in order: the sums do
  // not depend on how many threads light them.
  const std::vector<SkyDirection>& directions = sky.directions();
  const auto stepsOf = [&](const SkyDirection& d) {
    const double shiftX = d.x / d.z * f.dz / f.dx, shiftY = d.y / d.z * f.dz / f.dy;
    // A ray moving 2.3 columns per layer takes 3 sub-steps, a vertical one 1. The 1e-9 keeps a
    // rounding error above a whole number from costing another.
    return std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(shiftX), std::fabs(shiftY)) - 1e-9)));
  };
  long work = 0;
  for (const SkyDirection& d : directions) work += stepsOf(d);
  std::vector<std::size_t> groupStart{0};
  long done = 0;
  for (std::size_t n = 0; n < directions.size(); ++n) {
    done += stepsOf(directions[n]);
    const auto group = static_cast<long>(groupStart.size());
    // With 8 directions of equal work and kGroups at 4, a cut falls after every second one. The
    // test on n + 1 keeps the last group from being empty.
    if (done * kGroups >= work * group && n + 1 < directions.size() && group < kGroups) groupStart.push_back(n + 1);
  }
  groupStart.push_back(directions.size());
  struct Sums {
    std::vector<double> lit, section, floor;
  };
  std::vector<Sums> sums(groupStart.size() - 1);

  const auto lightGroup = [&](std::size_t group) {
    Sums& out = sums[group];
    out.lit.assign(lit.size(), 0.0);
    out.section.assign(sectionCells.size(), 0.0);
    out.floor.assign(plane_, 0.0);
    std::vector<float> tau(plane_), next(plane_);
    std::vector<float> inCell(kinds), perStep(kinds);
    for (std::size_t dn = groupStart[group]; dn < groupStart[group + 1]; ++dn) {
      const SkyDirection& d = directions[dn];
      sweep(d, stepsOf(d), lit, litDensity, layerStart, sectionCells, sectionDensity, tau, next, inCell, perStep,
            out.lit, out.section, out.floor);
    }
  };
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  const std::size_t threads =
      std::min<std::size_t>(sums.size(), std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxThreads)));
  std::atomic<std::size_t> nextGroup{0};
  const auto worker = [&] {
    // The atomic increment hands each group to one worker, which writes to that group's sums
    // alone, so no lock is needed.
    for (std::size_t g = nextGroup++; g < sums.size(); g = nextGroup++) lightGroup(g);
  };
  std::vector<std::thread> pool;
  // Counts from 1 because the calling thread works too; the sums may be read only after the joins.
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  std::vector<double> litSum(lit.size(), 0.0), sectionSum(sectionCells.size(), 0.0), floorSum(plane_, 0.0);
  for (const Sums& g : sums) {
    for (std::size_t n = 0; n < litSum.size(); ++n) litSum[n] += g.lit[n];
    for (std::size_t n = 0; n < sectionSum.size(); ++n) sectionSum[n] += g.section[n];
    for (std::size_t n = 0; n < floorSum.size(); ++n) floorSum[n] += g.floor[n];
  }

  light_.assign(cells_, 0.0f);
  for (std::size_t n = 0; n < lit.size(); ++n) light_[lit[n]] = clamp01(litSum[n]);
  floor_.clear();
  for (int j = 0; j < f.ny; ++j) {
    // Layer 0's indices double as offsets into a plane; the halo is left out, giving nx x ny
    // values row by row.
    for (int i = 0; i < f.nx; ++i) floor_.push_back(clamp01(floorSum[index(i, j, 0)]));
  }
  section_.resize(sectionSum.size());
  for (std::size_t s = 0; s < sectionSum.size(); ++s) section_[s] = clamp01(sectionSum[s]);
}
