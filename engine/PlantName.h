#pragma once

#include <string>

// The part of a plant name after its last "/": "forest/oak" gives "oak",
// "forest/" gives "", and a name without "/" is kept whole.
inline std::string shortPlantName(const std::string& name) {
  const std::string::size_type slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}
