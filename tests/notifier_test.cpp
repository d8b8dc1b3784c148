#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "framework/notifier.h"

namespace {

using Orvex::notifier;
using Orvex::paramMsg;
using Orvex::subscriber;

using Channel = messageOrvexPlant;
using Registry = notifier<Channel>;

class Probe;
std::vector<Probe*> calls;  // every handler call, in order

class Probe : public subscriber<Channel> {
 public:
  explicit Probe(void* owner_, std::function<void(Probe*, paramMsg*)> action = nullptr)
      : subscriber<Channel>(owner_), action_(std::move(action)) {}
  void on_notify(const Channel&, paramMsg* param) override {
    calls.push_back(this);
    if (action_) action_(this, param);
  }
  void setAction(std::function<void(Probe*, paramMsg*)> action) { action_ = std::move(action); }

 private:
  std::function<void(Probe*, paramMsg*)> action_;
};

std::vector<Probe*> sorted(std::vector<Probe*> v) {
  std::sort(v.begin(), v.end());
  return v;
}

bool isActive(const Probe* p) {
  const auto& map = std::as_const(Registry::instance()).get_subscriber_map();
  auto it = map.find(const_cast<Probe*>(p));
  return it != map.end() && it->second;
}

int ownerA = 0;
int ownerB = 0;

// The registry is process-wide; every case starts and ends with it empty.
class Channel_ : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    Registry::instance().cull_unregistered_subscribers();
    ASSERT_EQ(Registry::instance().get_nb_subscriber(), 0);
  }
  void TearDown() override {
    probes.clear();
    Registry::instance().cull_unregistered_subscribers();
    EXPECT_EQ(Registry::instance().get_nb_subscriber(), 0);
  }
  Probe* add(void* owner, std::function<void(Probe*, paramMsg*)> action = nullptr) {
    probes.push_back(std::make_unique<Probe>(owner, std::move(action)));
    return probes.back().get();
  }
  void notify(void* owner = nullptr) {
    paramMsg param;
    Registry::instance().notify(Channel{}, &param, owner);
  }
  std::vector<std::unique_ptr<Probe>> probes;
};

TEST_F(Channel_, EntriesLiveUntilAnErasurePass) {
  Registry& r = Registry::instance();
  Probe* a = add(&ownerA);
  Probe* b = add(&ownerA);
  EXPECT_EQ(r.get_nb_subscriber(), 2);
  r.register_subscriber(a);  // twice: still one entry
  r.register_subscriber(nullptr);
  EXPECT_EQ(r.get_nb_subscriber(), 2);

  r.unregister_subscriber(a);
  r.unregister_subscriber(a);
  r.unregister_subscriber(nullptr);
  EXPECT_EQ(r.get_nb_subscriber(), 2);  // inactive, still counted
  EXPECT_FALSE(isActive(a));

  r.register_subscriber(a);  // reactivated before any pass: the same entry
  EXPECT_EQ(r.get_nb_subscriber(), 2);
  notify();
  EXPECT_EQ(calls, sorted({a, b}));

  r.unregister_subscriber(b);
  calls.clear();
  notify();
  EXPECT_EQ(calls, std::vector<Probe*>{a});
  EXPECT_EQ(r.get_nb_subscriber(), 1);  // erased by the pass at the end of notify

  r.unregister_subscriber(a);
  r.cull_unregistered_subscribers();
  EXPECT_EQ(r.get_nb_subscriber(), 0);
  notify();  // empty registry: nothing to call
  EXPECT_EQ(calls, std::vector<Probe*>{a});
}

