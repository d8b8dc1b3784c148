#include "host/Hierarc.h"

#include <algorithm>

Hierarc::Hierarc(BrancDUVE* axis) : axis_(axis) {}

BrancDUVE* Hierarc::getBorne(int index) const {
  if (index < 0 || index >= static_cast<int>(borne_.size())) return nullptr;
  return borne_[static_cast<std::size_t>(index)];
}

void Hierarc::attachTo(Hierarc* bearer, int32_t indexOnBearer) {
  detach();
  bearerIndex = indexOnBearer;
  if (!bearer || bearer == this) return;
  bearer_ = bearer;
  bearer_->borne_.push_back(axis_);
}

void Hierarc::detach() {
  if (!bearer_) return;
  auto& list = bearer_->borne_;
  list.erase(std::remove(list.begin(), list.end(), axis_), list.end());
  bearer_ = nullptr;
}
