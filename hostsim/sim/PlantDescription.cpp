#include "hostsim/sim/PlantDescription.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include <nlohmann/json.hpp>

using nlohmann::json;

double ClassDescription::period() const {
  const float p123 = axisClass.reference.val1DParameter(123, axisClass.parameterSelector, nullptr, 1);
  return 1.0 / static_cast<double>(axisClass.rhythm) / static_cast<double>(p123);
}

const ClassDescription* PlantDescription::findClass(const std::string& name) const {
  for (const ClassDescription& c : classes) {
    if (c.axisClass.name == name) return &c;
  }
  return nullptr;
}

namespace {

// Largest growth-unit rate accepted: the plug-in counts period by period, so
// a tiny period would make every growth step crawl.
constexpr double kMaxRate = 100.0;
constexpr int kMaxTestsPerGu = 1000;
constexpr int kMaxCount = 16;

// Walks a JSON value, keeping its pointer for messages.
class Reader {
 public:
  Reader(const std::string& source, const json& value, std::string pointer)
      : source_(source), value_(value), pointer_(std::move(pointer)) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw PlantDescriptionError(source_ + ": " + (pointer_.empty() ? "/" : pointer_) + ": " + what);
  }

  const json& value() const { return value_; }
  const std::string& pointer() const { return pointer_; }

  Reader field(const std::string& key) const { return Reader(source_, member(key), pointer_ + "/" + escape(key)); }
  Reader item(std::size_t i) const { return Reader(source_, value_[i], pointer_ + "/" + std::to_string(i)); }
  bool has(const std::string& key) const { return value_.contains(key); }

  void requireObject(std::initializer_list<const char*> allowed) const {
    if (!value_.is_object()) fail("must be an object");
    for (auto it = value_.begin(); it != value_.end(); ++it) {
      bool known = false;
      for (const char* k : allowed) known = known || it.key() == k;
      if (!known) field(it.key()).fail("unknown field");
    }
  }
  void requireArray() const {
    if (!value_.is_array()) fail("must be an array");
  }

  std::string text(const char* need) const {
    if (!value_.is_string() || value_.get<std::string>().empty()) fail(std::string("must be ") + need);
    return value_.get<std::string>();
  }

  double number(double lo, double hi, bool loOpen, const std::string& need) const {
    if (!value_.is_number()) fail("must be " + need);
    const double v = value_.get<double>();
    if (!std::isfinite(v) || (loOpen ? v <= lo : v < lo) || v > hi) fail("must be " + need);
    // The host keeps these as floats: a value that rounds to the bound there
    // (1e-60 to 0) breaks the bound all the same.
    const float f = static_cast<float>(v);
    if (loOpen ? !(f > static_cast<float>(lo)) : !(f >= static_cast<float>(lo))) fail("must be " + need);
    return v;
  }

  int whole(int lo, int hi, const std::string& need) const {
    if (!value_.is_number()) fail("must be " + need);
    const double v = value_.get<double>();
    if (!std::isfinite(v) || v != std::floor(v) || v < lo || v > hi) fail("must be " + need);
    return static_cast<int>(v);
  }

  Reader required(const std::string& key, const std::string& need) const {
    if (!has(key)) field(key).fail("missing; must be " + need);
    return field(key);
  }

 private:
  const json& member(const std::string& key) const {
    static const json null;
    auto it = value_.find(key);
    return it == value_.end() ? null : *it;
  }
  // JSON pointer escaping of a key.
  static std::string escape(const std::string& key) {
    std::string out;
    for (char c : key) {
      if (c == '~') out += "~0";
      else if (c == '/') out += "~1";
      else out += c;
    }
    return out;
  }

  const std::string& source_;
  const json& value_;
  std::string pointer_;
};

const std::string kPositive = "a number > 0";