TEST_F(Channel_, NotifyWalksActiveEntriesInPointerOrderForTheOwner) {
  std::vector<Probe*> ofA;
  std::vector<Probe*> all;
  for (int i = 0; i < 8; ++i) {
    void* owner = i % 3 == 0 ? static_cast<void*>(&ownerA) : i % 3 == 1 ? &ownerB : nullptr;
    Probe* p = add(owner);
    all.push_back(p);
    if (owner == &ownerA) ofA.push_back(p);
  }
  Registry::instance().unregister_subscriber(all[3]);  // one of owner A, inactive
  ofA.erase(std::find(ofA.begin(), ofA.end(), all[3]));
  all.erase(all.begin() + 3);

  notify(&ownerA);
  EXPECT_EQ(calls, sorted(ofA));
  calls.clear();
  notify(nullptr);
  EXPECT_EQ(calls, sorted(all));
  calls.clear();
  int stranger = 0;
  notify(&stranger);
  EXPECT_TRUE(calls.empty());
}

TEST_F(Channel_, HandlersSeeEachOthersValue) {
  for (int id = 1; id <= 3; ++id) {
    add(nullptr, [id](Probe*, paramMsg* p) { p->value = p->value * 10 + id; });
  }
  // Each handler appends its id; the walk order decides the digits.
  double expected = 0.5;
  for (Probe* p : sorted({probes[0].get(), probes[1].get(), probes[2].get()})) {
    const int id = p == probes[0].get() ? 1 : p == probes[1].get() ? 2 : 3;
    expected = expected * 10 + id;
  }
  paramMsg param;
  param.value = 0.5;
  Registry::instance().notify(Channel{}, &param, nullptr);
  EXPECT_EQ(param.value, expected);
}

TEST_F(Channel_, AThrowingHandlerDoesNotStopTheWalk) {
  add(nullptr, [](Probe*, paramMsg*) { throw std::runtime_error("handler failed"); });
  add(nullptr, [](Probe*, paramMsg*) { throw 42; });
  add(nullptr);
  EXPECT_NO_THROW(notify());
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_NO_THROW(Registry::notify_subscriber(probes[0].get(), Channel{}, nullptr));
}

TEST_F(Channel_, NotifySubscriberIgnoresFlagOwnerAndMap) {
  Probe* p = add(&ownerB, [](Probe*, paramMsg* m) { m->value = 2.0; });
  Registry::instance().unregister_subscriber(p);
  paramMsg param;
  Registry::notify_subscriber(p, Channel{}, &param);
  Registry::notify_subscriber(nullptr, Channel{}, &param);
  EXPECT_EQ(calls, std::vector<Probe*>{p});
  EXPECT_EQ(param.value, 2.0);
  EXPECT_FALSE(isActive(p));
  EXPECT_EQ(Registry::instance().get_nb_subscriber(), 1);
}

TEST_F(Channel_, HandlerDestroyingALaterSubscriber) {
  add(nullptr);
  add(nullptr);
  add(nullptr);
  std::vector<Probe*> order = sorted({probes[0].get(), probes[1].get(), probes[2].get()});
  Probe* first = order[0];
  Probe* last = order[2];
  first->setAction([this, last](Probe*, paramMsg*) {
    for (auto& p : probes) {
      if (p.get() == last) p.reset();
    }
  });
  notify();
  EXPECT_EQ(calls, (std::vector<Probe*>{order[0], order[1]}));
  EXPECT_EQ(Registry::instance().get_nb_subscriber(), 2);
}

TEST_F(Channel_, HandlerDestroyingItselfAndEarlierOnes) {
  add(nullptr);
  add(nullptr);
  std::vector<Probe*> order = sorted({probes[0].get(), probes[1].get()});
  Probe* second = order[1];
  second->setAction([this](Probe*, paramMsg*) { probes.clear(); });
  notify();
  EXPECT_EQ(calls, order);
  EXPECT_EQ(Registry::instance().get_nb_subscriber(), 0);
}

TEST_F(Channel_, HandlerCreatingASubscriber) {
  Probe* creator = add(nullptr);
  Probe* created = nullptr;
  creator->setAction([&](Probe*, paramMsg*) {
    if (!created) created = add(nullptr);
  });
  notify();
  ASSERT_NE(created, nullptr);
  // Visited in the same walk exactly when it sorts after its creator.
  const bool calledInWalk = std::count(calls.begin(), calls.end(), created) == 1;
  EXPECT_EQ(calledInWalk, created > creator);
  calls.clear();
  notify();
  EXPECT_EQ(calls, sorted({creator, created}));
}

