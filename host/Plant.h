#pragma once

#include <string>

#include "host/OrvexExport.h"
#include "host/OrvexObject.h"

class PlantBuilder;

// A plant as the plug-in sees it: the builder of its axis classes and its
// name. It is also the host object on whose behalf a plug-in runs, and so
// carries the plant-level records.
class ORVEX_EXPORT Plant : public OrvexObject {
 public:
  Plant(PlantBuilder* builder, std::string name);
  ~Plant() override;

  PlantBuilder* plantBuilder;
  std::string plantName;
};
