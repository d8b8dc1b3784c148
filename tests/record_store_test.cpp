// Ownership and lookup cost of the records on host objects. This program
// replaces the global operator new/delete to count allocations and to see
// which values the store releases.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/OrvexObject.h"

namespace {

std::atomic<long> allocations{0};
bool watchingFrees = false;
void* freed[256];
std::atomic<int> freedCount{0};

void noteFree(void* p) {
  if (!watchingFrees || !p) return;
  const int i = freedCount.fetch_add(1);
  if (i < 256) freed[i] = p;
}

}  // namespace

// GCC takes the free() inside these replacements for a mismatch with new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  noteFree(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  noteFree(p);
  std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

// Only frees since the last clearFrees() count: an address freed earlier may
// come back from a later allocation.
void clearFrees() { freedCount = 0; }

bool wasFreed(const void* p) {
  const int n = std::min(freedCount.load(), 256);
  return std::find(freed, freed + n, p) != freed + n;
}

class RecordStore : public ::testing::Test {
 protected:
  void SetUp() override {
    clearFrees();
    watchingFrees = true;
  }
  void TearDown() override { watchingFrees = false; }
};

// Each typed overload's value is released on remove, on replace and when the
// object dies.
template <class V>
void checkTypedRelease(V* (*make)()) {
  auto object = std::make_unique<OrvexObject>();
  V* removed = make();
  object->addAdditionalData("length", removed);
  clearFrees();
  object->removeAdditionalData("length");
  EXPECT_TRUE(wasFreed(removed));
  EXPECT_EQ(object->getAdditionalData("length"), nullptr);

  V* replaced = make();
  V* replacement = make();
  object->addAdditionalData("length", replaced);
  clearFrees();
  object->addAdditionalData("length", replacement);
  EXPECT_TRUE(wasFreed(replaced));
  EXPECT_FALSE(wasFreed(replacement));
  EXPECT_EQ(object->getAdditionalData("length"), replacement);
  EXPECT_EQ(object->additionalDataCount(), 1u);

  clearFrees();
  object.reset();
  EXPECT_TRUE(wasFreed(replacement));
}

TEST_F(RecordStore, TypedValuesAreReleasedOnRemoveReplaceAndDestroy) {
  checkTypedRelease<float>([] { return new float(1.5f); });
  checkTypedRelease<int32_t>([] { return new int32_t(7); });
  checkTypedRelease<std::vector<float>>([] { return new std::vector<float>{1.0f, 2.0f}; });
}

TEST_F(RecordStore, AddingTheStoredPointerAgainKeepsIt) {
  OrvexObject object;
  float* value = new float(2.0f);
  object.addAdditionalData("us", value);
  clearFrees();
  object.addAdditionalData("us", value);
  EXPECT_FALSE(wasFreed(value));
  EXPECT_EQ(object.getAdditionalData("us"), value);
  EXPECT_EQ(object.additionalDataCount(), 1u);
}

TEST_F(RecordStore, UntypedValuesStayWithTheCaller) {
  int32_t* kept = new int32_t(3);
  int32_t* replacedKept = new int32_t(4);
  clearFrees();
  {
    OrvexObject object;
    object.addAdditionalData("a", static_cast<void*>(kept));
    object.removeAdditionalData("a");
    object.addAdditionalData("b", static_cast<void*>(replacedKept));
    object.addAdditionalData("b", static_cast<void*>(kept));
    EXPECT_EQ(object.getAdditionalData("b"), kept);
  }
  EXPECT_FALSE(wasFreed(kept));
  EXPECT_FALSE(wasFreed(replacedKept));
  delete kept;
  delete replacedKept;
}

TEST_F(RecordStore, ModifyKeepsTheReleaseRule) {
  auto object = std::make_unique<OrvexObject>();
  float* first = new float(1.0f);
  float* second = new float(2.0f);
  object->addAdditionalData("volume", first);
  clearFrees();

  object->modifyAdditionalData("volume", first);  // the usual call: same pointer
  EXPECT_FALSE(wasFreed(first));
  EXPECT_EQ(object->getAdditionalData("volume"), first);

  object->modifyAdditionalData("volume", second);
  EXPECT_TRUE(wasFreed(first));
  EXPECT_EQ(object->getAdditionalData("volume"), second);

  object->modifyAdditionalData("volume", nullptr);
  EXPECT_EQ(object->getAdditionalData("volume"), second);

  float stray = 0.0f;
  object->modifyAdditionalData("missing", &stray);
  EXPECT_EQ(object->getAdditionalData("missing"), nullptr);
  EXPECT_EQ(object->additionalDataCount(), 1u);

  clearFrees();
  object.reset();  // second came in through modify and is still owned
  EXPECT_TRUE(wasFreed(second));

  // An untyped record stays untyped through modify.
  int32_t a = 1;
  int32_t b = 2;
  OrvexObject borrowed;
  borrowed.addAdditionalData("x", static_cast<void*>(&a));
  borrowed.modifyAdditionalData("x", &b);
  EXPECT_EQ(borrowed.getAdditionalData("x"), &b);
}

