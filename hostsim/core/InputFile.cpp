/*
 * Loads a regular file whole, up to a byte limit, and turns raw bytes into text that can be quoted
 * in a message. Reading opens, checks and reads one descriptor and throws InputFileError at the
 * first failure, whose message already holds the path in its escaped form. The escaping and the
 * UTF-8 check share one decoder, so both accept the same sequences.
 */
#include "hostsim/core/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace Orvex {

namespace {

std::string describeLimit(std::size_t limit) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // 67108864 gives "64 MiB"; 1500000, not a whole number of MiB, gives "1500000 bytes".
  if (limit >= kMiB && limit % kMiB == 0) return std::to_string(limit / kMiB) + " MiB";
  return std::to_string(limit) + " bytes";
}

const char* kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Closes the descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Length of the valid UTF-8 sequence at text[i], or 0. Overlong forms,
// surrogates and code points past U+10FFFF are not valid.
std::size_t utf8Length(const std::string& text, std::size_t i) {
  // Plain char may be signed, and a byte such as 0xC3 would then compare as negative.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  std::size_t n = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  // The lead byte sets the length and, for four leads, a narrower range for the second byte. E0 9F
  // BF would spell U+07FF, which fits in two bytes; ED A0 80 would be the surrogate U+D800; F4 90
  // 80 80 would be U+110000.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Comes before the continuation bytes are looked at: a sequence cut off by the end of the text
  // counts as invalid and is not read past.
  if (i + n > text.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return n;
}

void appendEscaped(std::string& out, unsigned char b) {
  // Four characters and the terminating null.
  char buffer[5];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", b);
  out += buffer;
}

}  // namespace

// The base class is initialized first, so the message reads `reason` before the last member moves
// it away.
InputFileError::InputFileError(const std::string& path, Kind kind, int error, std::string reason)
    : std::runtime_error(printable(path) + (kind == Kind::cannotOpen ? ": cannot open: " : ": cannot read: ") + reason),
      kind_(kind),
      error_(error),
      reason_(std::move(reason)) {}

std::string readInputFile(const std::string& path, std::size_t limit) {
  using Kind = InputFileError::Kind;
  // O_NOCTTY: a terminal named by mistake must not become ours.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) {
    // Copied at once, since the calls that build the message may change errno.
    const int error = errno;
    throw InputFileError(path, Kind::cannotOpen, error, std::strerror(error));
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) {
    const int error = errno;
    throw InputFileError(path, Kind::readError, error, std::strerror(error));
  }
  if (!S_ISREG(info.st_mode)) {
    throw InputFileError(path, Kind::notRegular, 0, std::string("is ") + kindOfFile(info.st_mode));
  }

  std::string text;
  const auto expected = static_cast<std::size_t>(info.st_size);
  // The size is a hint only: the file may grow or shrink while it is read.
  text.reserve(expected < limit ? expected + 1 : limit + 1);
  char buffer[65536];
  // One byte past the limit tells a file of exactly `limit` bytes from a larger one.
  while (text.size() <= limit) {
    // Never asks for more than is left up to limit + 1. With a limit of 100000 the first read asks
    // for 65536 bytes and, if that is filled, the next for 34465.
    const std::size_t want = std::min(sizeof buffer, limit + 1 - text.size());
    const ssize_t n = ::read(file.fd, buffer, want);
    if (n < 0) {
      // A signal came before any data was read: nothing is lost by asking again.
      if (errno == EINTR) continue;
      const int error = errno;
      throw InputFileError(path, Kind::readError, error, std::strerror(error));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (text.size() > limit) throw InputFileError(path, Kind::tooLarge, 0, "is larger than " + describeLimit(limit));
  return text;
}

std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // Control bytes below 0x20 and DEL get 0 here as well, and so are escaped like invalid bytes:
    // a newline becomes \x0a.
    const std::size_t n = b >= 0x80 ? utf8Length(text, i) : 0;
    // U+0080 to U+009F (C2 80 to C2 9F) are control characters too.
    const bool control = n == 0 || (b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
    // An invalid byte is passed alone, so that decoding resumes at the very next one: C3 41 gives
    // \xc3 followed by A.
    const std::size_t length = n == 0 ? 1 : n;
    if (control) {
      for (std::size_t k = 0; k < length; ++k) appendEscaped(out, static_cast<unsigned char>(text[i + k]));
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

bool isUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8Length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string excerpt(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return printable(text);
  // The cut counts bytes of the input and may split a character, whose leading bytes then show as
  // escapes. Escapes can make the result longer than maxBytes.
  return printable(text.substr(0, maxBytes)) + "...";
}

}  // namespace Orvex
