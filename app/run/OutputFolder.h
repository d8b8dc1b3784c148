#pragma once

#include <optional>
#include <string>

#include "app/run/FolderLock.h"

// The output folder must be new or empty, so that no file of an earlier run
// passes for one of this run's, and this run's alone while it runs: it is
// claimed before it is looked at (app/run/FolderLock.h), so that of two runs
// given one folder one fails. A folder made here goes again when the run
// fails and leaves it empty, on a second stop signal too. The claim also
// shows at once that the folder can be written: the lock is a file in it.
class OutputFolder {
 public:
  // An empty path claims nothing. Throws BadInput naming the option that
  // named the folder.
  explicit OutputFolder(const std::string& path, const std::string& option = "--out");
  ~OutputFolder() { release(); }
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  // The run succeeded: the folder stays, whatever it holds.
  void keep();

 private:
  void claim(const std::string& shown);
  void release();

  std::string path_;
  std::string option_;
  bool made_ = false;
  bool kept_ = false;
  std::optional<FolderLock> lock_;
  int lockSlot_ = -1;
  int folderSlot_ = -1;
};
