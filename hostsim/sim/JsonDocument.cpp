#include "hostsim/sim/JsonDocument.h"

#include <vector>

using nlohmann::json;

namespace {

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
      // Named by its own pointer, at whatever depth it stands.
      f.key = k;
      f.hasKey = true;
      throw JsonDocumentError(source_ + ": " + Orvex::excerpt(pointer(), kLongestJsonPointer) +
                              ": given twice in one object");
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
      throw JsonDocumentError(source_ + ": malformed JSON: " + Orvex::printable(clipLastRead(what)));
    }
    // A value the library cannot hold, 1e400 say: named by its place.
    std::string what = libraryMessage(e);
    const std::string overflow = "number overflow parsing '";
    if (what.rfind(overflow, 0) == 0 && what.back() == '\'') {
      what = "number out of range: " + clipped(what.substr(overflow.size(), what.size() - 1 - overflow.size()));
    }
    throw JsonDocumentError(source_ + ": " + Orvex::excerpt(pointer(), kLongestJsonPointer) + ": " + Orvex::printable(what));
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
      throw JsonDocumentError(source_ + ": " + Orvex::excerpt(pointer(), kLongestJsonPointer) + ": nested deeper than " +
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
        out += "/" + jsonPointerKey(f.key);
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

}  // namespace

json parseJsonDocument(const std::string& text, const std::string& source) {
  DocumentBuilder builder(source);
  json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/true);
  return std::move(builder.document());
}
