/*
 * Keeps both ends of a bearing link in step: the entry's bearer_ and its axis in that bearer's
 * borne_.
 */
#include "host/Hierarc.h"

#include <algorithm>

Hierarc::Hierarc(BrancDUVE* axis) : axis_(axis) {}

void Hierarc::attachTo(Hierarc* bearer, int32_t indexOnBearer) {
  detach();
  bearerIndex = indexOnBearer;
  // A null or self bearer leaves the entry detached, with bearerIndex already changed.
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