TEST_F(RecordStore, KeysMatchWhole) {
  OrvexObject object;
  float* us = new float(1.0f);
  float* cs = new float(2.0f);
  float* ring = new float(3.0f);
  object.addAdditionalData("us", us);
  object.addAdditionalData("cs", cs);
  object.addAdditionalData("ring number", ring);
  EXPECT_EQ(object.getAdditionalData("us"), us);
  EXPECT_EQ(object.getAdditionalData("cs"), cs);
  EXPECT_EQ(object.getAdditionalData("ring number"), ring);
  EXPECT_EQ(object.getAdditionalData("ring"), nullptr);
  EXPECT_EQ(object.getAdditionalData("ring numbers"), nullptr);
  EXPECT_EQ(object.getAdditionalData(""), nullptr);
  object.removeAdditionalData("ring");  // no such record: nothing happens
  EXPECT_EQ(object.additionalDataCount(), 3u);
}

// An object with inline room for two records, as a woody internode has
// room for its growth records.
class Roomy : public OrvexObject {
 public:
  Roomy() : OrvexObject(room_, 2) {}
  ~Roomy() override { releaseRecords(); }

 private:
  Record room_[2] = {};
};

TEST_F(RecordStore, RecordsSpillPastTheInlineRoomAndKeepTheirValues) {
  // Past the room, and past each growth of the heap array after it, every
  // record keeps its value, and removing from the middle keeps the others.
  auto object = std::make_unique<Roomy>();
  const char* keys[] = {"length", "volume", "ring number", "us", "cs", "fc", "a", "b", "c", "d"};
  std::vector<float*> values;
  for (const char* k : keys) {
    values.push_back(new float(1.0f));
    object->addAdditionalData(k, values.back());
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(object->getAdditionalData(keys[i]), values[i]) << k;
  }
  EXPECT_EQ(object->additionalDataCount(), 10u);
  clearFrees();
  object->removeAdditionalData("volume");
  EXPECT_TRUE(wasFreed(values[1]));
  EXPECT_EQ(object->getAdditionalData("volume"), nullptr);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 1) {
      EXPECT_EQ(object->getAdditionalData(keys[i]), values[i]) << keys[i];
    }
  }
  clearFrees();
  object.reset();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 1) {
      EXPECT_TRUE(wasFreed(values[i])) << keys[i];
    }
  }
}

