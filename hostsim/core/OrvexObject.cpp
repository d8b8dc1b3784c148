#include "host/OrvexObject.h"

#include <memory>
#include <new>
#include <utility>

OrvexObject::~OrvexObject() { releaseRecords(); }

void OrvexObject::releaseRecords() {
  // Detached first, so that a value whose release reaches this object finds
  // no record.
  Record* records = records_;
  const uint32_t room = capacity_ >> 1;
  const bool onHeap = recordsOnHeap();
  count_ = 0;
  capacity_ = 0;
  if (onHeap) records_ = nullptr;
  for (uint32_t i = 0; i < room; ++i) {
    Record& r = records[i];
    if (r.free()) continue;
    if (r.longKey()) delete reinterpret_cast<std::string*>(static_cast<uintptr_t>(r.word0));
    releaseHeld(r, onHeap ? records : nullptr);
  }
  if (onHeap) {
    delete[] (records - 1);
  } else {
    // The inline room serves again.
    for (uint32_t i = 0; i < room; ++i) records[i] = Record{};
    capacity_ = room << 1;
  }
}

std::size_t OrvexObject::additionalDataCount() const { return count_; }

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

bool OrvexObject::inRoom(const Record* heapRecords, const void* value) {
  const Record& header = heapRecords[-1];
  const auto start = static_cast<uintptr_t>(header.word0);
  const auto at = reinterpret_cast<uintptr_t>(value);
  return start != 0 && at >= start && at < start + header.word1 * sizeof(Record);
}

void OrvexObject::releaseHeld(const Record& r, const Record* heapRecords) {
  if (r.settled() || (heapRecords && inRoom(heapRecords, r.v.value))) return;
  release(r.kind(), r.v.value);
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
  const uint32_t slots = capacity_ >> 1;
  for (uint32_t i = 0; i < slots; ++i) {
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

uint32_t OrvexObject::longHome(const std::string& key, uint32_t room) {
  // The length byte stays clear: a long key never shares a packed key's words.
  return home(packBytes(key.data(), key.size()), room);
}

OrvexObject::Record* OrvexObject::findLong(const std::string& key) const {
  const uint32_t room = capacity_ >> 1;
  uint32_t i = room == 0 ? 0 : longHome(key, room);
  for (uint32_t probes = 0; probes < room; ++probes) {
    Record& r = records_[i];
    if (r.longKey() && *reinterpret_cast<const std::string*>(static_cast<uintptr_t>(r.word0)) == key) return &r;
    if (r.empty()) return nullptr;
    if (++i == room) i = 0;
  }
  return nullptr;
}

bool OrvexObject::insert(const Record& added, uint32_t start) {
  const uint32_t room = capacity_ >> 1;
  uint32_t i = start;
  for (uint32_t probes = 0; probes < room; ++probes) {
    if (records_[i].free()) {
      records_[i] = added;
      return true;
    }
    if (++i == room) i = 0;
  }
  return false;
}

void OrvexObject::grow() {
  const uint32_t room = capacity_ >> 1;
  const uint32_t grown = room < 4 ? 4 : 2 * room;
  Record* block = new Record[grown + 1]();
  Record* old = records_;
  const bool wasOnHeap = recordsOnHeap();
  if (wasOnHeap) {
    block[0] = old[-1];
  } else if (old != nullptr) {
    block[0].word0 = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(old));
    block[0].word1 = room;
  }
  records_ = block + 1;
  capacity_ = grown << 1 | 1u;
  for (uint32_t i = 0; i < room; ++i) {
    Record moved = old[i];
    if (moved.free()) continue;
    // A value settled in the inline room stays there, where its address was
    // given out; the room is the object's for its whole life. The record
    // keeps its kind: a value that later replaces it is owned as before.
    if (old[i].settled()) {
      moved.v.value = &old[i].v;
      moved.word1 = old[i].word1 & ~kSettledBit;
    }
    const uint32_t start =
        moved.longKey() ? longHome(*reinterpret_cast<const std::string*>(static_cast<uintptr_t>(moved.word0)), grown)
                        : home(PackedKey{moved.word0, moved.word1 & ~kFlagBits}, grown);
    insert(moved, start);
  }
  if (wasOnHeap) delete[] (old - 1);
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
  PackedKey k{0, 0};
  const bool packed = key.size() <= kMaxPacked && !key.empty();
  if (!packed) {
    longKey = std::make_unique<std::string>(key);
    added.word0 = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(longKey.get()));
    added.word1 = kLongKeyBit | kindBits;
  } else {
    k = pack(key);
    added.word0 = k.word0;
    added.word1 = k.word1 | kindBits;
  }
  added.v.value = value;

  auto start = [&] {
    const uint32_t room = capacity_ >> 1;
    return packed ? home(k, room) : longHome(key, room);
  };
  // A removed record's place is taken first, on the key's probe path.
  if ((capacity_ >> 1) == 0 || !insert(added, start())) {
    grow();
    insert(added, start());
  }
  ++count_;
  longKey.release();
}

void OrvexObject::erase(Record* r) {
  Record gone = *r;
  const uint32_t room = capacity_ >> 1;
  r->word0 = kGoneWord0;
  r->word1 = 0;
  r->v.value = nullptr;
  --count_;
  // Before an empty slot, a removed record ends a probe just as well: it and
  // the removed ones before it become empty again. The others stay where
  // they are.
  uint32_t i = static_cast<uint32_t>(r - records_);
  if (records_[i + 1 == room ? 0 : i + 1].empty()) {
    for (uint32_t n = 0; n < room && records_[i].gone(); ++n) {
      records_[i] = Record{};
      i = i == 0 ? room - 1 : i - 1;
    }
  }
  if (gone.longKey()) delete reinterpret_cast<std::string*>(static_cast<uintptr_t>(gone.word0));
  releaseValue(gone);
}
