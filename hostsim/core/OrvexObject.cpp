#include "host/OrvexObject.h"

#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

OrvexObject::PackedKey OrvexObject::keys_[OrvexObject::kMaxKeys];

namespace {

struct KeyHash {
  std::size_t operator()(const std::pair<uint64_t, uint64_t>& k) const {
    return static_cast<std::size_t>((k.first ^ (k.second * 0x9E3779B97F4A7C15ull)) * 0x9E3779B97F4A7C15ull >> 16);
  }
};

// The numbering of keys: looked up only when an object meets a key in none
// of its slots; lookups of records never come here.
struct KeyNumbers {
  std::mutex mutex;
  std::unordered_map<std::pair<uint64_t, uint64_t>, uint32_t, KeyHash> packed;
  std::unordered_map<std::string, uint32_t> longKeys;
  uint32_t next = 1;
};

KeyNumbers& keyNumbers() {
  static KeyNumbers numbers;
  return numbers;
}

}  // namespace

uint32_t OrvexObject::idOf(PackedKey k) {
  // The keys an object meets last, in this thread, without the lock.
  struct Recent {
    PackedKey key;
    uint32_t id;
  };
  thread_local Recent recent[64] = {};
  Recent& hit = recent[home(k, 64)];
  if (hit.id != 0 && hit.key.word0 == k.word0 && hit.key.word1 == k.word1) return hit.id;

  KeyNumbers& numbers = keyNumbers();
  std::lock_guard<std::mutex> lock(numbers.mutex);
  auto found = numbers.packed.find({k.word0, k.word1});
  uint32_t id = 0;
  if (found != numbers.packed.end()) {
    id = found->second;
  } else {
    if (numbers.next == kMaxKeys) throw std::length_error("record keys: more distinct keys than the store numbers");
    id = numbers.next;
    numbers.packed.emplace(std::make_pair(k.word0, k.word1), id);
    keys_[id] = k;
    ++numbers.next;
  }
  hit = Recent{k, id};
  return id;
}

uint32_t OrvexObject::idOfLong(const std::string& key) {
  KeyNumbers& numbers = keyNumbers();
  std::lock_guard<std::mutex> lock(numbers.mutex);
  auto found = numbers.longKeys.find(key);
  if (found != numbers.longKeys.end()) return found->second;
  if (numbers.next == kMaxKeys) throw std::length_error("record keys: more distinct keys than the store numbers");
  const uint32_t id = numbers.next;
  // The map's node keeps the string where the table entry points.
  auto added = numbers.longKeys.emplace(key, id).first;
  keys_[id] = PackedKey{static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&added->first)), kLongKeyBit};
  ++numbers.next;
  return id;
}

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
  const auto start = static_cast<uintptr_t>(header.v.raw);
  const auto at = reinterpret_cast<uintptr_t>(value);
  return start != 0 && at >= start && at < start + header.tag * sizeof(Record);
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
  r.tag |= kSettledBit;
  release(kind, block);
}

bool OrvexObject::settleVectorInto(void* room) {
  const uint32_t slots = capacity_ >> 1;
  for (uint32_t i = 0; i < slots; ++i) {
    Record& r = records_[i];
    if (!r.live() || r.kind() != kFloatVector || r.settled()) continue;
    auto* owned = static_cast<std::vector<float>*>(r.v.value);
    r.v.value = new (room) std::vector<float>(std::move(*owned));
    r.tag &= ~kKindBits;  // the derived object's to destroy
    delete owned;
    return true;
  }
  return false;
}

uint32_t OrvexObject::longHome(const std::string& key, uint32_t room) {
  // The length byte stays clear: a long key never shares a packed key's words.
  return home(packBytes(key.data(), key.size()), room);
}

uint32_t OrvexObject::homeOf(uint32_t id, uint32_t room) {
  return isLongKey(id) ? longHome(longKeyOf(id), room) : home(keys_[id], room);
}

OrvexObject::Record* OrvexObject::findLong(const std::string& key) const {
  const uint32_t room = capacity_ >> 1;
  uint32_t i = room == 0 ? 0 : longHome(key, room);
  for (uint32_t probes = 0; probes < room; ++probes) {
    Record& r = records_[i];
    if (r.live()) {
      if (isLongKey(r.id()) && longKeyOf(r.id()) == key) return &r;
    } else if (!r.gone()) {
      return nullptr;
    }
    if (++i == room) i = 0;
  }
  return nullptr;
}

uint32_t OrvexObject::firstFree(uint32_t start) const {
  const uint32_t room = capacity_ >> 1;
  uint32_t i = start;
  for (uint32_t probes = 0; probes < room; ++probes) {
    if (records_[i].free()) return i;
    if (++i == room) i = 0;
  }
  return room;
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
    block[0].v.raw = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(old));
    block[0].tag = room;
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
      moved.tag = old[i].tag & ~kSettledBit;
    }
    records_[firstFree(homeOf(moved.id(), grown))] = moved;  // the new room has free slots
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
  if (r) {
    replace(*r, value, kind);
    return;
  }

  // Everything that can fail comes before the record is committed: a failed
  // add leaves the caller owning its value.
  const bool packed = key.size() <= kMaxPacked && !key.empty();
  const PackedKey k = packed ? pack(key) : PackedKey{0, 0};
  auto start = [&] {
    const uint32_t room = capacity_ >> 1;
    return packed ? home(k, room) : longHome(key, room);
  };
  // The record goes to the first free slot on the key's probe path, which
  // may have held the key before: that spares looking its number up.
  uint32_t at = firstFree(start());
  uint32_t id = 0;
  if (at < (capacity_ >> 1)) {
    const uint32_t hint = records_[at].id();
    if (hint != 0 && (packed ? keyIs(hint, k) : isLongKey(hint) && longKeyOf(hint) == key)) id = hint;
  }
  if (id == 0) id = packed ? idOf(k) : idOfLong(key);
  if (at == (capacity_ >> 1)) {
    grow();
    at = firstFree(start());
  }
  records_[at].tag = id | static_cast<uint64_t>(kind) << kKindShift | kLiveBit;
  records_[at].v.value = value;
  count_ = (count_ + 1) | kUnsettled;
}

void OrvexObject::erase(Record* r) {
  Record gone = *r;
  const uint32_t room = capacity_ >> 1;
  r->tag = gone.id() | kGoneBit;
  r->v.value = nullptr;
  --count_;
  // Before an empty slot, a removed record ends a probe just as well: it and
  // the removed ones before it become empty again. The others stay where
  // they are.
  uint32_t i = static_cast<uint32_t>(r - records_);
  if (records_[i + 1 == room ? 0 : i + 1].empty()) {
    for (uint32_t n = 0; n < room && records_[i].gone(); ++n) {
      records_[i].tag &= kIdMask;
      i = i == 0 ? room - 1 : i - 1;
    }
  }
  releaseValue(gone);
}
