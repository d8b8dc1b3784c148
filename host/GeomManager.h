#pragma once

#include <vector>

#include "host/OrvexExport.h"

class BrancDUVE;
class DecompAxeLevel;
class Hierarc;
class TopoManager;

// Geometry record of an element: what the host asks a diameter or length
// for, and the answers it keeps.
struct GeomBranc;
struct ORVEX_EXPORT GeomElem {
  GeomBranc* brancGeom = nullptr;
  DecompAxeLevel* element = nullptr;
  double length = 0.0;
  double diameter = 0.0;
};

// Geometry record of an axis.
struct ORVEX_EXPORT GeomBranc {
  virtual ~GeomBranc();
  Hierarc* hierarc = nullptr;
  std::vector<GeomElem> elements;  // one per internode, base first
};

struct ORVEX_EXPORT GeomBrancCone : GeomBranc {};

// The geometry of one plant: its topology walk and its geometry records.
// An axis's record is kept on the axis itself, so that finding it is a load.
class ORVEX_EXPORT GeomManager {
 public:
  explicit GeomManager(TopoManager* topo);
  ~GeomManager();
  GeomManager(const GeomManager&) = delete;
  GeomManager& operator=(const GeomManager&) = delete;

  TopoManager* getTopoManager() { return topo_; }

  // Host side. The axis's record, created on first use; its elements follow
  // the axis's internodes (grown to their count, each pointing back here).
  GeomBranc& geomBrancOf(BrancDUVE* axis);
  const GeomBranc* findGeomBranc(const BrancDUVE* axis) const;
  void forget(BrancDUVE* axis);

 private:
  TopoManager* topo_;
};
