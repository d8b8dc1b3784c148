#pragma once

#include <string>

#include "framework/messages.h"
#include "framework/notifier.h"
#include "plugin/PipeModelExport.h"

class BrancDUVE;
class OrvexObject;
struct GeomBrancCone;

// The pipe-model engine of one model object: its parameters, the clock of its
// last growth step, and the growth step itself, run on every begin-geometry
// notification at a new clock value.
//
// Every field holds a defined value from construction on. The growth step
// runs only after a successful initialisation: a failed file initialisation
// leaves the engine subscribed but idle.
class PIPEMODEL_EXPORT Geom : public Orvex::subscriber<messageOrvexBeginGeomCompute> {
 public:
  // Subscribes to the begin-geometry channel under `owner`.
  explicit Geom(void* owner);
  ~Geom() override;

  // Default parameters; prints its banner, always true.
  bool init(void* owner);
  // Parameters from the file; prints the banner and the echo line, or the
  // reason of the failure, and returns false on failure.
  bool init(const std::string& paramFile, void* owner);

  // The growth step; param->subject is the plant's GeomManager.
  void on_notify(const messageOrvexBeginGeomCompute& message, Orvex::paramMsg* param) override;

  // Conductivity of a leaf axis since the last step: leaf length x diameter
  // x leafConductiveCoeff x elapsed clock time.
  float computeBranchUpperConductivity(BrancDUVE* axis);
  // The axis bears at least one leaf axis.
  bool hasLeaves(BrancDUVE* axis);
  // The axis bears, at its current internode, a woody axis that has an
  // internode and bears leaves.
  bool hasGreenBranch(BrancDUVE* axis);
  // Hook for a diffusion of conductivity along a cone; does nothing.
  void diffusion(GeomBrancCone* cone);

  // Ring creation on the internode the axis stands on: length, conductive
  // surface of the effective rings, passed to the carrying internode's "us",
  // and one new ring. `level` is the step's decomposition level.
  void createRingOnCurrentInternode(BrancDUVE* axis, int level);

  // Carries the axis's "leaf surface" from its top element down to the base
  // of the plant, widening the youngest rings on the way.
  void computeRingsSurface(BrancDUVE* axis);

  bool initialised() const { return initialised_; }

  float lastComputeTime;
  float minEffectiveRingNumber;
  float effectiveRingSlope;
  float leafConductiveCoeff;
  float forkConductiveCoeff;
  bool optionBiomass;
  OrvexObject* plantRecordHolder;

 private:
  bool initialised_ = false;
};
