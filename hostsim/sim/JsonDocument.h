#pragma once

// JSON input files (plant descriptions, sweep descriptions) read one way:
// comments allowed, a key given twice in an object refused, and every
// error named by the file and the JSON pointer of the value at fault.

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/OrvexExport.h"
#include "hostsim/core/InputFile.h"
#include "hostsim/core/NearestName.h"

// what() reads "<file>: <where>: <what>", where <where> is a JSON pointer
// (/classes/1/testsPerGu) or a line and column for malformed JSON.
class ORVEX_EXPORT JsonDocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The document in `text`; `source` names it in errors. Comments (// and
// /* */) are allowed, a key may stand only once in an object, and nesting
// is limited. Throws JsonDocumentError.
ORVEX_EXPORT nlohmann::json parseJsonDocument(const std::string& text, const std::string& source);

// A JSON path holds the input's keys, and a key may be of any length: the
// path in a message is cut past this many bytes.
inline constexpr std::size_t kLongestJsonPointer = 200;

// JSON pointer escaping of a key.
inline std::string jsonPointerKey(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

// Walks a JSON value, keeping its pointer for messages; every check throws
// JsonDocumentError naming the file and the pointer. `source` and `value`
// must outlive the reader.
class JsonReader {
 public:
  JsonReader(const std::string& source, const nlohmann::json& value, std::string pointer)
      : source_(source), value_(value), pointer_(std::move(pointer)) {}

  [[noreturn]] void fail(const std::string& what) const { throw JsonDocumentError(message(what)); }
  // "<file>: <pointer>: <what>"; `what` quotes the file's text escaped already.
  std::string message(const std::string& what) const {
    return source_ + ": " + Orvex::excerpt(pointer_.empty() ? "/" : pointer_, kLongestJsonPointer) + ": " + what;
  }

  const nlohmann::json& value() const { return value_; }
  const std::string& pointer() const { return pointer_; }

  JsonReader field(const std::string& key) const { return JsonReader(source_, member(key), pointer_ + "/" + jsonPointerKey(key)); }
  JsonReader item(std::size_t i) const { return JsonReader(source_, value_[i], pointer_ + "/" + std::to_string(i)); }
  bool has(const std::string& key) const { return value_.contains(key); }

  void requireObject(std::initializer_list<const char*> allowed) const {
    if (!value_.is_object()) fail("must be an object");
    for (auto it = value_.begin(); it != value_.end(); ++it) {
      bool known = false;
      for (const char* k : allowed) known = known || it.key() == k;
      if (!known) field(it.key()).fail("unknown field" + Orvex::didYouMean(it.key(), {allowed.begin(), allowed.end()}, "\"", "\""));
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

  JsonReader required(const std::string& key, const std::string& need) const {
    if (!has(key)) field(key).fail("missing; must be " + need);
    return field(key);
  }

 private:
  const nlohmann::json& member(const std::string& key) const {
    static const nlohmann::json null;
    auto it = value_.find(key);
    return it == value_.end() ? null : *it;
  }
  const std::string& source_;
  const nlohmann::json& value_;
  std::string pointer_;
};
