#include "host/OrvexObject.h"

#include <memory>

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
    release(records[i].kind(), records[i].value);
  }
  if (onHeap) {
    delete[] records;
    records_ = nullptr;
    capacity_ = 0;
  }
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
    if (r->value != value) release(r->kind(), r->value);
    r->value = value;
    r->word1 = (r->word1 & ~kKindBits) | kindBits;
    return;
  }

  // Everything that can fail comes before the record is committed: a failed
  // add leaves the caller owning its value.
  Record added;
  std::unique_ptr<std::string> longKey;
  if (key.size() > kMaxPacked) {
    longKey = std::make_unique<std::string>(key);
    added = Record{static_cast<uint64_t>(reinterpret_cast<uintptr_t>(longKey.get())), kLongKeyBit | kindBits, value};
  } else {
    const PackedKey k = pack(key);
    added = Record{k.word0, k.word1 | kindBits, value};
  }
  const uint32_t room = capacity_ >> 1;
  if (count_ == room) {
    const uint32_t grown = room < 4 ? 4 : 2 * room;
    Record* heap = new Record[grown];
    if (count_ > 0) std::memcpy(heap, records_, count_ * sizeof(Record));
    if (recordsOnHeap()) delete[] records_;
    records_ = heap;
    capacity_ = grown << 1 | 1u;
  }
  records_[count_++] = added;
  longKey.release();
}

void OrvexObject::erase(Record* r) {
  const Record gone = *r;
  Record* end = records_ + count_;
  std::memmove(r, r + 1, static_cast<std::size_t>(end - (r + 1)) * sizeof(Record));
  --count_;
  if (gone.longKey()) delete reinterpret_cast<std::string*>(static_cast<uintptr_t>(gone.word0));
  release(gone.kind(), gone.value);
}
