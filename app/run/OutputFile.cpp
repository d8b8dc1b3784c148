#include "app/run/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "app/run/Interrupt.h"

// A stream buffer over a file descriptor that remembers the first write
// error, so that a full disk is reported with its reason.
class OutputFile::Buffer : public std::streambuf {
 public:
  explicit Buffer(int fd) : fd_(fd), space_(1 << 16) { setp(space_.data(), space_.data() + space_.size()); }

  int error() const { return error_; }

  // Writes out what is buffered; false on failure (the error is kept).
  bool drain() {
    const char* at = pbase();
    while (at < pptr()) {
      const ssize_t n = ::write(fd_, at, static_cast<std::size_t>(pptr() - at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (error_ == 0) error_ = n < 0 ? errno : EIO;
        setp(space_.data(), space_.data() + space_.size());
        return false;
      }
      at += n;
    }
    setp(space_.data(), space_.data() + space_.size());
    return true;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }
  // A block larger than the buffer goes to the file as it is, after what
  // was buffered before it.
  std::streamsize xsputn(const char* data, std::streamsize n) override {
    if (n < epptr() - pptr()) return std::streambuf::xsputn(data, n);
    if (!drain()) return 0;
    std::streamsize done = 0;
    while (done < n) {
      const ssize_t w = ::write(fd_, data + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        if (error_ == 0) error_ = w < 0 ? errno : EIO;
        return done;
      }
      done += w;
    }
    return n;
  }

 private:
  int fd_;
  std::vector<char> space_;
  int error_ = 0;
};

OutputFile::OutputFile(std::string path) : path_(std::move(path)), out_(nullptr) {
  struct stat target;
  if (::stat(path_.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
    throw std::runtime_error(path_ + ": not a regular file" + (S_ISDIR(target.st_mode) ? " (a directory)" : ""));
  }
  // A name of our own beside the target, so that neither another output nor
  // a file of the user's is overwritten before the run is complete.
  std::string pattern = path_ + ".XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error(path_ + ": cannot write: " + std::strerror(errno));
  temporary_ = pattern;
  slot_ = interrupt::keepTemporary(temporary_.c_str());
  // mkstemp creates the file private; the output gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
  buffer_ = std::make_unique<Buffer>(fd_);
  out_.rdbuf(buffer_.get());
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) std::remove(temporary_.c_str());
  interrupt::releaseTemporary(slot_);
}

void OutputFile::finish() {
  out_.flush();
  int error = buffer_->error();
  if (error == 0 && !out_) error = EIO;
  // On disk before it takes the final name: a crash after the rename must
  // not leave an empty or partial output under it.
  if (error == 0 && ::fsync(fd_) != 0 && errno != EINVAL) error = errno;
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error != 0) throw std::runtime_error(path_ + ": write failed: " + std::strerror(error));
}

void OutputFile::commit() {
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    throw std::runtime_error(path_ + ": cannot rename " + temporary_ + ": " + std::strerror(errno));
  }
  committed_ = true;
  interrupt::releaseTemporary(slot_);
  slot_ = -1;
}
