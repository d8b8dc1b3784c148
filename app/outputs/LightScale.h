#pragma once

#include <cmath>
#include <cstddef>

// The colours of relative irradiance in pictures: ten classes of 0.1 from
// dark (deep shade) to bright (the open sky), a sequential scale that stays
// ordered in grey and for readers with a red-green weakness.
namespace lightscale {

inline constexpr std::size_t kClasses = 10;
inline const char* const kColours[kClasses] = {"#2b0a3d", "#43167a", "#3f3f9a", "#2f6aa3", "#24899e",
                                               "#2ba486", "#5cbd5f", "#9fd13b", "#dde021", "#fff59a"};

// The class of irradiance v (0 to 1; 1 in the last class); -1 for none.
inline int classOf(double v) {
  if (!std::isfinite(v)) return -1;
  const int c = static_cast<int>(std::floor(v * static_cast<double>(kClasses)));
  return c < 0 ? 0 : (c >= static_cast<int>(kClasses) ? static_cast<int>(kClasses) - 1 : c);
}

}  // namespace lightscale
