/*
 * Reduces a path to what sameFile compares: device and inode when both names exist, the resolved
 * absolute path when at least one does not.
 */
#include "app/run/PathIdentity.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

PathIdentity identify(const std::string& path) {
  PathIdentity id;
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    id.exists = true;
    id.device = info.st_dev;
    id.inode = info.st_ino;
  }
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  // Made absolute first, since a relative path with no existing part may stay relative.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  id.normalised = (error ? absolute.lexically_normal() : resolved).string();
  return id;
}

bool sameFile(const PathIdentity& a, const PathIdentity& b) {
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return a.normalised == b.normalised;
}
