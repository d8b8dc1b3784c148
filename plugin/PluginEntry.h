#pragma once

// How a host meets a plug-in module, for hosts and plug-ins alike.

#include <string>

class PipeModel;

// Every plug-in exports its entry under the plain C name "StartPlugin" with
// exactly this type, whatever object it returns: a host calls it through
// this type, and a call through another function type is undefined. A
// plug-in other than the pipe model returns its own object converted to
// PipeModel*, which the host never reads nor frees.
using StartPluginFunction = PipeModel* (*)(const std::string& paramFile, void* owner);
inline constexpr const char kStartPluginSymbol[] = "StartPlugin";

// The pipe-model plug-in also exports an int under this name, holding the
// layout of the PipeModel its StartPlugin returns. A host reads the returned
// object as a PipeModel only when the module exports the marker with the
// layout the host was built with; otherwise the object is opaque to it.
inline constexpr const char kPipeModelLayoutSymbol[] = "PipeModelLayout";
// Changes whenever the fields or virtual functions of PipeModel change.
inline constexpr int kPipeModelLayout = 1;
