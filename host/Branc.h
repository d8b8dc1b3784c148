#pragma once

#include <string>

#include "host/DecompAxeLevel.h"
#include "host/OrvexExport.h"

// An axis: the root of its decomposition, level 0. The state of its
// sub-levels is a member of the derived axis, which places it after the
// fields a walk over the plant's axes reads.
class ORVEX_EXPORT Branc : public DecompAxeLevel {
 public:
  ~Branc() override;

  Plant* getPlant() override { return plant_; }
  const std::string& getClassType() const { return *classType_; }

 protected:
  // `classType` outlives the axis: its class's name.
  Branc(Plant* plant, const std::string& classType, SubLevels* below);

  Plant* plant_;

 private:
  const std::string* classType_;
};
