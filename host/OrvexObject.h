#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/OrvexExport.h"

// A host object that carries named records.
//
// Store: one contiguous array of records, open addressed. A key's home slot
// comes from a hash of its packed words, and a probe goes on through the
// following slots until the key or an empty slot. A key of up to 15 bytes
// is packed in two words, zero padded, its length in the last byte, so that
// it is recognised by two integer comparisons and no byte comparison; every
// key of the growth records is that short. A longer key (or the empty key)
// is kept as a string and compared the slow way. Every key is kept once for
// the whole process, in a table shared by all objects: a record holds only
// the key's number in that table beside its value, 16 bytes, where the key
// itself would take as much again (a large plant has millions of records,
// under a handful of keys). The lookups are defined here, so that a
// caller's call compiles into the probe, and a key known to the caller is
// packed and hashed when it compiles: a lookup is then one slot and the
// key's table entry, no loop. The hash's constant puts the growth records of
// an internode in distinct slots of its room (the test of the record store
// checks it), so that each of them is found, and a missing one known
// missing, at its first probe.
//
// Room: an object starts with no records and takes a heap array on its
// first; an object that expects records (a woody internode) brings inline
// room for them, and spills to the heap only when every slot is taken.
//
// Ownership: from addAdditionalData on, the object owns the value. The typed
// overloads remember how to delete it; the untyped form stores a value that
// the object never releases (the caller keeps ownership). A value is released
// when its record is removed, when another value replaces it (adding under a
// key the object already carries replaces the record, so that the new value
// is the one that getAdditionalData returns), or when the object dies. A
// record never holds null.
//
// Settling: a float or int32 value the object owns can move into its record
// (settleValues), where the record's next lookup finds it in the same cache
// line instead of in a heap block of its own; an object that brings room for
// a vector can take one vector value in (settleVectorInto). The value is
// copied or moved, its heap object released; getAdditionalData then returns
// the new address, which holds for as long as the record does (records never
// move, and a settled value stays in the object's room when the records
// outgrow it). The host settles only between its calls to the plug-in, which
// keeps no pointer to a value from one call to the next.
class ORVEX_EXPORT OrvexObject {
 public:
  OrvexObject() = default;
  virtual ~OrvexObject();
  OrvexObject(const OrvexObject&) = delete;
  OrvexObject& operator=(const OrvexObject&) = delete;

  void addAdditionalData(std::string key, float* value) { attach(key, value, kFloat); }
  void addAdditionalData(std::string key, int32_t* value) { attach(key, value, kInt32); }
  void addAdditionalData(std::string key, std::vector<float>* value) { attach(key, value, kFloatVector); }
  // Untyped: the object does not own the value.
  void addAdditionalData(std::string key, void* value) { attach(key, value, kBorrowed); }

  // The pointer exactly as stored, or null when there is no such record.
  ORVEX_INLINE void* getAdditionalData(std::string key) const {
    Record* r = find(key);
    return r ? r->pointer() : nullptr;
  }

  // Stores `value` in place of the record's earlier value, keeping the
  // record's release rule; the earlier value is released when it differs.
  // A key the object does not carry, or a null value, changes nothing: a
  // record never holds null.
  ORVEX_INLINE void modifyAdditionalData(std::string key, void* value) {
    Record* r = find(key);
    if (!r || !value || value == r->pointer()) return;
    releaseValue(*r);
    r->v.value = value;
    r->tag &= ~kSettledBit;
    count_ |= kUnsettled;
  }

  // Detaches the record and releases its value.
  void removeAdditionalData(std::string key) {
    if (Record* r = find(key)) erase(r);
  }

  std::size_t additionalDataCount() const { return count_ & ~kUnsettled; }

  // Host side: the slot, among `room` slots, where a key's probe starts.
  static uint32_t homeSlot(const std::string& key, uint32_t room) {
    if (key.size() > kMaxPacked || key.empty()) return longHome(key, room);
    return home(pack(key), room);
  }

  // Host side: a value was stored since the object was last settled (see
  // Settling); without one, settleValues has nothing to do.
  bool hasUnsettledValues() const { return (count_ & kUnsettled) != 0; }

  // Host side: moves every owned float and int32 value that is not in its
  // record yet into it (see Settling). Records that outgrew their room keep
  // their values where they are.
  void settleValues() {
    // Most objects have nothing new between two calls of the host: a step
    // changes values in place.
    if (!hasUnsettledValues() || recordsOnHeap()) return;
    const uint32_t room = capacity_ >> 1;
    for (uint32_t i = 0; i < room; ++i) {
      Record& r = records_[i];
      const unsigned kind = r.kind();
      if ((kind == kFloat || kind == kInt32) && !r.settled()) settle(r);
    }
    count_ &= ~kUnsettled;
  }

 protected:
  struct Record;
  // For an object that keeps room for its first `capacity` records inline:
  // `room` is a member of the derived object, whose destructor must call
  // releaseRecords(), since the room is gone by the time this destructor
  // runs.
  OrvexObject(Record* room, uint32_t capacity) : records_(room), capacity_(room ? capacity << 1 : 0) {
    if (room) std::memset(static_cast<void*>(room), 0, sizeof(Record) * capacity);
  }
  // Releases every record's value and leaves the object without records.
  void releaseRecords();

