#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string_view>

#include "app/outputs/NumberFormat.h"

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
  void put(std::string_view text);
  // Nine significant digits ("%.9g"); nothing when not a number or
  // infinite, the empty cell of the text formats.
  void number(double v) {
    if (!std::isfinite(v)) return;
    room(numfmt::kMaxChars);
    at_ = numfmt::nineDigits(at_, v);
  }
  // Seventeen significant digits ("%.17g"); nothing when not finite.
  void exact(double v) {
    if (!std::isfinite(v)) return;
    room(numfmt::kMaxChars);
    at_ = numfmt::seventeenDigits(at_, v);
  }
  void whole(long long v);
  // Raw bytes of a binary format.
  void bytes(const void* data, std::size_t n) { put(std::string_view(static_cast<const char*>(data), n)); }
  // Hands what is gathered to the stream.
  void drain();

 private:
  void room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) drain();
  }

  std::ostream& out_;
  std::unique_ptr<char[]> block_;
  char* at_;
  char* end_;
};
