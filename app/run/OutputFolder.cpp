#include "app/run/OutputFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/run/Interrupt.h"
#include "app/run/PipesimRun.h"
#include "hostsim/core/InputFile.h"

OutputFolder::OutputFolder(const std::string& path) : path_(path) {
  if (path_.empty()) return;
  const std::string shown = "--out " + Orvex::printable(path_);
  std::error_code error;
  const auto link = std::filesystem::symlink_status(path_, error);
  if (std::filesystem::is_symlink(link) && !std::filesystem::exists(std::filesystem::status(path_, error))) {
    throw BadInput(shown + ": a symbolic link to nothing; name a folder");
  }
  if (::mkdir(path_.c_str(), 0777) == 0) {
    made_ = true;
    folderSlot_ = interrupt::keepFolder(path_.c_str());
  } else if (errno != EEXIST) {
    throw BadInput(shown + ": cannot make the folder: " + std::strerror(errno));
  } else if (!std::filesystem::is_directory(path_, error)) {
    throw BadInput(shown + ": not a folder");
  }
  try {
    claim(shown);
  } catch (...) {
    release();
    throw;
  }
}

void OutputFolder::keep() {
  kept_ = true;
  interrupt::releaseFolder(folderSlot_);
  folderSlot_ = -1;
}

void OutputFolder::claim(const std::string& shown) {
  try {
    lock_.emplace(path_);
  } catch (const std::runtime_error& e) {
    throw BadInput("--out " + std::string(e.what()));
  }
  lockSlot_ = interrupt::keepTemporary(lock_->path().c_str());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path_, error)) {
    if (entry.path().filename() != FolderLock::kFileName) {
      throw BadInput(shown + ": the folder must be new or empty");
    }
  }
  if (error) throw BadInput(shown + ": cannot read the folder: " + error.message());
}

void OutputFolder::release() {
  interrupt::releaseTemporary(lockSlot_);
  lockSlot_ = -1;
  lock_.reset();
  interrupt::releaseFolder(folderSlot_);
  folderSlot_ = -1;
  if (made_ && !kept_) {
    std::error_code ignored;
    if (std::filesystem::is_empty(path_, ignored)) std::filesystem::remove(path_, ignored);
  }
}