// Settling moves the object's own numbers into their records: the figures
// and the records' rules stay, each heap block is released once, and a
// settled value keeps its new address for as long as its record lives.
TEST_F(RecordStore, SettledValuesKeepTheirFiguresAndRules) {
  struct Big : OrvexObject {
    Big() : OrvexObject(room_, 8) {}
    ~Big() override { releaseRecords(); }
    Record room_[8] = {};
  };
  auto object = std::make_unique<Big>();
  float* length = new float(12.5f);
  int32_t* rings = new int32_t(4);
  auto* surfaces = new std::vector<float>{1.0f};
  float borrowed = 3.0f;
  float* fork = new float(0.75f);
  object->addAdditionalData("length", length);
  object->addAdditionalData("ring number", rings);
  object->addAdditionalData("ring surface", surfaces);
  object->addAdditionalData("b", static_cast<void*>(&borrowed));
  object->addAdditionalData("fc", fork);
  clearFrees();
  object->settleValues();
  EXPECT_TRUE(wasFreed(length));
  EXPECT_TRUE(wasFreed(rings));
  EXPECT_TRUE(wasFreed(fork));
  EXPECT_FALSE(wasFreed(surfaces));  // vectors only move into room made for them
  EXPECT_EQ(object->getAdditionalData("ring surface"), surfaces);
  EXPECT_EQ(object->getAdditionalData("b"), &borrowed);

  auto* settledLength = static_cast<float*>(object->getAdditionalData("length"));
  auto* settledRings = static_cast<int32_t*>(object->getAdditionalData("ring number"));
  ASSERT_NE(settledLength, nullptr);
  ASSERT_NE(settledRings, nullptr);
  EXPECT_EQ(*settledLength, 12.5f);
  EXPECT_EQ(*settledRings, 4);
  *settledLength = 13.0f;  // changed in place, as the plug-in does
  EXPECT_EQ(*static_cast<float*>(object->getAdditionalData("length")), 13.0f);

  // Handing the settled pointer back, by modify or add, keeps the value.
  object->modifyAdditionalData("length", settledLength);
  object->addAdditionalData("length", settledLength);
  EXPECT_EQ(object->getAdditionalData("length"), settledLength);
  EXPECT_EQ(*settledLength, 13.0f);
  object->settleValues();  // settling again changes nothing
  EXPECT_EQ(object->getAdditionalData("length"), settledLength);

  // Removing a record before others leaves them where they are; a removed
  // settled value releases nothing, and its key comes back as a new record.
  clearFrees();
  object->removeAdditionalData("length");
  EXPECT_EQ(freedCount.load(), 0);
  EXPECT_EQ(object->getAdditionalData("length"), nullptr);
  EXPECT_EQ(object->getAdditionalData("ring number"), settledRings);
  EXPECT_EQ(object->additionalDataCount(), 4u);
  float* again = new float(1.0f);
  object->addAdditionalData("length", again);
  EXPECT_EQ(object->getAdditionalData("length"), again);
  EXPECT_EQ(object->getAdditionalData("ring number"), settledRings);
  EXPECT_EQ(object->additionalDataCount(), 5u);

  // A replaced settled value releases nothing; the new one is owned.
  int32_t* replacement = new int32_t(9);
  clearFrees();
  object->addAdditionalData("ring number", replacement);
  EXPECT_EQ(freedCount.load(), 0);
  EXPECT_EQ(object->getAdditionalData("ring number"), replacement);
  clearFrees();
  object.reset();
  EXPECT_TRUE(wasFreed(replacement));
  EXPECT_TRUE(wasFreed(again));
  EXPECT_TRUE(wasFreed(surfaces));
}

// Settling does nothing for an object with no value stored since the last
// one; every way of storing a value counts, alone after a settling.
TEST_F(RecordStore, EachWayOfStoringAValueIsSettledNext) {
  struct Room7 : OrvexObject {
    Room7() : OrvexObject(room_, 7) {}
    ~Room7() override { releaseRecords(); }
    Record room_[7] = {};
  };
  using Store = void (*)(OrvexObject&, float*);
  const struct {
    const char* how;
    Store store;
  } ways[] = {
      {"a new key", [](OrvexObject& o, float* v) { o.addAdditionalData("cs", v); }},
      {"a key added over its record", [](OrvexObject& o, float* v) { o.addAdditionalData("length", v); }},
      {"a modified record", [](OrvexObject& o, float* v) { o.modifyAdditionalData("length", v); }},
      {"a removed key added again", [](OrvexObject& o, float* v) {
         o.removeAdditionalData("fc");
         o.settleValues();
         o.addAdditionalData("fc", v);
       }},
  };
  for (const auto& way : ways) {
    Room7 object;
    object.addAdditionalData("length", new float(1.0f));
    object.addAdditionalData("fc", new float(0.5f));
    object.settleValues();
    float* value = new float(2.0f);
    way.store(object, value);
    clearFrees();
    object.settleValues();
    EXPECT_TRUE(wasFreed(value)) << way.how;
    for (const char* k : {"length", "fc", "cs"}) {
      const auto* at = static_cast<const char*>(object.getAdditionalData(k));
      const auto* begin = reinterpret_cast<const char*>(&object);
      if (at == nullptr) continue;
      EXPECT_TRUE(at >= begin && at < begin + sizeof object) << way.how << ", " << k;
    }
  }
}

TEST_F(RecordStore, SettledValuesStayPutWhenTheRecordsOutgrowTheirRoom) {
  auto object = std::make_unique<Roomy>();
  object->addAdditionalData("us", new float(2.0f));
  object->addAdditionalData("cs", new int32_t(5));
  object->settleValues();
  auto* us = static_cast<float*>(object->getAdditionalData("us"));
  auto* cs = static_cast<int32_t*>(object->getAdditionalData("cs"));
  for (const char* k : {"a", "b", "c", "d", "e"}) object->addAdditionalData(k, new float(0.0f));
  EXPECT_EQ(object->getAdditionalData("us"), us);
  EXPECT_EQ(object->getAdditionalData("cs"), cs);
  *us = 4.0f;
  EXPECT_EQ(*static_cast<float*>(object->getAdditionalData("us")), 4.0f);
  EXPECT_EQ(*cs, 5);
  // Records on the heap are not settled: their values stay where they are.
  float* a = static_cast<float*>(object->getAdditionalData("a"));
  object->settleValues();
  EXPECT_EQ(object->getAdditionalData("a"), a);
}

