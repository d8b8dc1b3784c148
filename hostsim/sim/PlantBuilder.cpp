#include "host/PlantBuilder.h"

#include <stdexcept>

#include "host/AxisClass.h"

PlantBuilder::PlantBuilder() = default;
PlantBuilder::~PlantBuilder() = default;

int PlantBuilder::getLevelOfDecomposition(std::string classType) const {
  const AxisClass* c = findClass(classType);
  return c ? c->internodeLevel : -1;
}

const AxisClass& PlantBuilder::addClass(const AxisClass& axisClass) {
  if (findClass(axisClass.name)) throw std::logic_error("axis class '" + axisClass.name + "' defined twice");
  classes_.push_back(std::make_unique<AxisClass>(axisClass));
  return *classes_.back();
}

const AxisClass* PlantBuilder::findClass(const std::string& classType) const {
  // A plant has a few classes: a scan is all it takes.
  for (const auto& c : classes_) {
    if (c->name == classType) return c.get();
  }
  return nullptr;
}
