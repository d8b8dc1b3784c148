#include "app/run/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hostsim/core/InputFile.h"

namespace {

std::string holderOf(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  std::string pid(text, n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  if (pid.empty() || pid.size() > 12 || pid.find_first_not_of("0123456789") != std::string::npos) {
    return "another process";
  }
  return "process " + pid;
}

}  // namespace

FolderLock::FolderLock(const std::string& folder) : path_(folder + "/" + kFileName) {
  const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  while (true) {
    fd_ = ::open(path_.c_str(), flags, 0644);
    if (fd_ < 0) {
      throw std::runtime_error(Orvex::printable(folder) + ": cannot claim the folder: " + std::strerror(errno));
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      const std::string holder = error == EWOULDBLOCK ? holderOf(fd_) : "";
      ::close(fd_);
      fd_ = -1;
      if (error != EWOULDBLOCK) {
        throw std::runtime_error(Orvex::printable(folder) + ": cannot claim the folder: " + std::strerror(error));
      }
      throw FolderBusy(Orvex::printable(folder) + ": in use by " + holder + " (" + kFileName +
                       "); wait for it to end");
    }
    // The owner before removes its file and then lets go: a lock taken on
    // the file it removed is no claim on the folder. Try again.
    struct stat held, named;
    if (::fstat(fd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      break;
    }
    ::close(fd_);
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    // The claim holds without the pid; only the message to a second user
    // is the poorer.
  }
}

FolderLock::~FolderLock() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
}
