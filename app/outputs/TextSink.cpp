/*
 * Moves gathered text from its block to the stream whenever room runs out, and once more on
 * destruction.
 */
#include "app/outputs/TextSink.h"

#include <charconv>
#include <cstring>

TextSink::TextSink(std::ostream& out)
    : out_(out), block_(new char[kBlock]), at_(block_.get()), end_(block_.get() + kBlock), memos_(new Memos) {}

TextSink::~TextSink() { drain(); }

void TextSink::putLong(std::string_view text) {
  // Emptied first, so text gathered earlier stays ahead of a long text written directly.
  drain();
  if (text.size() > kBlock) {
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    return;
  }
  std::memcpy(at_, text.data(), text.size());
  at_ += text.size();
}

void TextSink::drain() {
  if (at_ != block_.get()) out_.write(block_.get(), at_ - block_.get());
  at_ = block_.get();
}