TEST_F(RecordStore, LongKeysAreRecordsLikeAnyOther) {
  // Keys past the packed length: their own, and never confused with a key
  // that shares their first bytes.
  auto object = std::make_unique<OrvexObject>();
  float* longer = new float(1.0f);
  float* longest = new float(2.0f);
  float* packed = new float(3.0f);
  object->addAdditionalData("conductive surface", longer);
  object->addAdditionalData("conductive surface of the path", longest);
  object->addAdditionalData("conductive surf", packed);  // 15 bytes: packed
  EXPECT_EQ(object->getAdditionalData("conductive surface"), longer);
  EXPECT_EQ(object->getAdditionalData("conductive surface of the path"), longest);
  EXPECT_EQ(object->getAdditionalData("conductive surf"), packed);
  EXPECT_EQ(object->getAdditionalData("conductive surfac"), nullptr);
  EXPECT_EQ(object->getAdditionalData(std::string("conductive surface\0", 19)), nullptr);

  float* replacement = new float(4.0f);
  clearFrees();
  object->addAdditionalData("conductive surface", replacement);
  EXPECT_TRUE(wasFreed(longer));
  EXPECT_EQ(object->getAdditionalData("conductive surface"), replacement);
  clearFrees();
  object->modifyAdditionalData("conductive surface of the path", new float(5.0f));
  EXPECT_TRUE(wasFreed(longest));
  object->addAdditionalData("conductive surface of the path", static_cast<void*>(nullptr));
  EXPECT_EQ(object->getAdditionalData("conductive surface of the path"), nullptr);
  EXPECT_EQ(object->additionalDataCount(), 2u);
  // Under LeakSanitizer: the kept key strings go with their records.
  object->removeAdditionalData("conductive surface");
  EXPECT_EQ(object->additionalDataCount(), 1u);
}

TEST_F(RecordStore, KeysWithEqualBytesButOtherLengthsDiffer) {
  // Zero padding must not make "a" and "a\0" one key, nor the empty key
  // and a key of NUL bytes.
  OrvexObject object;
  float* a = new float(1.0f);
  float* aNul = new float(2.0f);
  float* empty = new float(3.0f);
  object.addAdditionalData("a", a);
  object.addAdditionalData(std::string("a\0", 2), aNul);
  object.addAdditionalData(std::string(), empty);
  EXPECT_EQ(object.getAdditionalData("a"), a);
  EXPECT_EQ(object.getAdditionalData(std::string("a\0", 2)), aNul);
  EXPECT_EQ(object.getAdditionalData(std::string()), empty);
  EXPECT_EQ(object.getAdditionalData(std::string("\0", 1)), nullptr);
  EXPECT_EQ(object.getAdditionalData(std::string(15, '\0')), nullptr);
}

TEST_F(RecordStore, AnInternodesGrowthRecordsEachHaveASlotOfTheirOwn) {
  // In the room a woody internode brings, every growth record is found, or
  // found missing, at its first probe.
  const char* keys[] = {"length", "volume", "ring number", "ring surface", "us", "cs", "fc"};
  std::vector<uint32_t> slots;
  for (const char* k : keys) slots.push_back(OrvexObject::homeSlot(k, 7));
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(std::unique(slots.begin(), slots.end()), slots.end());
}

