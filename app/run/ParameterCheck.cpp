#include "app/run/ParameterCheck.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/GeomParameters.h"
#include "host/ParamSet.h"
#include "hostsim/core/InputFile.h"
#include "hostsim/core/ParamLines.h"

namespace {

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

const Key* knownKey(const std::string& name) {
  for (const Key& k : kKeys) {
    if (name == k.name) return &k;
  }
  return nullptr;
}

}  // namespace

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
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

namespace {

// Edits (insertions, deletions, substitutions, swaps of neighbours) from a to b.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The known key `name` is most likely a misspelling of, or null.
const char* nearestKey(const std::string& name) {
  const char* nearest = nullptr;
  std::size_t best = 0;
  for (const Key& k : kKeys) {
    const std::string key = k.name;
    if (name.size() > key.size() + 3) continue;  // more than three edits apart
    const std::size_t d = editDistance(name, key);
    if (d <= 3 && d <= key.size() / 3 && (!nearest || d < best)) {
      nearest = k.name;
      best = d;
    }
  }
  return nearest;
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
  if (!key->flag && number < 0.0f) return "must not be negative";
  return "";
}

std::vector<std::string> checkParameterFile(const std::string& path) {
  std::vector<Orvex::ParamLine> lines;
  try {
    lines = Orvex::readParamLines(Orvex::readInputFile(path), path);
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

  for (const Key& key : kKeys) {
    if (!key.required) continue;
    const auto has = [&](const Orvex::ParamLine& line) { return line.name == key.name; };
    if (std::any_of(lines.begin(), lines.end(), has)) continue;
    std::string what = std::string("key '") + key.name + "' is missing";
    // Its misspelling is the likely reason.
    for (const Orvex::ParamLine& line : lines) {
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
