/*
 * Finds the running program through /proc/self/exe, and its folder by cutting that path at the
 * last slash.
 */
#include "app/run/ProgramPath.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

std::string selfExecutable() {
  char buf[4096];
  // readlink adds no terminating null, so the string below is built from the count n.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) throw std::runtime_error(std::string("cannot find the program's own path: ") + std::strerror(errno));
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string programDir() {
  try {
    const std::string path = selfExecutable();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
  } catch (const std::runtime_error&) {
    return ".";
  }
}
