#pragma once

#include <stdexcept>
#include <string>

// One process at a time owns a folder: the owner holds an flock on the file
// FOLDER/.pipesim.lock, which holds its pid, and removes it when done. The
// kernel drops the lock however the owner ends (kill -9 included), so a
// dead owner's file is simply taken over; a live owner's makes the claim
// fail with FolderBusy naming its pid.
class FolderLock {
 public:
  static constexpr const char* kFileName = ".pipesim.lock";

  // The lock is this process's alone: no child it starts holds it. Throws
  // FolderBusy, or std::runtime_error when the file cannot be made.
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

class FolderBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
