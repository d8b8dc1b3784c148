// stemwatch: a plug-in that watches the wood a plant puts on.
//
// At every growth step (the begin-geometry notification of its own plant)
// it prints the step's clock and the plant's "addedWoodVolume", the record
// the pipe model leaves on the plant for other components of the host. When
// the pipe model is not running on the same plant, the record is not there
// and the line says so.

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "framework/notifier.h"
#include "handlers/RecordKeys.h"
#include "host/OrvexObject.h"
#include "host/Scheduler.h"
#include "plugin/PluginEntry.h"

namespace {

class StemWatch : public Orvex::subscriber<messageOrvexBeginGeomCompute> {
 public:
  // `owner` is the host object of the plant: the channel calls this handler
  // for that plant only, and its records are where the pipe model writes.
  explicit StemWatch(void* owner) : Orvex::subscriber<messageOrvexBeginGeomCompute>(owner) {}

  void on_notify(const messageOrvexBeginGeomCompute&, Orvex::paramMsg*) override {
    const double clock = Scheduler::instance()->getTopClock();
    const auto* plant = static_cast<const OrvexObject*>(owner);
    const void* added = plant->getAdditionalData(records::kAddedWoodVolume.string());
    std::cout << "stemwatch: step " << clock << ": added wood volume ";
    if (added) {
      std::cout << *static_cast<const float*>(added) << " cm3";
    } else {
      std::cout << "not recorded (no pipe model on this plant)";
    }
    std::cout << std::endl;
  }
};

// The plug-in keeps what it starts: the host never frees a plug-in's object
// unless it knows its type, so the watchers live as long as the module.
std::vector<std::unique_ptr<StemWatch>>& watchers() {
  static std::vector<std::unique_ptr<StemWatch>> all;
  return all;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) PipeModel* StartPlugin(const std::string& paramFile, void* owner) {
  std::cout << "stemwatch: watching a plant (parameters " << paramFile << " not needed)" << std::endl;
  watchers().push_back(std::make_unique<StemWatch>(owner));
  // The entry's type is fixed; the object behind it is the plug-in's own.
  return reinterpret_cast<PipeModel*>(watchers().back().get());
}
