#pragma once

// "Did you mean ...?" for every name a user types: parameter keys, options,
// description fields, JSON pointers. One rule, so that a misspelling is
// caught (or not) the same way wherever it is made.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/OrvexExport.h"

namespace Orvex {

// Edits (insertions, deletions, substitutions, swaps of neighbours) from a
// to b.
ORVEX_EXPORT std::size_t editDistance(const std::string& a, const std::string& b);

// The candidate `name` is most likely a misspelling of: the nearest (the
// first of those equally near) within three edits and within a third of
// the candidate's length plus one (so that "ouput" finds "out", two edits
// from its three letters, but "xy" does not find "at"); nothing when none
// is that near or `name` is one of them.
ORVEX_EXPORT std::optional<std::string> nearestName(const std::string& name, const std::vector<std::string>& candidates);

// " (did you mean 'X'?)" with the nearest candidate between `open` and
// `close`, or empty.
ORVEX_EXPORT std::string didYouMean(const std::string& name, const std::vector<std::string>& candidates,
                                    const std::string& open = "'", const std::string& close = "'");

}  // namespace Orvex