GrowthLaw readLaw(const Reader& r) {
  r.requireObject({"initial", "final", "approach"});
  const std::string unit = " (cm)";
  GrowthLaw law;
  law.initial = static_cast<float>(r.required("initial", kPositive + unit).number(0, 1e6, true, kPositive + unit));
  law.final = static_cast<float>(r.required("final", kPositive + unit).number(0, 1e6, true, kPositive + unit));
  const std::string fraction = "a number from 0 to 1";
  law.approach = static_cast<float>(r.required("approach", fraction).number(0, 1, false, fraction));
  return law;
}

BranchRule readRule(const Reader& r, int testsPerGu) {
  r.requireObject({"class", "at", "count", "delay", "maxOrder"});
  BranchRule rule;
  rule.className = r.required("class", "the name of a class").text("the name of a class");
  const std::string position = "a whole number from 0 to " + std::to_string(testsPerGu - 1) +
                               " (an internode of the growth unit, 0 = base)";
  const std::string atNeed = "\"all\" or an array of internode positions";
  Reader at = r.required("at", atNeed);
  if (at.value().is_string()) {
    if (at.value().get<std::string>() != "all") at.fail("must be " + atNeed);
    for (int i = 0; i < testsPerGu; ++i) rule.at.push_back(i);
  } else {
    if (!at.value().is_array() || at.value().empty()) at.fail("must be " + atNeed);
    for (std::size_t i = 0; i < at.value().size(); ++i) {
      rule.at.push_back(at.item(i).whole(0, testsPerGu - 1, position));
    }
  }
  if (r.has("count")) {
    rule.count = r.field("count").whole(1, kMaxCount, "a whole number from 1 to " + std::to_string(kMaxCount));
  }
  if (r.has("delay")) {
    rule.delay = r.field("delay").number(0, 1e6, false, "a number >= 0 (clock units)");
  }
  if (r.has("maxOrder")) rule.maxOrder = r.field("maxOrder").whole(1, 100, "a whole number from 1 to 100");
  return rule;
}

ClassDescription readClass(const Reader& r) {
  r.requireObject({"name", "kind", "internodeLevel", "rhythm", "parameter123", "testsPerGu", "maxGrowthUnits",
                   "length", "diameter", "lifespan", "angle", "branches"});
  ClassDescription c;
  AxisClass& a = c.axisClass;
  a.name = r.required("name", "a class name").text("a non-empty class name");

  const std::string kindNeed = "\"woody\" or \"leaf\"";
  Reader kind = r.required("kind", kindNeed);
  if (!kind.value().is_string()) kind.fail("must be " + kindNeed);
  const std::string k = kind.value().get<std::string>();
  if (k == "woody") a.axisKind = 0;
  else if (k == "leaf") a.axisKind = 2;
  else kind.fail("must be " + kindNeed);

  a.internodeLevel = 2;
  if (r.has("internodeLevel")) {
    a.internodeLevel = r.field("internodeLevel").whole(1, 2, "1 (internodes on the axis) or 2 (in growth units)");
  }

  const std::string rate = "a number > 0 (growth units per clock unit)";
  a.rhythm = static_cast<float>(r.required("rhythm", rate).number(0, kMaxRate, true, rate + ", at most 100"));
  float p123 = 1.0f;
  if (r.has("parameter123")) p123 = static_cast<float>(r.field("parameter123").number(0, kMaxRate, true, kPositive));
  if (static_cast<double>(a.rhythm) * static_cast<double>(p123) > kMaxRate) {
    r.field("parameter123").fail("rhythm x parameter123 must not exceed 100 growth units per clock unit");
  }
  a.reference.setParameter(123, {p123});
  a.parameterSelector = 0;

  const std::string tests = "a whole number >= 1";
  a.testsPerGu = r.required("testsPerGu", tests).whole(1, kMaxTestsPerGu, tests + ", at most 1000");
  c.maxGrowthUnits = r.required("maxGrowthUnits", tests).whole(1, 1000000, tests);
  a.length = readLaw(r.required("length", "an object with initial, final and approach"));
  a.diameter = readLaw(r.required("diameter", "an object with initial, final and approach"));

  if (c.isLeaf()) {
    const std::string life = "a number > 0 (clock units from bud to fall)";
    c.lifespan = r.required("lifespan", life).number(0, 1e9, true, life);
  } else if (r.has("lifespan")) {
    r.field("lifespan").fail("only leaf classes fall");
  }
  if (r.has("angle")) c.angle = r.field("angle").number(0, 180, false, "a number of degrees from 0 to 180");

  if (r.has("branches")) {
    Reader branches = r.field("branches");
    branches.requireArray();
    if (c.isLeaf() && !branches.value().empty()) branches.fail("a leaf bears no axes");
    for (std::size_t i = 0; i < branches.value().size(); ++i) {
      c.branches.push_back(readRule(branches.item(i), a.testsPerGu));
    }
  }
  return c;
}

}  // namespace

