/*
 * Claims a run's output folder and gives it back. The constructor makes the folder or accepts an
 * existing one, claim() locks it and only then lists it, and release() undoes what was not kept.
 * The two name tests serve the error message alone: leftovers of a stopped run are refused like
 * other content, but with a hint.
 */
#include "app/run/OutputFolder.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/outputs/OutputFormats.h"
#include "app/run/Interrupt.h"
#include "app/run/PipesimRun.h"
#include "hostsim/core/InputFile.h"

namespace {

// An output's name in the folder with the six characters OutputFile adds
// to it while it is written.
bool isTemporaryOfAnOutput(const std::string& name) {
  constexpr std::size_t kSuffix = 7;  // ".XXXXXX"
  // For "run.json.a1B2c3", 15 characters long, the dot is at 8, the six characters after it are
  // alphanumeric, and "run.json" remains to be matched.
  if (name.size() <= kSuffix || name[name.size() - kSuffix] != '.') return false;
  for (std::size_t i = name.size() - kSuffix + 1; i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  const std::string output = name.substr(0, name.size() - kSuffix);
  if (output == "run.json") return true;
  for (const OutputFormat& format : outputFormats()) {
    if (output == format.fileName) return true;
  }
  return false;
}

// params.par, or params-N.par for a plant's own file: the run's merged
// parameters, written before any output.
bool isMergedParameterFile(const std::string& name) {
  if (name == "params.par") return true;
  // The prefix takes 7 characters and ".par" 4, so a size of 11 would leave no digit. In
  // "params-12.par" the first non-digit from 7 on is at 9, which is 13 - 4.
  if (name.rfind("params-", 0) != 0 || name.size() <= 11 || name.compare(name.size() - 4, 4, ".par") != 0) return false;
  return name.find_first_not_of("0123456789", 7) == name.size() - 4;
}

}  // namespace

OutputFolder::OutputFolder(const std::string& path, const std::string& option) : path_(path), option_(option) {
  if (path_.empty()) return;
  const std::string shown = option_ + " " + Orvex::printable(path_);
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
    // The destructor does not run for an object whose constructor threw, so the clean-up is called
    // here.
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
    throw BadInput(option_ + " " + std::string(e.what()));
  }
  lockSlot_ = interrupt::keepTemporary(lock_->path().c_str());
  std::error_code error;
  std::vector<std::string> held;
  for (const auto& entry : std::filesystem::directory_iterator(path_, error)) {
    if (entry.path().filename() != FolderLock::kFileName) held.push_back(entry.path().filename().string());
  }
  // A folder that cannot be opened gives an empty iteration, so the error is tested before
  // held.empty() would take it for an empty folder.
  if (error) throw BadInput(shown + ": cannot read the folder: " + error.message());
  if (held.empty()) return;
  // The folder is claimed now, so whichever run left temporaries in it has
  // ended without finishing: it was killed, or its machine stopped.
  std::size_t temporaries = 0;
  std::string example;
  for (const std::string& name : held) {
    if (isTemporaryOfAnOutput(name)) {
      ++temporaries;
      // The directory's order is unspecified; the smallest name makes the message repeatable.
      if (example.empty() || name < example) example = name;
    } else if (!isMergedParameterFile(name)) {
      throw BadInput(shown + ": the folder must be new or empty");
    }
  }
  if (temporaries == 0) throw BadInput(shown + ": the folder must be new or empty");
  throw BadInput(shown + ": holds only the leftovers of a run stopped before it finished (" +
                 std::to_string(temporaries) + (temporaries == 1 ? " temporary, " : " temporaries such as ") +
                 Orvex::printable(example) + (held.size() > temporaries ? ", and its merged parameters" : "") +
                 "); remove the folder (rm -r " + Orvex::printable(path_) + ") or name another");
}

void OutputFolder::release() {
  // The slot was given the lock's own path string, so it is returned before the lock is destroyed.
  // The lock goes before is_empty looks, as its file sits in the folder.
  interrupt::releaseTemporary(lockSlot_);
  lockSlot_ = -1;
  lock_.reset();
  interrupt::releaseFolder(folderSlot_);
  folderSlot_ = -1;
  if (made_ && !kept_) {
    std::error_code ignored;
    // is_empty gives false on an error, and remove takes no folder with something in it, so a
    // doubtful case leaves the folder.
    if (std::filesystem::is_empty(path_, ignored)) std::filesystem::remove(path_, ignored);
  }
}
