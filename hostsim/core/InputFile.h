#pragma once

// Reading the files a run is given (plant descriptions, parameter files),
// and quoting what they hold in messages.

#include <cstddef>
#include <stdexcept>
#include <string>

#include "host/OrvexExport.h"

namespace Orvex {

// Far above any real plant or parameter file; it keeps a device or a runaway
// file from filling the memory.
inline constexpr std::size_t kMaxInputFileBytes = std::size_t{64} << 20;

// A file that cannot be read whole. what() is the message for the user:
// "PATH: cannot open: REASON" or "PATH: cannot read: REASON".
class ORVEX_EXPORT InputFileError : public std::runtime_error {
 public:
  enum class Kind {
    cannotOpen,  // open() failed; error() holds its errno
    notRegular,  // a directory, a FIFO, a device...
    tooLarge,    // more bytes than the limit
    readError,   // read() failed; error() holds its errno
  };
  InputFileError(const std::string& path, Kind kind, int error, std::string reason);

  Kind kind() const { return kind_; }
  int error() const { return error_; }
  // The reason alone: "No such file or directory", "is a FIFO", ...
  const std::string& reason() const { return reason_; }

 private:
  Kind kind_;
  int error_;
  std::string reason_;
};

// The whole contents of the regular file at `path`, at most `limit` bytes.
// The file is opened without blocking (a FIFO with no writer would wait
// forever) and checked on the open descriptor, so what is read is what was
// checked. Throws InputFileError.
ORVEX_EXPORT std::string readInputFile(const std::string& path, std::size_t limit = kMaxInputFileBytes);

// `text` made safe to quote on one line of a message: control bytes,
// DEL and bytes that are not part of valid UTF-8 become \xNN, a backslash
// becomes \\ (so an escape in the file cannot pass for one of ours); valid
// UTF-8 passes through.
ORVEX_EXPORT std::string printable(const std::string& text);

// Whether `text` is valid UTF-8 throughout (no overlong forms, surrogates
// or code points past U+10FFFF).
ORVEX_EXPORT bool isUtf8(const std::string& text);

// The bytes of a UTF-8 byte-order mark that `text` starts with: 3, or 0
// without one. Editors and spreadsheets on some systems start a file with
// it; read as text it would become part of the first name or column.
inline std::size_t byteOrderMarkSize(const std::string& text) {
  return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

// printable() of at most the first `maxBytes` of `text`, "..." added when
// cut: a runaway name or value must not make a runaway message.
ORVEX_EXPORT std::string excerpt(const std::string& text, std::size_t maxBytes = 80);

}  // namespace Orvex
