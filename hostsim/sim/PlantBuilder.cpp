#include "host/PlantBuilder.h"

#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "host/AxisClass.h"

namespace {

// A plant has a few classes, and a scan of them is the fastest lookup. A
// generated plant may have thousands, looked up for every axis and element:
// past this many, a builder's classes are indexed by name. The index lives
// here, keyed by the builder, because the builder's layout is the one the
// plug-in compiles against.
constexpr std::size_t kScanLimit = 16;

using ClassIndex = std::unordered_map<std::string, const AxisClass*>;

struct Indexes {
  std::mutex mutex;
  std::unordered_map<const PlantBuilder*, ClassIndex> ofBuilder;
};

Indexes& indexes() {
  // Never destroyed: a builder may be destroyed after static destructors run.
  static Indexes* const all = new Indexes;
  return *all;
}

}  // namespace

PlantBuilder::PlantBuilder() = default;

PlantBuilder::~PlantBuilder() {
  if (classes_.size() <= kScanLimit) return;
  Indexes& all = indexes();
  const std::lock_guard<std::mutex> lock(all.mutex);
  all.ofBuilder.erase(this);
}

int PlantBuilder::getLevelOfDecomposition(std::string classType) const {
  const AxisClass* c = findClass(classType);
  return c ? c->internodeLevel : -1;
}

const AxisClass& PlantBuilder::addClass(const AxisClass& axisClass) {
  if (findClass(axisClass.name)) throw std::logic_error("axis class '" + axisClass.name + "' defined twice");
  classes_.push_back(std::make_unique<AxisClass>(axisClass));
  if (classes_.size() > kScanLimit) {
    Indexes& all = indexes();
    const std::lock_guard<std::mutex> lock(all.mutex);
    ClassIndex& index = all.ofBuilder[this];
    if (classes_.size() == kScanLimit + 1) {
      for (const auto& c : classes_) index.emplace(c->name, c.get());
    } else {
      index.emplace(classes_.back()->name, classes_.back().get());
    }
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
  Indexes& all = indexes();
  const std::lock_guard<std::mutex> lock(all.mutex);
  const ClassIndex& index = all.ofBuilder.at(this);
  const auto it = index.find(classType);
  return it == index.end() ? nullptr : it->second;
}
