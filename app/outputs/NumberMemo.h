#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The text of the numbers one writer wrote lately, by their bits. A plant's
// outputs repeat many values (an internode starts where the one below ends,
// a straight axis keeps its x and y, the internodes of a pipe share their
// diameter, every internode's rings the same few surfaces), and copying a
// number's text back costs a fraction of converting it again. Direct
// mapped: a value takes its slot from whichever value held it. One per
// writer, never shared, so that writers may run on several threads.
template <char* (*Convert)(char*, double)>
class NumberMemo {
 public:
  // The longest text of a finite double: sign, 17 digits, point, "e-308".
  static constexpr std::size_t kLongest = 24;

  NumberMemo() {
    for (Entry& e : entries_) e = Entry{kNoValue, 0, {}};
  }

  // Writes v's text at `out`, which has room for kLongest characters, and
  // returns its end. `v` must be finite.
  char* write(char* out, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Entry& e = entries_[(bits * kSpread) >> (64 - kSlotBits)];
    if (e.bits == bits) {
      std::memcpy(out, e.text, kLongest);
      return out + e.length;
    }
    char* end = Convert(out, v);
    e.bits = bits;
    e.length = static_cast<unsigned char>(end - out);
    std::memcpy(e.text, out, kLongest);  // within the caller's room
    return end;
  }

 private:
  static constexpr int kSlotBits = 10;
  static constexpr std::uint64_t kSpread = 0x9E3779B97F4A7C15ull;
  // A not-a-number's bits, which no finite value has.
  static constexpr std::uint64_t kNoValue = 0x7FF8000000000001ull;

  struct Entry {
    std::uint64_t bits;
    unsigned char length;
    char text[kLongest];
  };
  Entry entries_[std::size_t(1) << kSlotBits];
};
