#include "hostsim/sim/PlantDescription.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostsim/core/InputFile.h"

using nlohmann::json;

double ClassDescription::period() const {
  const float p123 = axisClass.reference.val1DParameter(123, axisClass.parameterSelector, nullptr, 1);
  return 1.0 / static_cast<double>(axisClass.rhythm) / static_cast<double>(p123);
}

const ClassDescription* PlantDescription::findClass(const std::string& name) const {
  // The growth simulation asks for every growth unit it adds: a plant of
  // many classes must not pay a scan each time.
  const auto it = classIndex_.find(name);
  if (it != classIndex_.end() && it->second < classes.size() && classes[it->second].axisClass.name == name) {
    return &classes[it->second];
  }
  for (const ClassDescription& c : classes) {
    if (c.axisClass.name == name) return &c;
  }
  return nullptr;
}

void PlantDescription::indexClasses() {
  classIndex_.clear();
  classIndex_.reserve(classes.size());
  for (std::size_t i = 0; i < classes.size(); ++i) classIndex_.emplace(classes[i].axisClass.name, i);
}

namespace {

// A JSON path holds the input's keys, and a key may be of any length: the
// path in a message is cut past this many bytes.
constexpr std::size_t kLongestPointer = 200;

}  // namespace

namespace {

// Largest growth-unit rate accepted: the plug-in counts period by period, so
// a tiny period would make every growth step crawl.
constexpr double kMaxRate = 100.0;
constexpr int kMaxTestsPerGu = 1000;
constexpr int kMaxCount = 16;
constexpr int kMaxOrder = 100;

// JSON pointer escaping of a key.
std::string escape(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

// Text of the file quoted in a message, between double quotes.
std::string inQuotes(const std::string& text) { return "\"" + Orvex::excerpt(text) + "\""; }

// Walks a JSON value, keeping its pointer for messages.
class Reader {
 public:
  Reader(const std::string& source, const json& value, std::string pointer)
      : source_(source), value_(value), pointer_(std::move(pointer)) {}

  [[noreturn]] void fail(const std::string& what) const { throw PlantDescriptionError(message(what)); }
  // "<file>: <pointer>: <what>"; `what` quotes the file's text escaped already.
  std::string message(const std::string& what) const {
    return source_ + ": " + Orvex::excerpt(pointer_.empty() ? "/" : pointer_, kLongestPointer) + ": " + what;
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
  if (r.has("maxOrder")) {
    rule.maxOrder = r.field("maxOrder").whole(1, kMaxOrder, "a whole number from 1 to " + std::to_string(kMaxOrder));
  }
  return rule;
}

ClassDescription readClass(const Reader& r) {
  r.requireObject({"name", "kind", "internodeLevel", "rhythm", "parameter123", "testsPerGu", "maxGrowthUnits",
                   "length", "diameter", "lifespan", "angle", "divergence", "branches"});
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
  if (r.has("divergence")) {
    c.divergence = r.field("divergence").number(0, 360, false, "a number of degrees from 0 to 360");
  }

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

// The library's message without its "[json.exception.NAME.ID] " tag.
std::string libraryMessage(const json::exception& e) {
  std::string what = e.what();
  const auto tagEnd = what.find("] ");
  if (!what.empty() && what[0] == '[' && tagEnd != std::string::npos) what.erase(0, tagEnd + 2);
  return what;
}

// A token quoted in a message, cut to its ends when long: a number of a
// million digits needs no million-byte message.
std::string clipped(const std::string& token) {
  constexpr std::size_t kEnd = 24;
  if (token.size() <= 2 * kEnd + 3) return token;
  return token.substr(0, kEnd) + "..." + token.substr(token.size() - kEnd);
}

// The quoted token after "last read: " in a parse error, clipped.
// The token ends the message or comes before what the parser expected, a
// short text; the token itself may hold anything, that text included. Past
// all that, the message is cut: it quotes the input, which may be huge.
std::string clipLastRead(std::string what) {
  constexpr std::size_t kLongestExpectation = 100;
  constexpr std::size_t kLongestMessage = 400;
  const std::string marker = "last read: '";
  const auto at = what.find(marker);
  if (at != std::string::npos) {
    const std::size_t begin = at + marker.size();
    std::size_t end = what.rfind("'; expected");
    if (end == std::string::npos || end < begin || what.size() - end > kLongestExpectation) {
      end = what.back() == '\'' ? what.size() - 1 : std::string::npos;
    }
    if (end != std::string::npos && end >= begin) {
      what = what.substr(0, begin) + clipped(what.substr(begin, end - begin)) + what.substr(end);
    }
  }
  if (what.size() > kLongestMessage) what = what.substr(0, kLongestMessage) + "...";
  return what;
}

// Builds the document from the parser's events, as the library's own
// builder does, and in the same pass refuses a key given twice in one object
// and names the place of every error. (The library's builder with a
// callback scans the open array at the end of each object in it, which
// makes a long list of classes quadratic.)
class DocumentBuilder {
 public:
  explicit DocumentBuilder(const std::string& source) : source_(source) {}

  json& document() { return root_; }

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(v); }
  bool string(json::string_t& v) { return put(std::move(v)); }
  bool binary(json::binary_t& v) { return put(std::move(v)); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& k) {
    // JSON lets a key stand twice in an object and keeps the last; here that
    // is a mistake, like an unknown field, so it is an error.
    Frame& f = frames_.back();
    if (f.container->contains(k)) {
      throw PlantDescriptionError(source_ + ": key " + inQuotes(k) + " given twice in one object");
    }
    f.key = std::move(k);
    f.hasKey = true;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const json::exception& e) {
    if (dynamic_cast<const json::parse_error*>(&e)) {
      std::string what = libraryMessage(e);
      const std::string marker = "parse error at ";
      const auto at = what.find(marker);
      if (at != std::string::npos) what = what.substr(at + marker.size());
      throw PlantDescriptionError(source_ + ": malformed JSON: " + Orvex::printable(clipLastRead(what)));
    }
    // A value the library cannot hold, 1e400 say: named by its place.
    std::string what = libraryMessage(e);
    const std::string overflow = "number overflow parsing '";
    if (what.rfind(overflow, 0) == 0 && what.back() == '\'') {
      what = "number out of range: " + clipped(what.substr(overflow.size(), what.size() - 1 - overflow.size()));
    }
    throw PlantDescriptionError(source_ + ": " + Orvex::excerpt(pointer(), kLongestPointer) + ": " + Orvex::printable(what));
  }

 private:
  struct Frame {
    json* container;  // an open object or array; its address stays while it is open
    bool hasKey;      // objects: a member is being read
    std::string key;
  };

  template <typename Value>
  bool put(Value&& v) {
    place() = std::forward<Value>(v);
    afterValue();
    return true;
  }
  bool open(json container) {
    // A description is a few levels deep; a file of nothing but brackets
    // must not cost gigabytes.
    if (frames_.size() == kMaxDepth) {
      throw PlantDescriptionError(source_ + ": " + Orvex::excerpt(pointer(), kLongestPointer) + ": nested deeper than " +
                                  std::to_string(kMaxDepth) + " levels");
    }
    json& slot = place();
    slot = std::move(container);
    frames_.push_back({&slot, false, {}});
    return true;
  }
  bool close() {
    frames_.pop_back();
    afterValue();
    return true;
  }
  // Where the next value goes.
  json& place() {
    if (frames_.empty()) return root_;
    Frame& f = frames_.back();
    if (f.container->is_array()) return f.container->emplace_back();
    return (*f.container)[f.key];
  }
  void afterValue() {
    if (!frames_.empty()) frames_.back().hasKey = false;
  }
  // The JSON pointer of the value being read; "/" for the top level.
  std::string pointer() const {
    std::string out;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      if (f.container->is_array()) {
        // An array holds its open element already, not yet the next one.
        const bool innermost = i + 1 == frames_.size();
        out += "/" + std::to_string(f.container->size() - (innermost ? 0 : 1));
      } else if (f.hasKey) {
        out += "/" + escape(f.key);
      } else {
        break;  // between members: the object itself
      }
    }
    return out.empty() ? "/" : out;
  }

  static constexpr std::size_t kMaxDepth = 64;
  const std::string& source_;
  json root_;
  std::vector<Frame> frames_;
};

// Warnings about what can never take effect. An axis's order is its
// bearer's + 1, the stem's 0, and a rule bears laterals only while their
// order stays within its maxOrder: following the rules from the stem gives
// every order at which each class can grow.
void warnAboutWhatNeverGrows(PlantDescription& d, const Reader& classes) {
  const std::size_t n = d.classes.size();
  const auto indexOf = [&](const std::string& name) {
    return static_cast<std::size_t>(d.findClass(name) - d.classes.data());
  };
  std::vector<std::bitset<kMaxOrder + 1>> orders(n);
  std::vector<bool> borne(n, false);  // named by some rule
  for (const ClassDescription& c : d.classes) {
    for (const BranchRule& rule : c.branches) borne[indexOf(rule.className)] = true;
  }
  std::vector<std::pair<std::size_t, int>> toFollow;  // (class, order) reached and not yet followed
  const std::size_t stem = indexOf(d.stemClass);
  orders[stem].set(0);
  toFollow.emplace_back(stem, 0);
  while (!toFollow.empty()) {
    const auto [bearer, order] = toFollow.back();
    toFollow.pop_back();
    for (const BranchRule& rule : d.classes[bearer].branches) {
      if (order + 1 > rule.maxOrder) continue;
      const std::size_t lateral = indexOf(rule.className);
      if (orders[lateral].test(static_cast<std::size_t>(order + 1))) continue;
      orders[lateral].set(static_cast<std::size_t>(order + 1));
      toFollow.emplace_back(lateral, order + 1);
    }
  }

  for (std::size_t i = 0; i < n; ++i) {
    const ClassDescription& c = d.classes[i];
    const Reader item = classes.item(i);
    if (orders[i].none()) {
      d.warnings.push_back(item.message("class " + inQuotes(c.axisClass.name) + " never grows: " +
                                        (borne[i] ? "no rule that bears it takes effect"
                                                  : "it is not the stem and no rule bears it")));
      continue;  // its own rules are moot
    }
    int lowest = 0;
    while (!orders[i].test(static_cast<std::size_t>(lowest))) ++lowest;
    for (std::size_t j = 0; j < c.branches.size(); ++j) {
      const BranchRule& rule = c.branches[j];
      if (lowest + 1 <= rule.maxOrder) continue;
      d.warnings.push_back(item.field("branches").item(j).message(
          "never takes effect: class " + inQuotes(c.axisClass.name) + " grows at order " + std::to_string(lowest) +
          " or higher, so these laterals would be of order " + std::to_string(lowest + 1) +
          " or higher, above the rule's maxOrder " + std::to_string(rule.maxOrder)));
    }
  }
}

}  // namespace

namespace {

// The file's name without its folder and its last extension.
std::string nameFromSource(const std::string& source) {
  const std::size_t slash = source.rfind('/');
  std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// Why a name cannot stand in a report line, a CSV cell and a legend, or null.
const char* unusableName(const std::string& name) {
  if (name.size() > 200) return "at most 200 bytes";
  if (name.front() == ' ' || name.back() == ' ') return "no blank at either end";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return "no control characters";
    // The report line shows what follows the last '/' of a plant's name.
    if (c == '/') return "no '/'";
  }
  if (Orvex::printable(name).size() != name.size() + static_cast<std::size_t>(std::count(name.begin(), name.end(), '\\'))) {
    return "valid UTF-8";
  }
  return nullptr;
}

}  // namespace

PlantDescription parsePlantDescription(const std::string& text, const std::string& sourceName) {
  DocumentBuilder builder(sourceName);
  json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/true);
  const json& root = builder.document();