  // The records' room is heap memory (it outgrew the inline room, or there
  // was none).
  bool recordsOnHeap() const { return (capacity_ & 1u) != 0; }

  // Host side, for objects whose records lie in inline room of `room`
  // slots: the key number each slot holds or last held (0 for none), and
  // the same given to the free slots of a new object, so that the keys an
  // object of its kind takes find their slots' numbers without looking
  // them up. A number handed in is only a hint: a key takes a slot by it
  // only once the key's own words match.
  void slotKeys(uint32_t* ids, uint32_t room) const {
    for (uint32_t i = 0; i < room; ++i) ids[i] = (!recordsOnHeap() && i < (capacity_ >> 1)) ? records_[i].id() : 0;
  }
  void hintSlotKeys(const uint32_t* ids, uint32_t room) {
    if (recordsOnHeap()) return;
    for (uint32_t i = 0; i < room && i < (capacity_ >> 1); ++i) {
      if (records_[i].empty() && records_[i].id() == 0) records_[i].tag = ids[i] & kIdMask;
    }
  }

  // Moves the first owned vector value into `room` (raw memory for one
  // vector, the derived object's), releasing its heap object; the record
  // then points there and releases nothing, and the derived object destroys
  // the vector after releaseRecords(). False when there is none to move.
  bool settleVectorInto(void* room);

 private:
  // How a value is released: never (untyped), or as the type it came in.
  enum Kind : unsigned { kBorrowed = 0, kFloat = 1, kInt32 = 2, kFloatVector = 3 };

  // In count_, beside the count: a value was stored since the last
  // settleValues (see Settling), which has nothing to do without it.
  static constexpr uint32_t kUnsettled = uint32_t{1} << 31;

  // Keys up to this length are packed; longer ones are kept as strings.
  static constexpr std::size_t kMaxPacked = 15;

  // The last byte of a packed key: its length in bits 0-3. A long key's
  // table entry has bit 6 there instead, and its string's address first.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  static constexpr int kMetaShift = 0;
#else
  static constexpr int kMetaShift = 56;
#endif
  static constexpr uint64_t kLongKeyBit = uint64_t{0x40} << kMetaShift;
  // A record's tag (see Record). Records never move while they live, so
  // that a settled value keeps its address; a removed one leaves a gone
  // slot, which adds reuse.
  static constexpr uint64_t kIdMask = (uint64_t{1} << 24) - 1;
  static constexpr int kKindShift = 24;
  static constexpr uint64_t kKindBits = uint64_t{3} << kKindShift;
  static constexpr uint64_t kSettledBit = uint64_t{1} << 26;
  static constexpr uint64_t kLiveBit = uint64_t{1} << 27;
  static constexpr uint64_t kGoneBit = uint64_t{1} << 28;
  // Spreads the packed words over the slots; see Store.
  static constexpr uint64_t kSlotHash = 0x9E3779B97F4A7CABull;

 protected:
  struct Record {
    // The key's number (bits 0-23), the release kind (24-25), settled (26),
    // live (27), gone (28). A slot that no longer holds a record keeps the
    // number of the key it last held, so that the same key added again
    // takes it without looking its number up.
    uint64_t tag;
    // The value's address, or the settled value itself.
    union Value {
      void* value;
      float f;
      int32_t i;
      uint64_t raw;
    } v;

    uint32_t id() const { return static_cast<uint32_t>(tag & kIdMask); }
    unsigned kind() const { return static_cast<unsigned>(tag >> kKindShift) & 3u; }
    bool settled() const { return (tag & kSettledBit) != 0; }
    bool live() const { return (tag & kLiveBit) != 0; }
    // A removed record, which probes pass.
    bool gone() const { return (tag & kGoneBit) != 0; }
    // Never used, or cleared: a probe ends here.
    bool empty() const { return (tag & (kLiveBit | kGoneBit)) == 0; }
    // Holds no record: empty or gone.
    bool free() const { return !live(); }
    void* pointer() { return settled() ? static_cast<void*>(&v) : v.value; }
  };

 private:
  struct PackedKey {
    uint64_t word0;
    uint64_t word1;
  };

  // The process's keys by number, from 1; entries are written once, before
  // their number is handed out, and never change.
  static constexpr uint32_t kMaxKeys = uint32_t{1} << 20;
  static PackedKey keys_[kMaxKeys];
  ORVEX_INLINE static bool keyIs(uint32_t id, PackedKey k) {
    return keys_[id].word0 == k.word0 && keys_[id].word1 == k.word1;
  }
  static bool isLongKey(uint32_t id) { return (keys_[id].word1 & kLongKeyBit) != 0; }
  static const std::string& longKeyOf(uint32_t id) {
    return *reinterpret_cast<const std::string*>(static_cast<uintptr_t>(keys_[id].word0));
  }
  // A key's number, made on its first use anywhere in the process.
  static uint32_t idOf(PackedKey k);
  static uint32_t idOfLong(const std::string& key);

