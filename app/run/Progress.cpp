/*
 * Redraws one status line in place on standard error. The constructor settles whether it may be
 * shown and starts the clock, update() draws it, and clear(), which the destructor also calls,
 * erases it.
 */
#include "app/run/Progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

bool Progress::allowed(int outFd, int errFd) {
  if (!isatty(errFd)) return false;
  struct stat out, err;
  if (fstat(outFd, &out) != 0 || fstat(errFd, &err) != 0) return true;
  // A terminal is a character device, and equal device numbers mean the same one.
  const bool sameTerminal = S_ISCHR(out.st_mode) && S_ISCHR(err.st_mode) && out.st_rdev == err.st_rdev;
  return !sameTerminal;
}

double Progress::delaySeconds() {
  const char* text = std::getenv("PIPESIM_PROGRESS_DELAY");
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (*end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > 3600) return 1.0;
  return seconds;
}

Progress::Progress(bool wanted)
    : enabled_(wanted && allowed(STDOUT_FILENO, STDERR_FILENO)), delay_(delaySeconds()), start_(Clock::now()) {}

Progress::~Progress() { clear(); }

void Progress::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

void Progress::update(long step, long steps, std::size_t internodes) {
  if (!enabled_) return;
  const auto now = Clock::now();
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // Nothing is drawn before the delay, not even the last step; afterwards redraws are at least 200
  // ms apart, except that the last step is drawn at once.
  if (elapsed < delay_ || (shown_ && now - last_ < std::chrono::milliseconds(200) && step != steps)) return;
  std::fprintf(stderr, "\rpipesim: step %ld/%ld, %zu internodes, %.3g steps/s, %.1f s\033[K", step, steps,
               internodes, static_cast<double>(step) / elapsed, elapsed);
  std::fflush(stderr);
  shown_ = true;
  last_ = now;
}
