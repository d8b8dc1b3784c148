#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Every growth record the plug-in keeps on host objects, named once. A key
// carries the type of its value so that a lookup cannot read it as another.
//
// Units: lengths in the host's unit (read as cm), surfaces in its square,
// volumes in its cube.
template <class T>
struct RecordKey {
  using Value = T;
  template <std::size_t N>
  constexpr explicit RecordKey(const char (&literal)[N]) : text(literal), size(N - 1) {}

  // The key as the record store takes it; its length is known, so making it
  // neither scans the text nor, for keys this short, allocates.
  std::string string() const { return std::string(text, size); }

  const char* text;
  std::size_t size;
};

namespace records {

// float, internode of a woody axis, cm. The internode's length; 0 until the
// ring pass first sets it from the host's growth law.
inline constexpr RecordKey<float> kLength{"length"};

// float, internode of a woody axis, cm^3. Wood volume accumulated over the
// plant's life.
inline constexpr RecordKey<float> kVolume{"volume"};

// int32, internode of a woody axis, count. Rings laid down so far; equals
// the size of "ring surface".
inline constexpr RecordKey<int32_t> kRingNumber{"ring number"};

// vector<float>, internode of a woody axis, cm^2 each. Cross-section of each
// ring, oldest first.
inline constexpr RecordKey<std::vector<float>> kRingSurface{"ring surface"};

// float, internode of a woody axis, cm^2. Conductive surface received from
// the internodes this one carries, in the current step.
inline constexpr RecordKey<float> kUpperSurface{"us"};

// float, internode of a woody axis, cm^2. The internode's own conductive
// surface in the current step.
inline constexpr RecordKey<float> kConductiveSurface{"cs"};

// float, internode of a bearer axis, factor. Fork coefficient pending for the
// next diameter answer, which removes it.
inline constexpr RecordKey<float> kForkFactor{"fc"};

// float, woody axis, cm^2 (a volume under the biomass option). Conductivity
// of the leaves the axis bears, gathered in the current step.
inline constexpr RecordKey<float> kLeafSurface{"leaf surface"};

// float, the engine's plant record holder, cm^3. Wood added to the plant in
// the last step; written for other host components, never read here.
inline constexpr RecordKey<float> kAddedWoodVolume{"addedWoodVolume"};

}  // namespace records
