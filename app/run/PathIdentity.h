#pragma once

#include <sys/types.h>

#include <string>

// Where a file name leads, to tell whether two names are one file: an
// existing file by its device and inode (hard links and symbolic links
// included), a file still to be made by its absolute, normalised path with
// the symbolic links of its existing folders resolved.
struct PathIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string normalised;
};

PathIdentity identify(const std::string& path);
bool sameFile(const PathIdentity& a, const PathIdentity& b);
