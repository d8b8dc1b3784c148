// The parameter-file reader, and pipesim's stricter check of the same file,
// on arbitrary bytes. A file either cannot use must be rejected with its
// error type (ParamFileError, ParameterFileProblem), in a message that names
// the file; any other exception escaping, a crash or a leak is a finding.
// The two read one format, so the check must refuse what the reader
// refuses, and what the check passes must give the plug-in a finite,
// non-negative number for every key it reads.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "app/run/ParameterCheck.h"
#include "engine/GeomParameters.h"
#include "host/ParamSet.h"

namespace {

// The keys the plug-in reads: an optional flag and four coefficients.
const char* const kFlag = geomparams::kOptionBiomassKey;
const char* const kCoefficients[] = {geomparams::kForkConductiveCoeffKey, geomparams::kLeafConductiveCoeffKey,
                                     geomparams::kMinEffectiveRingNumberKey, geomparams::kEffectiveRingSlopeKey};

// A value the check passed must reach the plug-in as a finite number.
float passedNumber(Orvex::Parameter* p, const char* key) {
  if (dynamic_cast<Orvex::StringParameter*>(p)) fuzzsupport::finding("the check passed a text value", key);
  const float v = p->value(nullptr, nullptr);
  if (!std::isfinite(v)) fuzzsupport::finding("the check passed a value that is not finite", key);
  return v;
}

// What the check's pass promises, read through the host's own parameter set.
void checkPassed(Orvex::ParamSet& set) {
  if (Orvex::Parameter* p = set.getParameter(kFlag)) passedNumber(p, kFlag);
  for (const char* key : kCoefficients) {
    Orvex::Parameter* p = set.getParameter(key);
    if (!p) fuzzsupport::finding("the check passed a file without a coefficient", key);
    if (passedNumber(p, key) < 0.0f) fuzzsupport::finding("the check passed a negative coefficient", key);
  }
}

// Both readers on the file at `path`; the host's set, or null when it
// refuses the file.
std::unique_ptr<Orvex::ParamSet> readBoth(const std::string& path) {
  std::unique_ptr<Orvex::ParamSet> set;
  try {
    set = std::make_unique<Orvex::ParamSet>(path);
    if (!set->getFile().Exists()) fuzzsupport::finding("the input file reads as missing", path);
    // A line starting with '#' is a comment, so no name can be '#'.
    if (set->getParameter("#")) fuzzsupport::finding("a comment became a parameter", path);
  } catch (const Orvex::ParamFileError& e) {
    fuzzsupport::checkMessage(e.what(), path + ":");
  }

  try {
    const std::vector<std::string> warnings = checkParameterFile(path);
    if (!set) fuzzsupport::finding("the check passed a file the reader refuses", path);
    checkPassed(*set);
    for (const std::string& w : warnings) fuzzsupport::checkMessage(w, path + ":");
  } catch (const ParameterFileProblem& e) {
    fuzzsupport::checkMessage(e.what(), path + ":");
  }
  return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzsupport::InputFile file("fuzz_param_set");
  const std::unique_ptr<Orvex::ParamSet> set = readBoth(file.write(data, size));
  if (!set) return 0;

  // The file completed with the coefficients it lacks: a single odd line
  // then meets every check of a file the plug-in could start from, which
  // random bytes seldom reach otherwise.
  std::string completed(reinterpret_cast<const char*>(data), size);
  completed += '\n';
  bool added = false;
  for (const char* key : kCoefficients) {
    if (set->getParameter(key)) continue;
    completed += std::string(key) + " 1\n";
    added = true;
  }
  if (added && !readBoth(file.write(completed))) {
    fuzzsupport::finding("the reader refuses a file it took, with new lines added", completed);
  }
  return 0;
}
