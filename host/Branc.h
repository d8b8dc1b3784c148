#pragma once

#include <string>

#include "host/AxisClass.h"
#include "host/DecompAxeLevel.h"
#include "host/OrvexExport.h"

// An axis: the root of its decomposition, level 0. The state of its
// sub-levels is a member of the derived axis, which places it after the
// fields a walk over the plant's axes reads.
class ORVEX_EXPORT Branc : public DecompAxeLevel {
 public:
  ~Branc() override;

  Plant* getPlant() override { return plant_; }
  const std::string& getClassType() const { return class_->name; }

 protected:
  // The class outlives the axis; its name is the axis's class type.
  Branc(Plant* plant, const AxisClass& axisClass, SubLevels* below);

  Plant* plant_;
  const AxisClass* class_;
};