PlantDescription parsePlantDescription(const std::string& text, const std::string& sourceName) {
  json root;
  try {
    // JSON lets a key stand twice in an object and keeps the last; here that
    // is a mistake, like an unknown field, so it is an error.
    std::vector<std::set<std::string>> keysOfOpenObjects;
    const json::parser_callback_t rejectRepeatedKeys = [&](int, json::parse_event_t event, json& parsed) {
      if (event == json::parse_event_t::object_start) keysOfOpenObjects.emplace_back();
      if (event == json::parse_event_t::object_end) keysOfOpenObjects.pop_back();
      if (event == json::parse_event_t::key && !keysOfOpenObjects.back().insert(parsed.get<std::string>()).second) {
        throw PlantDescriptionError(sourceName + ": key \"" + parsed.get<std::string>() +
                                    "\" given twice in one object");
      }
      return true;
    };
    root = json::parse(text, rejectRepeatedKeys, true, /*ignore_comments=*/true);
  } catch (const json::parse_error& e) {
    std::string what = e.what();
    const std::string marker = "parse error at ";
    const auto at = what.find(marker);
    if (at != std::string::npos) what = what.substr(at + marker.size());
    throw PlantDescriptionError(sourceName + ": malformed JSON: " + what);
  }

  PlantDescription d;
  d.plantName = sourceName;
  Reader r(sourceName, root, "");
  r.requireObject({"stem", "classes"});
  Reader stem = r.required("stem", "the name of the main stem's class");
  d.stemClass = stem.text("the name of a class");

  Reader classes = r.required("classes", "an array of axis classes");
  classes.requireArray();
  if (classes.value().empty()) classes.fail("must hold at least one class");
  std::set<std::string> names;
  for (std::size_t i = 0; i < classes.value().size(); ++i) {
    Reader item = classes.item(i);
    d.classes.push_back(readClass(item));
    if (!names.insert(d.classes.back().axisClass.name).second) {
      item.field("name").fail("class \"" + d.classes.back().axisClass.name + "\" is defined twice");
    }
  }

  const ClassDescription* stemClass = d.findClass(d.stemClass);
  if (!stemClass) stem.fail("unknown class \"" + d.stemClass + "\"");
  if (stemClass->isLeaf()) stem.fail("the main stem must be of a woody class");

  for (std::size_t i = 0; i < d.classes.size(); ++i) {
    const ClassDescription& c = d.classes[i];
    Reader item = classes.item(i);
    // The growth step walks every woody axis at the stem's internode level.
    if (!c.isLeaf() && c.axisClass.internodeLevel != stemClass->axisClass.internodeLevel) {
      item.field("internodeLevel")
          .fail("woody classes must share the stem's internode level (" +
                std::to_string(stemClass->axisClass.internodeLevel) + ")");
    }
    for (std::size_t j = 0; j < c.branches.size(); ++j) {
      if (!d.findClass(c.branches[j].className)) {
        item.field("branches").item(j).field("class").fail("unknown class \"" + c.branches[j].className + "\"");
      }
    }
  }
  return d;
}

PlantDescription loadPlantDescription(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    throw PlantDescriptionError(path + ": cannot open: " + std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) throw PlantDescriptionError(path + ": cannot read: is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PlantDescriptionError(path + ": cannot open: " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw PlantDescriptionError(path + ": cannot read: " + std::strerror(errno));
  return parsePlantDescription(text.str(), path);
}