TEST_F(Channel_, CullWaitsForTheWalk) {
  Probe* a = add(nullptr);
  Probe* b = add(nullptr);
  a->setAction([b](Probe*, paramMsg*) {
    Registry::instance().unregister_subscriber(b);
    Registry::instance().cull_unregistered_subscribers();
    EXPECT_EQ(Registry::instance().get_nb_subscriber(), 2);
  });
  b->setAction([a](Probe*, paramMsg*) {
    Registry::instance().unregister_subscriber(a);
    Registry::instance().cull_unregistered_subscribers();
    EXPECT_EQ(Registry::instance().get_nb_subscriber(), 2);
  });
  notify();
  EXPECT_EQ(calls.size(), 1u);  // whichever runs first silences the other
  EXPECT_EQ(Registry::instance().get_nb_subscriber(), 1);
}

TEST_F(Channel_, LockAndMapAreTheRegistrysOwn) {
  Registry& r = Registry::instance();
  const Registry& cr = r;
  EXPECT_EQ(&r.get_lock(), &cr.get_lock());
  EXPECT_EQ(&r.get_lock(), &Registry::instance().get_lock());
  ASSERT_TRUE(r.get_lock().try_lock());  // no operation holds it
  Probe* p = add(nullptr);
  notify();
  r.get_lock().unlock();
  EXPECT_EQ(cr.get_subscriber_map().size(), 1u);
  EXPECT_TRUE(cr.get_subscriber_map().at(p));
}

// A handler that notifies its own channel again. The nested walk must not
// erase the entry the outer walk stands on, even when that entry has just
// been deactivated; ASan reports the use of an erased map node otherwise.
TEST_F(Channel_, NestedNotifyOnTheSameChannel) {
  for (int i = 0; i < 4; ++i) add(nullptr);
  std::vector<Probe*> order = sorted({probes[0].get(), probes[1].get(), probes[2].get(), probes[3].get()});
  Probe* outer = order[1];
  int depth = 0;
  outer->setAction([this, &depth](Probe* self, paramMsg*) {
    if (depth++ > 0) return;
    auto* fixture = this;  // the closure dies with `self` just below
    for (auto& p : fixture->probes) {
      if (p.get() == self) p.reset();  // the outer walk stands on this entry
    }
    fixture->notify();
    EXPECT_EQ(Registry::instance().get_nb_subscriber(), 4);  // erasure waits for the outer walk
  });
  notify();
  // Outer: 0, 1 (nests: 0, 2, 3), then 2, 3.
  EXPECT_EQ(calls, (std::vector<Probe*>{order[0], order[1], order[0], order[2], order[3], order[2], order[3]}));
  EXPECT_EQ(Registry::instance().get_nb_subscriber(), 3);

  // A nested walk on a registry the outer handler leaves alone still erases
  // when the outermost walk ends.
  Probe* inner = order[3];
  inner->setAction([&](Probe* self, paramMsg*) {
    if (depth++ > 1) return;
    Registry::instance().unregister_subscriber(self);
    notify();
  });
  calls.clear();
  notify();
  EXPECT_EQ(calls, (std::vector<Probe*>{order[0], order[2], order[3], order[0], order[2]}));
  EXPECT_EQ(Registry::instance().get_nb_subscriber(), 2);
}


// A registry walks one owner's entries through its filing by owner; once its
// map has been handed out for writing it walks the map itself, as it always
// did. A scripted stand of subscribers in a fixed arena (addresses ascend
// with the slot) runs on both kinds of registry, and every handler call,
// nested walk and entry count must agree.
int scriptOwners[3];

template <class C>
class Script {
 public:
  static constexpr int kSlots = 16;

