#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <utility>

#include "framework/messages.h"
#include "framework/paramMsg.h"
#include "host/OrvexExport.h"
#include "host/orxMutex.h"

namespace Orvex {

template <class T>
class notifier;

// Base of every handler of channel T. Constructing registers with the
// channel's registry; destroying deactivates the entry (the registry erases
// it after its next walk).
template <class T>
class ORVEX_EXPORT subscriber {
 public:
  explicit subscriber(void* owner);
  virtual ~subscriber();
  subscriber(const subscriber&) = delete;
  subscriber& operator=(const subscriber&) = delete;

  virtual void on_notify(const T& message, paramMsg* param) = 0;

  // Compared by the owner filter of notify. Fixed for the subscriber's life:
  // the registry files each entry under it.
  void* const owner;
};


// The registry of channel T: one object per message type in the whole
// process. instance() is defined only in the host core library, which
// instantiates the sixteen registries and exports them; every other module
// (a plug-in built with hidden visibility among them) binds to those, so the
// host and the plug-ins reach the same registry.
//
// Entries are never erased during a walk: deactivation clears the flag, and
// the erasure pass runs when the outermost walk ends. A handler may thus
// create or destroy subscribers, or notify the same channel again, without
// any walk standing on an erased entry.
//
// Beside the map the registry files every entry under its subscriber's
// owner, so that a walk for one owner (one plant of a stand) visits that
// owner's entries alone, in the map's order, instead of every plant's; and it
// counts the inactive entries, so that the erasure pass after a walk costs
// nothing while there are none. Both are the registry's own bookkeeping of
// changes made through its operations. Once the map has been handed out for
// writing (the non-const get_subscriber_map) it may change behind the
// registry's back, and from then on every walk and erasure pass goes through
// the map itself; the const form leaves the filing in use.
template <class T>
class ORVEX_EXPORT notifier {
 public:
  using map_type = std::map<subscriber<T>*, bool>;

  static notifier& instance();

  notifier() = default;
  ~notifier() = default;
  notifier(const notifier&) = delete;
  notifier& operator=(const notifier&) = delete;

  void register_subscriber(subscriber<T>* s) {
    if (!s) return;
    // One search: the bound found is the hint for the insertion.
    auto it = subscriber_map.lower_bound(s);
    if (it != subscriber_map.end() && it->first == s) {
      if (!map_handed_out) {
        if (!it->second) --inactive;
        // A new subscriber at the address of a destroyed one.
        refile(s);
      }
      it->second = true;
      return;
    }
    auto entry = subscriber_map.emplace_hint(it, s, true);
    if (map_handed_out) return;
    try {
      file(s, entry);
    } catch (...) {
      subscriber_map.erase(entry);  // the map as it was
      throw;
    }
  }

  void unregister_subscriber(subscriber<T>* s) {
    if (!s) return;
    auto it = subscriber_map.find(s);
    if (it == subscriber_map.end()) return;
    if (it->second && !map_handed_out) ++inactive;
    it->second = false;
  }

  int get_nb_subscriber() const { return static_cast<int>(subscriber_map.size()); }

  // Calls every active subscriber in ascending pointer order, only those of
  // `owner` when it is not null. Exceptions of handlers are swallowed.
  void notify(const T& message, paramMsg* param, void* owner) {
    if (subscriber_map.empty()) return;
    {
      WalkGuard guard(walk_depth);
      if (owner && !map_handed_out) {
        walk_filed(message, param, owner);
      } else {
        walk_map(subscriber_map.begin(), message, param, owner);
      }
    }
    if (walk_depth == 0) erase_inactive();
  }

  // Calls `s` whatever its flag and owner; the map is not consulted.
  static void notify_subscriber(subscriber<T>* s, const T& message, paramMsg* param) {
    if (s) call(s, message, param);
  }

  // Erases inactive entries; inside a walk the erasure waits for its end.
  void cull_unregistered_subscribers() {
    if (subscriber_map.empty() || walk_depth > 0) return;
    erase_inactive();
  }

  orxMutex& get_lock() { return lock; }
  const orxMutex& get_lock() const { return lock; }
  map_type& get_subscriber_map() {
    map_handed_out = true;
    return subscriber_map;
  }
  const map_type& get_subscriber_map() const { return subscriber_map; }

 private:
  using entry_iterator = typename map_type::iterator;
  using filing = std::pair<void*, subscriber<T>*>;

  // By owner, then by the map's own order; an owner alone finds the first
  // filing of that owner.
  struct filing_order {
    using is_transparent = void;
    bool operator()(const filing& a, const filing& b) const {
      if (a.first != b.first) return std::less<void*>()(a.first, b.first);
      return std::less<subscriber<T>*>()(a.second, b.second);
    }
    bool operator()(const filing& a, void* owner) const { return std::less<void*>()(a.first, owner); }
    bool operator()(void* owner, const filing& b) const { return std::less<void*>()(owner, b.first); }
  };
  using filing_index = std::map<filing, entry_iterator, filing_order>;

