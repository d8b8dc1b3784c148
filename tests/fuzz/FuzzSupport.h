#pragma once

// What the fuzz targets share: an input the readers open by path, a quiet
// standard output, the checks that a rejection is one clear message, and
// the count of subscribers left on the channels.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/notifier.h"

namespace fuzzsupport {

// A file rewritten with each input. A memfd needs no disk and leaves nothing
// behind; its /proc path opens like any regular file. Where memfds are not
// available, a private temporary file, removed at once, serves the same way.
class InputFile {
 public:
  explicit InputFile(const char* name) {
    fd_ = memfd_create(name, MFD_CLOEXEC);
    if (fd_ < 0) {
      const char* dir = std::getenv("TMPDIR");
      std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/" + name + ".XXXXXX";
      fd_ = mkstemp(pattern.data());
      if (fd_ >= 0) unlink(pattern.c_str());
    }
    if (fd_ < 0) {
      std::perror("fuzz: cannot create the input file");
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~InputFile() { close(fd_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Replaces the contents; returns the path to open.
  const std::string& write(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0) fatal("truncate");
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) fatal("write");
      done += static_cast<std::size_t>(n);
    }
    return path_;
  }
  const std::string& write(const std::string& text) {
    return write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }

 private:
  [[noreturn]] static void fatal(const char* what) {
    std::perror(what);
    std::abort();
  }
  int fd_ = -1;
  std::string path_;
};

// The plug-in prints a line per start and per step; on a terminal that
// would cost more than the run itself.
inline void silenceStdout() {
  std::fflush(stdout);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
}

// A finding that is no crash by itself: report it and stop, so that the
// fuzzer keeps the input.
[[noreturn]] inline void finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz finding: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

// The length of the valid UTF-8 character at `i`, or 0: overlong forms,
// surrogates and code points past U+10FFFF are not valid.
inline std::size_t utf8Length(const std::string& s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t cp = 0;
  std::uint32_t least = 0;
  if ((b & 0xE0) == 0xC0) {
    n = 2, cp = b & 0x1Fu, least = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, cp = b & 0x0Fu, least = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, cp = b & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Far above any message about a real file; quotes from the input must be cut.
constexpr std::size_t kMaxMessageBytes = 1024;

// A rejection must be one short readable line that starts with `source`:
// valid UTF-8, no control character (C0, DEL or C1) from the input in it.
inline void checkMessage(const std::string& message, const std::string& source) {
  if (message.compare(0, source.size(), source) != 0) finding("the message does not name the input", message);
  if (message.size() > kMaxMessageBytes) finding("the message runs on", message.substr(0, 200) + "...");
  for (std::size_t i = 0; i < message.size();) {
    const std::size_t n = utf8Length(message, i);
    if (n == 0) finding("the message is not valid UTF-8", message);
    const auto b = static_cast<unsigned char>(message[i]);
    const auto next = n > 1 ? static_cast<unsigned char>(message[i + 1]) : 0;
    const bool control = n == 1 ? (b < 0x20 || b == 0x7F) : (b == 0xC2 && next < 0xA0);
    if (control) finding("the message carries a control character", message);
    i += n;
  }
}

// Destroyed handlers stay in their registries, inactive, until the next walk
// of their channel. Erases those entries and returns how many subscribers
// are left on all channels. A handler nobody destroyed stays reachable from
// its registry, so the leak checker cannot see it; this count can.
inline int cullRegistries() {
  int left = 0;
#define FUZZ_CULL(M)                                                            \
  Orvex::notifier<::M>::instance().cull_unregistered_subscribers();             \
  left += Orvex::notifier<::M>::instance().get_nb_subscriber();
  ORVEX_FOR_EACH_MESSAGE(FUZZ_CULL)
#undef FUZZ_CULL
  return left;
}

}  // namespace fuzzsupport
