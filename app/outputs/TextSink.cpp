#include "app/outputs/TextSink.h"

#include <charconv>
#include <cstring>

TextSink::TextSink(std::ostream& out)
    : out_(out), block_(new char[kBlock]), at_(block_.get()), end_(block_.get() + kBlock) {}

TextSink::~TextSink() { drain(); }

void TextSink::put(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(end_ - at_)) {
    drain();
    if (text.size() > kBlock) {
      out_.write(text.data(), static_cast<std::streamsize>(text.size()));
      return;
    }
  }
  std::memcpy(at_, text.data(), text.size());
  at_ += text.size();
}

void TextSink::whole(long long v) {
  room(24);
  at_ = std::to_chars(at_, end_, v).ptr;
}

void TextSink::drain() {
  if (at_ != block_.get()) out_.write(block_.get(), at_ - block_.get());
  at_ = block_.get();
}
