#pragma once

#include <string>

#include "host/DecompAxeLevel.h"
#include "host/OrvexExport.h"

// An axis: the root of its decomposition, level 0.
class ORVEX_EXPORT Branc : public DecompAxeLevel {
 public:
  Branc(Plant* plant, std::string classType);
  ~Branc() override;

  Plant* getPlant() override;
  const std::string& getClassType() const { return classType_; }

 private:
  Plant* plant_;
  std::string classType_;
};
