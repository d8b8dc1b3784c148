#pragma once

// Fields of the plant descriptions given on the command line
// (--set-plant [PLANT]/POINTER=VALUE), over the description files. The
// override goes into the description as resolved (every default filled
// in), which is then read again by the description reader: a value is
// checked exactly as in a file, and the message names the file and the
// pointer.

#include <optional>
#include <string>
#include <vector>

#include "hostsim/sim/PlantDescription.h"

struct PlantOverride {
  std::string plant;    // the plant's name in the run; empty: every plant
  std::string pointer;  // JSON pointer into the description: /classes/0/length/final
  std::string value;    // as given: JSON (a number, true, "text"), else plain text
};

// The key as written: "/classes/0/length/final", or "oak/classes/0/..." for
// the plant named oak.
std::string plantOverrideKey(const PlantOverride& o);

// The --set-plant items, in order, split into plant, pointer and value. A
// pointer given twice for one plant is refused. Throws BadOverride (the
// message names the item).
std::vector<PlantOverride> parsePlantOverrides(const std::vector<std::string>& items);

// Every override that names no plant of the run (`names`, in order) is
// refused: a misspelt name would otherwise change nothing. Throws
// BadOverride.
void checkPlantOverrideNames(const std::vector<PlantOverride>& overrides, const std::vector<std::string>& names);

// Also refused: two overrides that set one field of one plant under two
// keys (/classes/0/length/final and oak/classes/0/length/final).
// The first such pair of `overrides` (by index, first < second) and the
// plant of `names` both set, or nothing.
struct OverrideOverlap {
  std::size_t first, second;
  std::string plant;
};
std::optional<OverrideOverlap> overlappingOverrides(const std::vector<PlantOverride>& overrides,
                                                    const std::vector<std::string>& names);

// `description` with the overrides that select it (by its name) applied,
// read again; the description itself when none does. A pointer to no field
// of the resolved description, or to an object or array rather than a
// value, is refused. Throws PlantDescriptionError.
PlantDescription withPlantOverrides(const PlantDescription& description, const std::vector<PlantOverride>& overrides);
