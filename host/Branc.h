#pragma once

#include <string>

#include "host/DecompAxeLevel.h"
#include "host/OrvexExport.h"

// An axis: the root of its decomposition, level 0. It keeps the state of
// its sub-levels in itself.
class ORVEX_EXPORT Branc : public DecompAxeLevel {
 public:
  Branc(Plant* plant, std::string classType);
  ~Branc() override;

  Plant* getPlant() override { return plant_; }
  const std::string& getClassType() const { return classType_; }

 protected:
  Plant* plant_;

 private:
  std::string classType_;
  SubLevels below_;
};
