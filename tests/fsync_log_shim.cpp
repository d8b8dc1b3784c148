// Preloaded into pipesim by a test: notes each fsync (with the path of the
// file synced) and each rename, in the order they happen, in the file named
// by FSYNC_LOG, then does what was asked.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

void note(const char* what, const char* a, const char* b) {
  const char* log = std::getenv("FSYNC_LOG");
  if (log == nullptr) return;
  char line[2 * PATH_MAX + 32];
  const int n = std::snprintf(line, sizeof line, "%s %s %s\n", what, a, b);
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write of one line: lines of several threads do not mix.
  if (n > 0 && ::write(fd, line, static_cast<std::size_t>(n)) < 0) {
  }
  ::close(fd);
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  char link[64];
  char path[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  path[n > 0 ? n : 0] = '\0';
  note("fsync", path, "-");
  return real(fd);
}

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  note("rename", from, to);
  return real(from, to);
}
