#pragma once

#include <iterator>
#include <map>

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

  void* owner;  // compared by the owner filter of notify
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
      it->second = true;
      return;
    }
    subscriber_map.emplace_hint(it, s, true);
  }

  void unregister_subscriber(subscriber<T>* s) {
    if (!s) return;
    auto it = subscriber_map.find(s);
    if (it != subscriber_map.end()) it->second = false;
  }

  int get_nb_subscriber() const { return static_cast<int>(subscriber_map.size()); }

  // Calls every active subscriber in ascending pointer order, only those of
  // `owner` when it is not null. Exceptions of handlers are swallowed.
  void notify(const T& message, paramMsg* param, void* owner) {
    if (subscriber_map.empty()) return;
    {
      WalkGuard guard(walk_depth);
      for (auto it = subscriber_map.begin(); it != subscriber_map.end(); ++it) {
        if (!it->second || !it->first) continue;
        subscriber<T>* s = it->first;
        if (owner && s->owner != owner) continue;
        call(s, message, param);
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
  map_type& get_subscriber_map() { return subscriber_map; }
  const map_type& get_subscriber_map() const { return subscriber_map; }

 private:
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

  // One ordered pass; same result as restarting from the smallest key after
  // each erasure, without the quadratic cost.
  void erase_inactive() {
    for (auto it = subscriber_map.begin(); it != subscriber_map.end();) {
      it = it->second ? std::next(it) : subscriber_map.erase(it);
    }
  }

  orxMutex lock;
  map_type subscriber_map;
  int walk_depth = 0;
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
