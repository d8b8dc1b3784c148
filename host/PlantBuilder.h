#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/OrvexExport.h"

struct AxisClass;

// The axis classes of a plant.
class ORVEX_EXPORT PlantBuilder {
 public:
  PlantBuilder();
  ~PlantBuilder();
  PlantBuilder(const PlantBuilder&) = delete;
  PlantBuilder& operator=(const PlantBuilder&) = delete;

  // Decomposition level of the internodes of the class, or -1 for a class
  // the builder does not know. Asked for every axis of a growth step and
  // every diameter, so a plant's few classes are scanned here, inline, by
  // their names' bytes; a plant of many classes is looked up by name.
  int getLevelOfDecomposition(std::string classType) const {
    if (levels_.size() > kScanLimit) return indexedLevel(classType);
    for (const ClassLevel& c : levels_) {
      if (sameName(c.name, classType)) return c.level;
    }
    return -1;
  }

  // Host side. The builder owns its classes; their addresses stay valid.
  const AxisClass& addClass(const AxisClass& axisClass);
  const AxisClass* findClass(const std::string& classType) const;
  const std::vector<std::unique_ptr<AxisClass>>& classes() const { return classes_; }

 private:
  // A plant has a few classes, and a scan of them is the fastest lookup. A
  // generated plant may have thousands, looked up for every axis and
  // element: past this many, a builder's classes are indexed by name.
  static constexpr std::size_t kScanLimit = 16;

  struct ClassLevel {
    std::string name;
    int level;
  };
  // Short names: two loads of the first and the last bytes, which overlap
  // for lengths below twice the load's width, beat a call to memcmp.
  static bool sameName(const std::string& a, const std::string& b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    if (n >= 8) {
      for (std::size_t i = 0; i + 8 < n; i += 8) {
        if (load<uint64_t>(x + i) != load<uint64_t>(y + i)) return false;
      }
      return load<uint64_t>(x + n - 8) == load<uint64_t>(y + n - 8);
    }
    if (n >= 4) return load<uint32_t>(x) == load<uint32_t>(y) && load<uint32_t>(x + n - 4) == load<uint32_t>(y + n - 4);
    for (std::size_t i = 0; i < n; ++i) {
      if (x[i] != y[i]) return false;
    }
    return true;
  }
  template <class Word>
  static Word load(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  int indexedLevel(const std::string& classType) const;

  std::vector<ClassLevel> levels_;  // the classes' names and levels, in order
  std::vector<std::unique_ptr<AxisClass>> classes_;
  // By name, once there are too many classes for a scan to be the fastest.
  std::unordered_map<std::string, const AxisClass*> index_;
};
