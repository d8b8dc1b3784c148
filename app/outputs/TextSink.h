#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string_view>

#include "app/outputs/NumberFormat.h"
#include "app/outputs/NumberMemo.h"

// An output's text gathered in one large block and handed to its stream a
// block at a time: no stream insertion per field, no string per number.
class TextSink {
 public:
  static constexpr std::size_t kBlock = std::size_t(1) << 20;

  explicit TextSink(std::ostream& out);
  // Hands over what is left.
  ~TextSink();
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  void put(char c) {
    if (at_ == end_) drain();
    *at_++ = c;
  }
  void put(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(end_ - at_)) return putLong(text);
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  // Nine significant digits ("%.9g"); nothing when not a number or
  // infinite, the empty cell of the text formats.
  static_assert(NumberMemo<numfmt::nineDigits>::kLongest <= numfmt::kMaxChars, "room for a remembered text");
  void number(double v) {
    if (!std::isfinite(v)) return;
    room(numfmt::kMaxChars);
    at_ = memos_->nine.write(at_, v);
  }
  // Seventeen significant digits ("%.17g"); nothing when not finite.
  void exact(double v) {
    if (!std::isfinite(v)) return;
    room(numfmt::kMaxChars);
    at_ = memos_->seventeen.write(at_, v);
  }
  void whole(long long v) {
    room(24);
    // Most whole numbers of the outputs are small counts and indices.
    if (v >= 0 && v < 10) *at_++ = static_cast<char>('0' + v);
    else at_ = std::to_chars(at_, end_, v).ptr;
  }
  // Raw bytes of a binary format.
  void bytes(const void* data, std::size_t n) { put(std::string_view(static_cast<const char*>(data), n)); }
  // Hands what is gathered to the stream.
  void drain();

 private:
  // Past the block's room: what fits no block goes straight to the stream.
  void putLong(std::string_view text);
  void room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) drain();
  }

  std::ostream& out_;
  std::unique_ptr<char[]> block_;
  char* at_;
  char* end_;
  // On the heap with the block: tens of kB, too much for a thread's stack.
  struct Memos {
    NumberMemo<numfmt::nineDigits> nine;
    NumberMemo<numfmt::seventeenDigits> seventeen;
  };
  std::unique_ptr<Memos> memos_;
};
