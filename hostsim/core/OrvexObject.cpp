#include "host/OrvexObject.h"

#include <memory>
#include <new>
#include <utility>

OrvexObject::~OrvexObject() { releaseRecords(); }

void OrvexObject::releaseRecords() {
  // Detached first, so that a value whose release reaches this object finds
  // no record.
  Record* records = records_;
  const uint32_t count = count_;
  const bool onHeap = recordsOnHeap();
  count_ = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (records[i].longKey()) delete reinterpret_cast<std::string*>(static_cast<uintptr_t>(records[i].word0));
    releaseValue(records[i]);
  }
  if (onHeap) {
    delete[] records;
    records_ = nullptr;
    capacity_ = 0;
  }
}

std::size_t OrvexObject::additionalDataCount() const {
  std::size_t live = 0;
  for (uint32_t i = 0; i < count_; ++i) live += records_[i].gone() ? 0 : 1;
  return live;
}

void OrvexObject::release(unsigned kind, void* value) {
  switch (kind) {
    case kFloat:
      delete static_cast<float*>(value);
      break;
    case kInt32:
      delete static_cast<int32_t*>(value);
      break;
    case kFloatVector:
      delete static_cast<std::vector<float>*>(value);
      break;
    default:
      break;  // untyped: the caller's
  }
}

void OrvexObject::settle(Record& r) {
  void* block = r.v.value;
  const unsigned kind = r.kind();
  r.v.raw = 0;
  if (kind == kFloat) {
    r.v.f = *static_cast<float*>(block);
  } else {
    r.v.i = *static_cast<int32_t*>(block);
  }
  r.word1 |= kSettledBit;
  release(kind, block);
}

bool OrvexObject::settleVectorInto(void* room) {
  for (uint32_t i = 0; i < count_; ++i) {
    Record& r = records_[i];
    if (r.kind() != kFloatVector || r.settled()) continue;
    auto* owned = static_cast<std::vector<float>*>(r.v.value);
    r.v.value = new (room) std::vector<float>(std::move(*owned));
    r.word1 &= ~kKindBits;  // the derived object's to destroy
    delete owned;
    return true;
  }
  return false;
}

OrvexObject::Record* OrvexObject::findLong(const std::string& key) const {
  for (uint32_t i = 0; i < count_; ++i) {
    Record& r = records_[i];
    if (r.longKey() && *reinterpret_cast<const std::string*>(static_cast<uintptr_t>(r.word0)) == key) return &r;
  }
  return nullptr;
}

void OrvexObject::attachSlow(const std::string& key, void* value, Kind kind) {
  Record* r = find(key);
  if (!value) {
    // A record never holds null: adding null leaves the key without a record,
    // which is what getAdditionalData then reports.
    if (r) erase(r);
    return;
  }
  const uint64_t kindBits = static_cast<uint64_t>(kind) << (kMetaShift + 4);
  if (r) {
    replace(*r, value, (r->word1 & ~kFlagBits) | kindBits);
    return;
  }

  // Everything that can fail comes before the record is committed: a failed
  // add leaves the caller owning its value.
  Record added;
  std::unique_ptr<std::string> longKey;
  if (key.size() > kMaxPacked) {
    longKey = std::make_unique<std::string>(key);
    added.word0 = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(longKey.get()));
    added.word1 = kLongKeyBit | kindBits;
  } else {
    const PackedKey k = pack(key);
    added.word0 = k.word0;
    added.word1 = k.word1 | kindBits;
  }
  added.v.value = value;

  // A removed record's place is taken first.
  Record* place = nullptr;
  for (uint32_t i = 0; i < count_ && !place; ++i) {
    if (records_[i].gone()) place = &records_[i];
  }
  if (!place) {
    const uint32_t room = capacity_ >> 1;
    if (count_ == room) {
      const uint32_t grown = room < 4 ? 4 : 2 * room;
      Record* heap = new Record[grown];
      for (uint32_t i = 0; i < count_; ++i) {
        heap[i] = records_[i];
        // A value settled in the inline room stays there, where its address
        // was given out; the room is the object's for its whole life.
        if (records_[i].settled()) {
          heap[i].v.value = &records_[i].v;
          heap[i].word1 = records_[i].word1 & ~kFlagBits;
        }
      }
      if (recordsOnHeap()) delete[] records_;
      records_ = heap;
      capacity_ = grown << 1 | 1u;
    }
    place = &records_[count_++];
  }
  *place = added;
  longKey.release();
}

void OrvexObject::erase(Record* r) {
  const Record gone = *r;
  if (r == records_ + count_ - 1) {
    --count_;
    // Removed records left at the end go with it.
    while (count_ > 0 && records_[count_ - 1].gone()) --count_;
  } else {
    // The others stay where they are.
    r->word0 = kGoneWord0;
    r->word1 = 0;
    r->v.value = nullptr;
  }
  if (gone.longKey()) delete reinterpret_cast<std::string*>(static_cast<uintptr_t>(gone.word0));
  if (!gone.settled()) release(gone.kind(), gone.v.value);
}
