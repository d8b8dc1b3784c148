// A stand-in plug-in, built with the real plug-in's flags, that reports what
// it sees of one channel's registry.
#include <utility>

#include "framework/notifier.h"

// Gives a loading program unmangled entry points, visible even in a build that hides symbols by
// default, to compare this binary's notifier instance with its own. Subscribers cross the boundary
// as void pointers: made, queried and destroyed here, so their type stays private.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Channel = messageGeom;

class ProbeSubscriber : public Orvex::subscriber<Channel> {
 public:
  explicit ProbeSubscriber(void* owner_) : Orvex::subscriber<Channel>(owner_) {}
  void on_notify(const Channel&, Orvex::paramMsg* param) override {
    ++calls;
    // The increment lets the notifying side see that this subscriber ran; a null param still
    // counts as a call.
    if (param) param->value += 1.0;
  }
  int calls = 0;
};

}  // namespace

PROBE_EXPORT const void* probe_registry_address() { return &Orvex::notifier<Channel>::instance(); }

PROBE_EXPORT int probe_subscriber_count() { return Orvex::notifier<Channel>::instance().get_nb_subscriber(); }

PROBE_EXPORT bool probe_sees_subscriber(const void* s) {
  const auto& map = std::as_const(Orvex::notifier<Channel>::instance()).get_subscriber_map();
  for (const auto& entry : map) {
    // An entry whose value is false gives the same answer as an absent one.
    if (entry.first == s) return entry.second;
  }
  return false;
}

PROBE_EXPORT void* probe_make_subscriber(void* owner) { return new ProbeSubscriber(owner); }

// The cast is unchecked, so s must come from probe_make_subscriber and not yet be destroyed.
PROBE_EXPORT int probe_calls(void* s) { return static_cast<ProbeSubscriber*>(s)->calls; }

PROBE_EXPORT void probe_destroy_subscriber(void* s) { delete static_cast<ProbeSubscriber*>(s); }