  PlantDescription d;
  d.plantName = sourceName;
  d.name = nameFromSource(sourceName);
  Reader r(sourceName, root, "");
  r.requireObject({"name", "stem", "classes"});
  if (r.has("name")) {
    Reader name = r.field("name");
    d.name = name.text("a plant name");
    if (const char* why = unusableName(d.name)) name.fail(std::string("must be a plant name: ") + why);
  }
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
      item.field("name").fail("class " + inQuotes(d.classes.back().axisClass.name) + " is defined twice");
    }
  }
  d.indexClasses();

  const ClassDescription* stemClass = d.findClass(d.stemClass);
  if (!stemClass) stem.fail("unknown class " + inQuotes(d.stemClass));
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
        item.field("branches").item(j).field("class").fail("unknown class " + inQuotes(c.branches[j].className));
      }
    }
  }
  warnAboutWhatNeverGrows(d, classes);
  return d;
}

PlantDescription loadPlantDescription(const std::string& path) {
  // The plant's name is the path, and the plug-in prints it on every report
  // line: a line break in it would split them.
  for (char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      throw PlantDescriptionError(Orvex::printable(path) +
                                  ": the file name holds a control character, which would break the report lines "
                                  "that name the plant");
    }
  }
  std::string text;
  try {
    text = Orvex::readInputFile(path);
  } catch (const Orvex::InputFileError& e) {
    throw PlantDescriptionError(e.what());
  }
  return parsePlantDescription(text, path);
}
