#pragma once

#include <cstdint>
#include <vector>

#include "host/OrvexExport.h"

class BrancDUVE;

// The place of an axis in the branching of its plant.
class ORVEX_EXPORT Hierarc {
 public:
  explicit Hierarc(BrancDUVE* axis);

  BrancDUVE* getBranc() const { return axis_; }
  // The bearer's entry; the entry itself at the root.
  Hierarc* getBearer() { return bearer_ ? bearer_ : this; }
  int16_t getNbBorne() const { return static_cast<int16_t>(borne_.size()); }
  BrancDUVE* getBorne(int index) const {
    if (index < 0 || index >= static_cast<int>(borne_.size())) return nullptr;
    return borne_[static_cast<std::size_t>(index)];
  }

  // Index, within the bearer, of the internode that bears this axis.
  int32_t bearerIndex = 0;

  // Host side.
  void attachTo(Hierarc* bearer, int32_t indexOnBearer);
  void detach();  // leaves the bearer's borne list
  const std::vector<BrancDUVE*>& borne() const { return borne_; }

 private:
  BrancDUVE* axis_;
  Hierarc* bearer_ = nullptr;
  std::vector<BrancDUVE*> borne_;
};
