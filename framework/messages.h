#pragma once

// One type per notification channel. Handlers read nothing from a message;
// what they need travels in the parameter record.
struct messageOrvexPlant {};
struct messageOrvexPlantDelete {};
struct messageOrvexDecompAxeLevel {};        // subject: the new DecompAxeLevel
struct messageOrvexHierarc {};
struct messageOrvexBeginGeomCompute {};      // subject: the plant's GeomManager
struct messageOrvexEndGeomCompute {};        // subject: the plant's GeomManager
struct messageOrvexBeginGeomBrancCone {};
struct messageOrvexEndGeomBrancCone {};
struct messageOrvexGeomElemCone {};
struct messageOrvexElemDiameter {};          // subject: GeomElem; value: the diameter
struct messageOrvexElemLength {};            // subject: GeomElem; value: the length
struct messageOrvexElemPosition {};
struct messageOrvexElemGeometry {};
struct messageOrvexComputingMonitoring {};
struct messageAxeRef {};
struct messageGeom {};

// Applies X to every message type; the registries are instantiated from it.
#define ORVEX_FOR_EACH_MESSAGE(X)          \
  X(messageOrvexPlant)                     \
  X(messageOrvexPlantDelete)               \
  X(messageOrvexDecompAxeLevel)            \
  X(messageOrvexHierarc)                   \
  X(messageOrvexBeginGeomCompute)          \
  X(messageOrvexEndGeomCompute)            \
  X(messageOrvexBeginGeomBrancCone)        \
  X(messageOrvexEndGeomBrancCone)          \
  X(messageOrvexGeomElemCone)              \
  X(messageOrvexElemDiameter)              \
  X(messageOrvexElemLength)                \
  X(messageOrvexElemPosition)              \
  X(messageOrvexElemGeometry)              \
  X(messageOrvexComputingMonitoring)       \
  X(messageAxeRef)                         \
  X(messageGeom)