// Adds, replacements, removals and settling in random order, against a
// plain map, on rooms small enough that probes collide, wrap around and
// pass removed records, on a room that spills to the heap, and on a room
// whose free slots were handed another object's key numbers as hints.
TEST_F(RecordStore, ARandomMixOfCallsAgreesWithAMap) {
  struct Room7 : OrvexObject {
    Room7() : OrvexObject(room_, 7) {}
    ~Room7() override { releaseRecords(); }
    void hintFrom(const Room7& other) {
      uint32_t ids[7];
      other.slotKeys(ids, 7);
      hintSlotKeys(ids, 7);
    }
    Record room_[7] = {};
  };
  // The hints: keys other than the ones the mix starts with, in slots that
  // are not all theirs.
  Room7 donor;
  for (const char* k : {"fc", "a", "leaf surface", "cs", "b", "us", "volume"}) donor.addAdditionalData(k, new float(0.0f));
  const std::vector<std::string> keys = {"length", "volume", "ring number", "ring surface", "us", "cs", "fc",
                                         "a", "b", "leaf surface", "addedWoodVolume", "conductive surface",
                                         std::string(), std::string("a\0", 2)};
  std::mt19937 random(7);
  for (int object = 0; object < 4; ++object) {
    std::unique_ptr<OrvexObject> store;
    if (object == 0) store = std::make_unique<OrvexObject>();
    if (object == 1) store = std::make_unique<Roomy>();
    if (object == 2) store = std::make_unique<Room7>();
    if (object == 3) {
      auto hinted = std::make_unique<Room7>();
      hinted->hintFrom(donor);
      store = std::move(hinted);
    }
    std::map<std::string, float> model;
    // Room7's records move to the heap when an eighth is added, and then
    // nothing settles.
    bool spilled = false;
    for (int call = 0; call < 4000; ++call) {
      const std::string& key = keys[random() % keys.size()];
      const float figure = static_cast<float>(call);
      switch (random() % 5) {
        case 0:
        case 1:
          store->addAdditionalData(key, new float(figure));
          model[key] = figure;
          spilled = spilled || model.size() > 7;
          break;
        case 2:
          store->removeAdditionalData(key);
          model.erase(key);
          break;
        case 3:
          if (model.count(key)) {
            store->modifyAdditionalData(key, new float(figure));
            model[key] = figure;
          }
          break;
        default:
          store->settleValues();
          // Whatever call stored it, a value is in the object once settled.
          if (object >= 2 && !spilled) {
            const auto* begin = reinterpret_cast<const char*>(store.get());
            for (const auto& [k, figure] : model) {
              const auto* at = static_cast<const char*>(store->getAdditionalData(k));
              ASSERT_TRUE(at >= begin && at < begin + sizeof(Room7)) << "object " << object << ", call " << call << ", " << k;
            }
          }
          break;
      }
      ASSERT_EQ(store->additionalDataCount(), model.size()) << "object " << object << ", call " << call;
      for (const std::string& k : keys) {
        auto* value = static_cast<float*>(store->getAdditionalData(k));
        const auto it = model.find(k);
        ASSERT_EQ(value != nullptr, it != model.end()) << "object " << object << ", call " << call << ", " << k;
        if (value) {
          ASSERT_EQ(*value, it->second) << "object " << object << ", call " << call << ", " << k;
        }
      }
    }
  }
}

TEST_F(RecordStore, LookupsAllocateNothing) {
  // The busiest object: an internode with all its records, the longest key
  // included.
  OrvexObject object;
  const char* keys[] = {"length", "volume", "ring number", "ring surface", "us", "cs", "fc", "addedWoodVolume"};
  for (const char* k : keys) object.addAdditionalData(k, new float(0.0f));

  const long before = allocations.load();
  void* found = nullptr;
  for (int round = 0; round < 100; ++round) {
    for (const char* k : keys) {
      found = object.getAdditionalData(k);
      object.modifyAdditionalData(k, found);
    }
    found = object.getAdditionalData("leaf surface");
  }
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_EQ(found, nullptr);
}

// Keys are numbered once for the whole process. Past the store's count a new
// key is refused with an error before anything changes: the value stays the
// caller's, and the keys already known work on.
TEST_F(RecordStore, ANewKeyPastTheProcesssCountIsRefusedAndTheValueStaysTheCallers) {
  OrvexObject object;
  object.addAdditionalData("length", new float(1.0f));
  bool refused = false;
  for (int i = 0; i < 3000000; ++i) {
    const std::string key = (i % 2 ? "long key number " : "k") + std::to_string(i);
    auto* value = new float(2.0f);
    try {
      object.addAdditionalData(key, value);
    } catch (const std::length_error& e) {
      refused = true;
      EXPECT_NE(std::string(e.what()).find("record keys"), std::string::npos) << e.what();
      EXPECT_EQ(object.getAdditionalData(key), nullptr);
      delete value;  // still the caller's
      break;
    }
    object.removeAdditionalData(key);
  }
  ASSERT_TRUE(refused);
  EXPECT_EQ(object.additionalDataCount(), 1u);
  EXPECT_EQ(*static_cast<float*>(object.getAdditionalData("length")), 1.0f);
  object.addAdditionalData("k0", new float(3.0f));
  EXPECT_EQ(*static_cast<float*>(object.getAdditionalData("k0")), 3.0f);
}

}  // namespace