  // Gathered byte by byte: for a key made from a literal where the call is
  // inlined, the words fold into constants. Copied through a buffer, they
  // would be read back from the stack right after the string was written
  // there, which stalls every lookup for a dozen cycles.
  ORVEX_INLINE static PackedKey pack(const std::string& key) {
    PackedKey k = packBytes(key.data(), key.size());
    k.word1 |= static_cast<uint64_t>(key.size()) << kMetaShift;
    return k;
  }
  // The first (up to) 15 bytes, without the length.
  ORVEX_INLINE static PackedKey packBytes(const char* d, std::size_t n) {
    uint64_t bytes[2] = {0, 0};
#pragma GCC unroll 16
    for (std::size_t i = 0; i < kMaxPacked; ++i) {
      if (i < n) bytes[i / 8] |= static_cast<uint64_t>(static_cast<unsigned char>(d[i])) << byteShift(i % 8);
    }
    return PackedKey{bytes[0], bytes[1]};
  }
  static constexpr int byteShift(std::size_t i) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return static_cast<int>(56 - 8 * i);
#else
    return static_cast<int>(8 * i);
#endif
  }

  // The key's first slot among `room`.
  ORVEX_INLINE static uint32_t home(PackedKey k, uint32_t room) {
    const uint64_t h = (k.word0 ^ (k.word1 * kSlotHash)) * kSlotHash;
    return static_cast<uint32_t>(((h >> 32) * room) >> 32);
  }

  // A probe ends at the key, at an empty slot, or at a removed record in
  // the key's home slot that last held the key: the key, added again, would
  // have taken that slot back (see attach), so it is nowhere. (All inline:
  // a call on the way keeps the caller's key string from folding away.)
  ORVEX_INLINE Record* findPacked(PackedKey k) const {
    const uint32_t room = capacity_ >> 1;
    uint32_t i = home(k, room);
    for (uint32_t probes = 0; probes < room; ++probes) {
      Record& r = records_[i];
      if (r.live()) {
        if (keyIs(r.id(), k)) return &r;
      } else if (!r.gone() || (probes == 0 && keyIs(r.id(), k))) {
        return nullptr;
      }
      if (++i == room) i = 0;
    }
    return nullptr;
  }

  ORVEX_INLINE Record* find(const std::string& key) const {
    if (key.size() > kMaxPacked || key.empty()) return findLong(key);
    return findPacked(pack(key));
  }

  void attach(const std::string& key, void* value, Kind kind) {
    if (key.size() <= kMaxPacked && !key.empty() && value) {
      const PackedKey k = pack(key);
      // The common case: the key's home slot holds it, or is empty and
      // last held it.
      const uint32_t room = capacity_ >> 1;
      if (room != 0) {
        Record& r = records_[home(k, room)];
        if (r.live()) {
          if (keyIs(r.id(), k)) {
            replace(r, value, kind);
            return;
          }
        } else if (keyIs(r.id(), k)) {
          // Free, and it last held the key: the first free slot on the
          // key's path (a removed record included), where the key is
          // nowhere else.
          r.tag = r.id() | static_cast<uint64_t>(kind) << kKindShift | kLiveBit;
          r.v.value = value;
          count_ = (count_ + 1) | kUnsettled;
          return;
        }
      }
    }
    attachSlow(key, value, kind);
  }

  // The new value replaces the record's, with the new ownership rule; the
  // record's own settled value handed back stays where it is.
  void replace(Record& r, void* value, Kind kind) {
    const uint64_t tagged = (r.tag & ~(kKindBits | kSettledBit)) | static_cast<uint64_t>(kind) << kKindShift;
    if (value == r.pointer() && r.settled()) {
      r.tag = tagged | kSettledBit;
      return;
    }
    if (value != r.pointer()) releaseValue(r);
    r.v.value = value;
    r.tag = tagged;
    count_ |= kUnsettled;
  }

  Record* findLong(const std::string& key) const;
  void attachSlow(const std::string& key, void* value, Kind kind);
  void erase(Record* r);
  static void release(unsigned kind, void* value);
  // Releases what the record holds, unless it is settled in the record or
  // in the object's room (see Settling).
  void releaseValue(const Record& r) const { releaseHeld(r, recordsOnHeap() ? records_ : nullptr); }
  // The same for a record of `heapRecords` (null: records in the room).
  static void releaseHeld(const Record& r, const Record* heapRecords);
  // The inline room, once the records have moved to the heap: the slot
  // before the heap records keeps where it is and its size.
  static bool inRoom(const Record* heapRecords, const void* value);
  static void settle(Record& r);

  // The slot a long (or empty) key starts its probe at.
  static uint32_t longHome(const std::string& key, uint32_t room);
  // The first free slot from `start` on, or the room's size when none is.
  uint32_t firstFree(uint32_t start) const;
  // The home slot of the key numbered `id` among `room`.
  static uint32_t homeOf(uint32_t id, uint32_t room);
  void grow();

  // On the heap, records_ follows a header slot (see inRoom).
  Record* records_ = nullptr;
  uint32_t count_ = 0;  // live records, and kUnsettled
  uint32_t capacity_ = 0;  // room << 1 | on the heap
};
