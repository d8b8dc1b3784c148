/*
 * Keeps a plant's axis classes and finds them by name, scanning the list while it holds at most
 * kScanLimit classes and asking an index beyond that.
 */
#include "host/PlantBuilder.h"

#include <stdexcept>

#include "host/AxisClass.h"

PlantBuilder::PlantBuilder() = default;

PlantBuilder::~PlantBuilder() = default;

int PlantBuilder::indexedLevel(const std::string& classType) const {
  const AxisClass* c = findClass(classType);
  return c ? c->internodeLevel : -1;
}

const AxisClass& PlantBuilder::addClass(const AxisClass& axisClass) {
  if (findClass(axisClass.name)) throw std::logic_error("axis class '" + axisClass.name + "' defined twice");
  // Each class has its own allocation, so references handed out earlier stay valid when the vector
  // grows.
  classes_.push_back(std::make_unique<AxisClass>(axisClass));
  levels_.push_back({axisClass.name, axisClass.internodeLevel});
  // All earlier classes enter the index here, since findClass stops scanning at this very count.
  if (classes_.size() == kScanLimit + 1) {
    for (const auto& c : classes_) index_.emplace(c->name, c.get());
  } else if (classes_.size() > kScanLimit) {
    index_.emplace(classes_.back()->name, classes_.back().get());
  }
  return *classes_.back();
}

const AxisClass* PlantBuilder::findClass(const std::string& classType) const {
  if (classes_.size() <= kScanLimit) {
    for (const auto& c : classes_) {
      if (c->name == classType) return c.get();
    }
    return nullptr;
  }
  const auto it = index_.find(classType);
  return it == index_.end() ? nullptr : it->second;
}