  Script(std::uint32_t seed, bool handOutMap) : rng_(seed) {
    if (handOutMap) notifier<C>::instance().get_subscriber_map();
  }
  ~Script() {
    for (int i = 0; i < kSlots; ++i) {
      if (live_[i]) destroy(i);
    }
    notifier<C>::instance().cull_unregistered_subscribers();
  }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  // The log: a slot per handler call, kNestedBegin/kNestedEnd around nested
  // walks, kCount - n for the number of entries after each outer operation.
  std::vector<long> run(int operations) {
    for (int i = 0; i < operations; ++i) {
      if (draw(2) == 0) {
        notifyFor(draw(4));
      } else {
        act(false);
      }
      log_.push_back(kCount - notifier<C>::instance().get_nb_subscriber());
    }
    return log_;
  }

  static constexpr long kNestedBegin = -1;
  static constexpr long kNestedEnd = -2;
  static constexpr long kCount = -10;

 private:
  class Slot : public subscriber<C> {
   public:
    Slot(Script* script, int slot, void* owner_) : subscriber<C>(owner_), script_(script), slot_(slot) {}
    // May destroy this very subscriber: nothing of it is touched after.
    void on_notify(const C&, paramMsg*) override { script_->handled(slot_); }

   private:
    Script* script_;
    int slot_;
  };

  static void* ownerOf(int k) { return k < 3 ? static_cast<void*>(&scriptOwners[k]) : nullptr; }
  int draw(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
  Slot* at(int i) { return reinterpret_cast<Slot*>(storage_[i]); }
  void create(int i, int owner) {
    new (storage_[i]) Slot(this, i, ownerOf(owner));
    live_[i] = true;
  }
  void destroy(int i) {
    live_[i] = false;
    at(i)->~Slot();
  }
  void notifyFor(int owner) {
    paramMsg param;
    notifier<C>::instance().notify(C{}, &param, ownerOf(owner));
  }

  void handled(int slot) {
    log_.push_back(slot);
    if (draw(3) == 0) act(true);
  }

  // One change to the stand, from a handler or between walks.
  void act(bool inWalk) {
    const int i = draw(kSlots);
    switch (draw(inWalk ? 8 : 7)) {
      case 0:
        if (!live_[i]) create(i, draw(4));
        break;
      case 1:
        if (live_[i]) destroy(i);
        break;
      case 2:  // another subscriber where this one stood, of any owner
        if (live_[i]) destroy(i);
        create(i, draw(4));
        break;
      case 3:  // a dead slot too: its key is never followed
        notifier<C>::instance().unregister_subscriber(at(i));
        break;
      case 4:
        if (live_[i]) notifier<C>::instance().register_subscriber(at(i));
        break;
      case 5:
        if (depth_ < 2) {
          ++depth_;
          log_.push_back(kNestedBegin);
          notifyFor(draw(4));
          log_.push_back(kNestedEnd);
          --depth_;
        }
        break;
      case 6:
        notifier<C>::instance().cull_unregistered_subscribers();
        break;
      case 7:
        throw std::runtime_error("handler failed");
    }
  }

  std::minstd_rand rng_;
  alignas(Slot) unsigned char storage_[kSlots][sizeof(Slot)];
  bool live_[kSlots] = {};
  std::vector<long> log_;
  int depth_ = 0;
};

TEST(ChannelByOwner, WalksMeetTheSameEntriesInTheSameOrderAsTheWholeMap) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    std::vector<long> filed;
    std::vector<long> mapped;
    {
      Script<messageOrvexHierarc> script(seed, false);
      filed = script.run(400);
    }
    {
      Script<messageOrvexPlantDelete> script(seed, true);
      mapped = script.run(400);
    }
    const auto calls = std::count_if(mapped.begin(), mapped.end(), [](long e) { return e >= 0; });
    ASSERT_GT(calls, 100) << "seed " << seed;  // the script reaches the handlers
    const auto diverges = std::mismatch(filed.begin(), filed.end(), mapped.begin(), mapped.end());
    ASSERT_TRUE(diverges.first == filed.end() && diverges.second == mapped.end())
        << "seed " << seed << ": the logs part at entry " << (diverges.first - filed.begin()) << " of "
        << filed.size() << " and " << mapped.size();
  }
  EXPECT_EQ(notifier<messageOrvexHierarc>::instance().get_nb_subscriber(), 0);
  EXPECT_EQ(notifier<messageOrvexPlantDelete>::instance().get_nb_subscriber(), 0);
}

