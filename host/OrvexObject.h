#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/OrvexExport.h"

// A host object that carries named records.
//
// Store: one contiguous array of records, scanned linearly. An object
// carries a handful of records (an internode at most seven), so a scan of a
// cache line or two beats any hashing or tree. A key of up to 15 bytes is
// kept packed in two words, zero padded, its length in the last byte, so
// that a record is recognised by two integer comparisons and no byte
// comparison; every key of the growth records is that short. A longer key
// is kept as a string beside its record and compared the slow way. The
// lookups are defined here, so that a caller's call compiles into the scan,
// and a key known to the caller is packed when it compiles.
//
// Room: an object starts with no records and takes a heap array on its
// first; an object that expects records (a woody internode) brings inline
// room for them, and spills to the heap only past it.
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
  void* getAdditionalData(std::string key) const {
    Record* r = find(key);
    return r ? r->pointer() : nullptr;
  }

  // Stores `value` in place of the record's earlier value, keeping the
  // record's release rule; the earlier value is released when it differs.
  // A key the object does not carry, or a null value, changes nothing: a
  // record never holds null.
  void modifyAdditionalData(std::string key, void* value) {
    Record* r = find(key);
    if (!r || !value || value == r->pointer()) return;
    releaseValue(*r);
    r->v.value = value;
    r->word1 &= ~kSettledBit;
  }

  // Detaches the record and releases its value.
  void removeAdditionalData(std::string key) {
    if (Record* r = find(key)) erase(r);
  }

  std::size_t additionalDataCount() const;

  // Host side: moves every owned float and int32 value that is not in its
  // record yet into it (see Settling). Records that outgrew their room keep
  // their values where they are.
  void settleValues() {
    if (recordsOnHeap()) return;
    for (uint32_t i = 0; i < count_; ++i) {
      Record& r = records_[i];
      const unsigned kind = r.kind();
      if ((kind == kFloat || kind == kInt32) && !r.settled()) settle(r);
    }
  }

 protected:
  struct Record;
  // For an object that keeps room for its first `capacity` records inline:
  // `room` is a member of the derived object, whose destructor must call
  // releaseRecords(), since the room is gone by the time this destructor
  // runs.
  OrvexObject(Record* room, uint32_t capacity) : records_(room), capacity_(capacity << 1) {}
  // Releases every record's value and leaves the object without records.
  void releaseRecords();

  // The records' room is heap memory (it outgrew the inline room, or there
  // was none).
  bool recordsOnHeap() const { return (capacity_ & 1u) != 0; }

  // Moves the first owned vector value into `room` (raw memory for one
  // vector, the derived object's), releasing its heap object; the record
  // then points there and releases nothing, and the derived object destroys
  // the vector after releaseRecords(). False when there is none to move.
  bool settleVectorInto(void* room);

 private:
  // How a value is released: never (untyped), or as the type it came in.
  enum Kind : unsigned { kBorrowed = 0, kFloat = 1, kInt32 = 2, kFloatVector = 3 };

  // Keys up to this length are packed; longer ones are kept as strings.
  static constexpr std::size_t kMaxPacked = 15;

  // The last byte of the packed key: length in bits 0-3, the release kind in
  // bits 4-5 and bit 7 for a settled value (both masked out when keys are
  // compared), bit 6 for a long key whose string the first word points to.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  static constexpr int kMetaShift = 0;
#else
  static constexpr int kMetaShift = 56;
#endif
  static constexpr uint64_t kKindBits = uint64_t{0x30} << kMetaShift;
  static constexpr uint64_t kLongKeyBit = uint64_t{0x40} << kMetaShift;
  static constexpr uint64_t kSettledBit = uint64_t{0x80} << kMetaShift;
  static constexpr uint64_t kFlagBits = kKindBits | kSettledBit;
  // A removed record that others follow: no key packs to it (a key of
  // length 0 is all zero), and it releases nothing. Records never move
  // while they live, so that a settled value keeps its address.
  static constexpr uint64_t kGoneWord0 = ~uint64_t{0};

 protected:
  struct Record {
    uint64_t word0;
    uint64_t word1;
    // The value's address, or the settled value itself.
    union Value {
      void* value;
      float f;
      int32_t i;
      uint64_t raw;
    } v;

    unsigned kind() const { return static_cast<unsigned>((word1 & kKindBits) >> kMetaShift) >> 4; }
    bool longKey() const { return (word1 & kLongKeyBit) != 0; }
    bool settled() const { return (word1 & kSettledBit) != 0; }
    bool gone() const { return word0 == kGoneWord0 && word1 == 0; }
    void* pointer() { return settled() ? static_cast<void*>(&v) : v.value; }
  };

 private:
  struct PackedKey {
    uint64_t word0;
    uint64_t word1;
  };

  static PackedKey pack(const std::string& key) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, key.data(), key.size());
    PackedKey k;
    std::memcpy(&k.word0, bytes, 8);
    std::memcpy(&k.word1, bytes + 8, 8);
    k.word1 |= static_cast<uint64_t>(key.size()) << kMetaShift;
    return k;
  }

  Record* findPacked(PackedKey k) const {
    for (uint32_t i = 0; i < count_; ++i) {
      Record& r = records_[i];
      if (r.word0 == k.word0 && (r.word1 & ~kFlagBits) == k.word1) return &r;
    }
    return nullptr;
  }

  Record* find(const std::string& key) const {
    if (key.size() > kMaxPacked) return findLong(key);
    return findPacked(pack(key));
  }

  void attach(const std::string& key, void* value, Kind kind) {
    if (key.size() <= kMaxPacked && value) {
      const PackedKey k = pack(key);
      const uint64_t tagged = k.word1 | static_cast<uint64_t>(kind) << (kMetaShift + 4);
      if (Record* r = findPacked(k)) {
        replace(*r, value, tagged);
        return;
      }
      if (count_ < (capacity_ >> 1)) {
        Record& r = records_[count_++];
        r.word0 = k.word0;
        r.word1 = tagged;
        r.v.value = value;
        return;
      }
    }
    attachSlow(key, value, kind);
  }

  // The new value replaces the record's, with the new ownership rule; the
  // record's own settled value handed back stays where it is.
  static void replace(Record& r, void* value, uint64_t tagged) {
    if (value == r.pointer() && r.settled()) {
      r.word1 = tagged | kSettledBit;
      return;
    }
    if (value != r.pointer()) releaseValue(r);
    r.v.value = value;
    r.word1 = tagged;
  }

  Record* findLong(const std::string& key) const;
  void attachSlow(const std::string& key, void* value, Kind kind);
  void erase(Record* r);
  static void release(unsigned kind, void* value);
  // Releases what the record holds, unless it is settled in the record.
  static void releaseValue(Record& r) {
    if (!r.settled()) release(r.kind(), r.v.value);
  }
  static void settle(Record& r);

  Record* records_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;  // room << 1 | on the heap
};
