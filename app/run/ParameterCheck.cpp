/*
 * Judges parameter files and single values against one table, kKeys, which also answers what is a
 * key, a switch or a likely misspelling. checkParameterFile reads the lines, tests each known
 * key's value with parameterValueProblem, the same test --set values get, and then looks for
 * required keys that no line has. The first problem is thrown; unknown keys only add warnings,
 * which reach the caller when nothing was thrown.
 */
#include "app/run/ParameterCheck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <optional>

#include "engine/GeomParameters.h"
#include "host/ParamSet.h"
#include "hostsim/core/InputFile.h"
#include "hostsim/core/NearestName.h"
#include "hostsim/core/ParamLines.h"

namespace {

// `required` makes checkParameterFile refuse a file without the key; `flag` lifts the ban on
// negative values.
struct Key {
  const char* name;
  bool required;
  bool flag;  // any number is a value: zero or not
};

// In the order the plug-in reads them.
const Key kKeys[] = {
    {geomparams::kOptionBiomassKey, false, true},
    {geomparams::kForkConductiveCoeffKey, true, false},
    {geomparams::kLeafConductiveCoeffKey, true, false},
    {geomparams::kMinEffectiveRingNumberKey, true, false},
    {geomparams::kEffectiveRingSlopeKey, true, false},
};

// The match is exact, case included. The result points into kKeys and stays valid for the whole
// program.
const Key* knownKey(const std::string& name) {
  for (const Key& k : kKeys) {
    if (name == k.name) return &k;
  }
  return nullptr;
}

}  // namespace

// One cursor moves through sign, digits, point and exponent, and the text passes only if it ends
// where the cursor stops. "1e-07" is read to 5, its size; "1,5" stops at 1 of 3.
bool isPlainDecimal(const std::string& text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Digits on either side of the point are enough, so "5." and ".5" pass while "." and "-" do not.
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

namespace {

// The known key `name` is most likely a misspelling of, or null.
const char* nearestKey(const std::string& name) {
  std::vector<std::string> names;
  for (const Key& k : kKeys) names.push_back(k.name);
  const std::optional<std::string> nearest = Orvex::nearestName(name, names);
  for (const Key& k : kKeys) {
    // The table's own pointer is returned, since `nearest` and `names` end with this call.
    if (nearest && *nearest == k.name) return k.name;
  }
  return nullptr;
}

}  // namespace

bool isSwitchParameterKey(const std::string& name) {
  const Key* k = knownKey(name);
  return k && k->flag;
}

bool isParameterKey(const std::string& name) { return knownKey(name) != nullptr; }

const char* nearestParameterKey(const std::string& name) { return nearestKey(name); }

std::string parameterValueProblem(const std::string& name, const std::string& value) {
  const Key* key = knownKey(name);
  if (!key) return "is not a key the pipe model reads";
  // The plug-in would read text as 0, and hex, nan or inf as what they
  // spell: only a plain decimal says what it means to whoever reads it.
  float number = 0.0f;
  if (!isPlainDecimal(value) || !Orvex::readParamNumber(value, &number)) return "is not a plain decimal number";
  if (!std::isfinite(number)) return "is out of the range of a float";
  // A value of -0 passes, as it does not compare below zero.
  if (!key->flag && number < 0.0f) return "must not be negative";
  return "";
}

namespace {

// Text that opens as a JSON document does (an object, an array, a comment),
// byte-order mark and blanks aside: no parameter file's key starts so.
bool opensAsJson(const std::string& text) {
  std::size_t i = Orvex::byteOrderMarkSize(text);
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i == text.size()) return false;
  // compare() takes only what is left, so a single "/" at the end of the text matches neither
  // comment mark.
  return text[i] == '{' || text[i] == '[' || text.compare(i, 2, "//") == 0 || text.compare(i, 2, "/*") == 0;
}

}  // namespace

// One known key is enough, and its value is not looked at. A file that cannot be read or split
// into lines gives false, not an exception.
bool isParameterFile(const std::string& path) {
  try {
    for (const Orvex::ParamLine& line : Orvex::readParamLines(Orvex::readInputFile(path), path)) {
      if (knownKey(line.name)) return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

std::vector<std::string> checkParameterFile(const std::string& path) {
  std::vector<Orvex::ParamLine> lines;
  try {
    const std::string text = Orvex::readInputFile(path);
    if (opensAsJson(text)) {
      throw ParameterFileProblem(Orvex::paramFileMessage(
          path, 0, "JSON, not a parameter file of 'name value' lines (a plant description goes to --plant)"));
    }
    lines = Orvex::readParamLines(text, path);
  } catch (const Orvex::InputFileError& e) {
    throw ParameterFileProblem(e.what());
  } catch (const Orvex::ParamFileError& e) {
    throw ParameterFileProblem(e.what());
  }

  std::vector<std::string> warnings;
  for (const Orvex::ParamLine& line : lines) {
    const auto problem = [&](const std::string& what) {
      const std::string value = "'" + Orvex::excerpt(line.value) + "' ";
      return ParameterFileProblem(Orvex::paramFileMessage(path, line.number, line.name + ": " + value + what));
    };
    if (!knownKey(line.name)) {
      const char* nearest = nearestKey(line.name);
      warnings.push_back(Orvex::paramFileMessage(
          path, line.number,
          "unknown key '" + Orvex::excerpt(line.name) + "' " +
              (nearest ? "(did you mean '" + std::string(nearest) + "'?)" : "(the pipe model does not read it)")));
      continue;
    }
    const std::string why = parameterValueProblem(line.name, line.value);
    if (!why.empty()) throw problem(why);
  }

  // Every known key's value has passed by now, and the table's order decides which missing key is
  // named first.
  for (const Key& key : kKeys) {
    if (!key.required) continue;
    const auto has = [&](const Orvex::ParamLine& line) { return line.name == key.name; };
    if (std::any_of(lines.begin(), lines.end(), has)) continue;
    std::string what = std::string("key '") + key.name + "' is missing";
    // Its misspelling is the likely reason.
    for (const Orvex::ParamLine& line : lines) {
      // The warnings are lost with the throw below, so the message itself points to the first
      // unknown key whose nearest known key is the missing one.
      const char* nearest = knownKey(line.name) ? nullptr : nearestKey(line.name);
      if (nearest && std::string(nearest) == key.name) {
        what += " (line " + std::to_string(line.number) + " has '" + Orvex::excerpt(line.name) + "')";
        break;
      }
    }
    throw ParameterFileProblem(Orvex::paramFileMessage(path, 0, what));
  }
  return warnings;
}