  struct WalkGuard {
    explicit WalkGuard(int& depth) : depth_(depth) { ++depth_; }
    ~WalkGuard() { --depth_; }
    int& depth_;
  };

  static void call(subscriber<T>* s, const T& message, paramMsg* param) {
    try {
      s->on_notify(message, param);
    } catch (...) {
      // A handler's failure is its own; the other subscribers still hear.
    }
  }

  // The walk through the map, from `it` on; the next entry is taken after
  // each handler has returned.
  void walk_map(entry_iterator it, const T& message, paramMsg* param, void* owner) {
    for (; it != subscriber_map.end(); ++it) {
      if (!it->second || !it->first) continue;
      subscriber<T>* s = it->first;
      if (owner && s->owner != owner) continue;
      call(s, message, param);
    }
  }

  // The walk through `owner`'s filings: the same entries in the same order as
  // the walk through the map with the owner filter. The successor is taken
  // after each handler, so that an entry filed meanwhile is met when it sorts
  // after the one handled, as in the map; when the filing changed, it is
  // looked up again, since the handled entry may have moved.
  void walk_filed(const T& message, paramMsg* param, void* owner) {
    auto f = first_filing_of(owner);
    while (f != by_owner.end() && f->first.first == owner) {
      const filing at = f->first;
      const std::size_t before = filing_changes;
      if (f->second->second) call(at.second, message, param);
      if (map_handed_out) {
        // The handler took the map for writing: the filing may no longer
        // tell the map's entries.
        walk_map(subscriber_map.upper_bound(at.second), message, param, owner);
        return;
      }
      f = filing_changes == before ? std::next(f) : by_owner.upper_bound(at);
    }
  }

  // A plant's notifications come in runs: the owner's first filing is kept
  // until the filing changes.
  typename filing_index::iterator first_filing_of(void* owner) {
    if (owner != first_of.owner || filing_changes != first_of.changes) {
      first_of = {owner, filing_changes, by_owner.lower_bound(owner)};
    }
    return first_of.filing;
  }

  void file(subscriber<T>* s, entry_iterator entry) {
    auto f = by_owner.emplace(filing(s->owner, s), entry).first;
    ++filing_changes;
    try {
      filed_owner.emplace(s, s->owner);
    } catch (...) {
      by_owner.erase(f);
      throw;
    }
  }

  // Moves the filing of `s` under its subscriber's owner; the node is reused.
  void refile(subscriber<T>* s) {
    void*& filedUnder = filed_owner.find(s)->second;
    if (filedUnder == s->owner) return;
    auto node = by_owner.extract(filing(filedUnder, s));
    node.key().first = s->owner;
    by_owner.insert(std::move(node));
    ++filing_changes;
    filedUnder = s->owner;
  }

  // Every entry inactive now is erased, whenever it was deactivated: in one
  // ordered pass, the result of restarting from the smallest key after each
  // erasure without the quadratic cost.
  void erase_inactive() {
    if (map_handed_out) {
      by_owner.clear();
      filed_owner.clear();
      ++filing_changes;
      for (auto it = subscriber_map.begin(); it != subscriber_map.end();) {
        it = it->second ? std::next(it) : subscriber_map.erase(it);
      }
      return;
    }
    if (inactive == 0) return;
    for (auto f = by_owner.begin(); f != by_owner.end();) {
      if (f->second->second) {
        ++f;
        continue;
      }
      subscriber_map.erase(f->second);
      filed_owner.erase(f->first.second);
      f = by_owner.erase(f);
    }
    ++filing_changes;
    inactive = 0;
  }

  orxMutex lock;
  map_type subscriber_map;
  int walk_depth = 0;
  filing_index by_owner;                       // every entry of the map, by owner
  std::map<subscriber<T>*, void*> filed_owner;  // the owner each entry is filed under
  std::size_t inactive = 0;                     // entries whose flag is false
  std::size_t filing_changes = 0;               // filings made, moved or erased so far
  struct {
    void* owner;
    std::size_t changes;
    typename filing_index::iterator filing;
  } first_of{nullptr, 0, by_owner.end()};       // the first filing of the owner last walked
  bool map_handed_out = false;
};

template <class T>
subscriber<T>::subscriber(void* owner_) : owner(owner_) {
  notifier<T>::instance().register_subscriber(this);
}

template <class T>
subscriber<T>::~subscriber() {
  notifier<T>::instance().unregister_subscriber(this);
}

#define ORVEX_DECLARE_EXTERN_NOTIFIER(M)                      \
  extern template class ORVEX_EXPORT notifier<::M>;           \
  extern template class ORVEX_EXPORT subscriber<::M>;
ORVEX_FOR_EACH_MESSAGE(ORVEX_DECLARE_EXTERN_NOTIFIER)
#undef ORVEX_DECLARE_EXTERN_NOTIFIER

}  // namespace Orvex
