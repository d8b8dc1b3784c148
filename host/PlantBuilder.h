#pragma once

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
  // the builder does not know.
  int getLevelOfDecomposition(std::string classType) const;

  // Host side. The builder owns its classes; their addresses stay valid.
  const AxisClass& addClass(const AxisClass& axisClass);
  const AxisClass* findClass(const std::string& classType) const;
  const std::vector<std::unique_ptr<AxisClass>>& classes() const { return classes_; }

 private:
  std::vector<std::unique_ptr<AxisClass>> classes_;
  // By name, once there are too many classes for a scan to be the fastest.
  std::unordered_map<std::string, const AxisClass*> index_;
};
