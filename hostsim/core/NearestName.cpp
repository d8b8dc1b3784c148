/*
 * Finds the candidate closest to a mistyped name and words it as a suggestion. Each candidate that
 * is not ruled out by its length gets a full edit-distance table, and the smallest distance within
 * that candidate's allowance wins.
 */
#include "hostsim/core/NearestName.h"

#include <algorithm>

namespace Orvex {

std::size_t editDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the number of edits from the first i characters of a to the first j of b.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // A swap costs one edit: "ab" to "ba" is 1, not 2. Swapped characters are not edited again,
      // so "ca" to "abc" is 3.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::optional<std::string> nearestName(const std::string& name, const std::vector<std::string>& candidates) {
  constexpr std::size_t kMostEdits = 3;
  std::optional<std::string> nearest;
  std::size_t best = 0;
  for (const std::string& c : candidates) {
    if (c == name) return std::nullopt;
  }
  for (const std::string& c : candidates) {
    // More than three edits apart by their lengths alone: no table to fill.
    if (name.size() > c.size() + kMostEdits || c.size() > name.size() + kMostEdits) continue;
    // Integer division: two letters allow 1 edit, three to five allow 2, six or more allow 3.
    const std::size_t allowed = std::min(kMostEdits, (c.size() + 3) / 3);
    const std::size_t d = editDistance(name, c);
    if (d <= allowed && (!nearest || d < best)) {
      nearest = c;
      best = d;
    }
  }
  return nearest;
}

std::string didYouMean(const std::string& name, const std::vector<std::string>& candidates, const std::string& open,
                       const std::string& close) {
  const std::optional<std::string> nearest = nearestName(name, candidates);
  return nearest ? " (did you mean " + open + *nearest + close + "?)" : "";
}

}  // namespace Orvex
