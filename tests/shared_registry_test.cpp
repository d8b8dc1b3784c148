// The host and a dlopen'ed plug-in built with hidden visibility must reach
// one and the same registry per channel.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "framework/notifier.h"

namespace {

using Channel = messageGeom;
using Registry = Orvex::notifier<Channel>;

// Counts its notifications, so the test can tell whether a notify filtered by owner passed the
// host by.
class HostSubscriber : public Orvex::subscriber<Channel> {
 public:
  explicit HostSubscriber(void* owner_) : Orvex::subscriber<Channel>(owner_) {}
  void on_notify(const Channel&, Orvex::paramMsg*) override { ++calls; }
  int calls = 0;
};

class Probe {
 public:
  // RTLD_LOCAL keeps the plug-in's symbols out of the global scope, so other modules don't bind to
  // them. RTLD_NOW makes an unresolved symbol fail here instead of at a later call.
  Probe() : handle_(dlopen(REGISTRY_PROBE_PLUGIN, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) error_ = dlerror();
  }
  ~Probe() {
    if (handle_) dlclose(handle_);
  }
  // A copy would hold the same handle and close it a second time.
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

  template <class F>
  F* symbol(const char* name) {
    // A null handle may be taken as the default search scope, so check loaded() before calling
    // this.
    void* s = dlsym(handle_, name);
    if (!s) ADD_FAILURE() << "missing symbol " << name << ": " << dlerror();
    return reinterpret_cast<F*>(s);
  }

 private:
  void* handle_;
  std::string error_;
};

TEST(SharedRegistry, HostAndPluginReachTheSameRegistry) {
  Probe probe;
  ASSERT_TRUE(probe.loaded()) << probe.error();
  auto* address = probe.symbol<const void*()>("probe_registry_address");
  auto* count = probe.symbol<int()>("probe_subscriber_count");
  auto* sees = probe.symbol<bool(const void*)>("probe_sees_subscriber");
  auto* make = probe.symbol<void*(void*)>("probe_make_subscriber");
  auto* calls = probe.symbol<int(void*)>("probe_calls");
  auto* destroy = probe.symbol<void(void*)>("probe_destroy_subscriber");
  // Each failed lookup has already reported its name without stopping the test. This stops it
  // before a null pointer is called.
  ASSERT_TRUE(address && count && sees && make && calls && destroy);

  Registry& registry = Registry::instance();
  // Entries already deactivated would inflate the baseline and then vanish at the cull below,
  // breaking the before + 1 check.
  registry.cull_unregistered_subscribers();
  const int before = registry.get_nb_subscriber();

  EXPECT_EQ(address(), static_cast<const void*>(&registry));

  int hostOwner = 0;
  int pluginOwner = 0;
  // Declared after probe, so it is destroyed while the plug-in is still loaded.
  HostSubscriber host(&hostOwner);
  EXPECT_EQ(count(), before + 1);
  EXPECT_TRUE(sees(&host));

  void* plugged = make(&pluginOwner);
  EXPECT_EQ(registry.get_nb_subscriber(), before + 2);

  // The host's notify for the plug-in's owner reaches the plug-in only.
  Orvex::paramMsg param;
  registry.notify(Channel{}, &param, &pluginOwner);
  EXPECT_EQ(calls(plugged), 1);
  EXPECT_EQ(host.calls, 0);
  EXPECT_EQ(param.value, 1.0);

  // A null owner reaches both subscribers: the plug-in goes from 1 to 2, the host from 0 to 1.
  registry.notify(Channel{}, &param, nullptr);
  EXPECT_EQ(calls(plugged), 2);
  EXPECT_EQ(host.calls, 1);

  // The plug-in's destructor deactivates the host-visible entry.
  destroy(plugged);
  EXPECT_EQ(count(), before + 2);
  registry.cull_unregistered_subscribers();
  EXPECT_EQ(count(), before + 1);
  EXPECT_EQ(registry.get_nb_subscriber(), before + 1);
}

}  // namespace