// What is changed through the map handed out for writing is seen from the
// walk in progress on: an entry erased there, a flag cleared, a key put in.
using HandOutChannel = messageOrvexGeomElemCone;
std::vector<const void*> heard;

struct Heard : subscriber<HandOutChannel> {
  Heard() : subscriber<HandOutChannel>(&ownerA) {}
  void on_notify(const HandOutChannel&, paramMsg*) override {
    heard.push_back(this);
    if (then) then();
  }
  std::function<void()> then;
};

TEST(ChannelByOwner, ChangesThroughTheMapReachTheWalks) {
  notifier<HandOutChannel>& r = notifier<HandOutChannel>::instance();
  Heard p[3];  // ascending addresses
  auto notifyA = [&] {
    heard.clear();
    paramMsg param;
    r.notify(HandOutChannel{}, &param, &ownerA);
    return heard;
  };
  using Heards = std::vector<const void*>;
  ASSERT_EQ(notifyA(), (Heards{&p[0], &p[1], &p[2]}));

  p[0].then = [&] { r.get_subscriber_map().erase(&p[1]); };
  EXPECT_EQ(notifyA(), (Heards{&p[0], &p[2]}));
  p[0].then = nullptr;

  r.get_subscriber_map()[&p[2]] = false;
  EXPECT_EQ(notifyA(), Heards{&p[0]});
  EXPECT_EQ(r.get_nb_subscriber(), 1);  // the cleared flag was erased after the walk

  r.get_subscriber_map().emplace(&p[1], true);
  r.get_subscriber_map().emplace(nullptr, true);  // a null key is passed over
  EXPECT_EQ(notifyA(), (Heards{&p[0], &p[1]}));
  r.get_subscriber_map().erase(nullptr);
}

// Fails the n-th allocation of this thread from now on (0: none fails).
thread_local int failingAllocation = 0;

}  // namespace

// Through pointers, so that the compiler does not take the C library's calls
// for a mismatch with new and delete.
void* (*const volatile heapAllocate)(std::size_t) = std::malloc;
void (*const volatile heapRelease)(void*) = std::free;

void* operator new(std::size_t size) {
  if (failingAllocation > 0 && --failingAllocation == 0) throw std::bad_alloc();
  if (void* p = heapAllocate(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { heapRelease(p); }
void operator delete(void* p, std::size_t) noexcept { heapRelease(p); }

namespace {

// Whichever allocation of a registration fails, the registry is left as it
// was: the entry counts, and its owner's walk, are those before.
TEST_F(Channel_, AFailedRegistrationLeavesTheRegistryAsItWas) {
  Probe* a = add(&ownerA);
  alignas(Probe) unsigned char room[sizeof(Probe)];
  int failing = 1;
  for (;; ++failing) {
    failingAllocation = failing;
    Probe* b = nullptr;
    try {
      b = new (room) Probe(&ownerA);
    } catch (const std::bad_alloc&) {
    }
    failingAllocation = 0;
    calls.clear();
    notify(&ownerA);
    if (b) {
      EXPECT_EQ(calls, sorted({a, b}));
      b->~Probe();
      break;
    }
    EXPECT_EQ(Registry::instance().get_nb_subscriber(), 1) << "allocation " << failing;
    EXPECT_EQ(calls, std::vector<Probe*>{a}) << "allocation " << failing;
  }
  EXPECT_GT(failing, 1);  // the registration allocates
}
}  // namespace
