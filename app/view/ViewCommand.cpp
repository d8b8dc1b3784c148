#include "app/view/ViewCommand.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/run/CommandLine.h"
#include "app/run/PipesimRun.h"

extern char** environ;

namespace {

// The desktop's opener, where a desktop is there to show what it opens.
bool haveDesktop() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

// Runs xdg-open on the page; whether it said it opened it.
bool open(const std::string& page) {
  pid_t pid = 0;
  const char* args[] = {"xdg-open", page.c_str(), nullptr};
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(args), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int viewMain(int argc, char** argv) {
  CLI::App app{"Opens the viewer page of a run made with --out (its viewer/ folder) or --viewer DIR, with the\n"
               "desktop's opener; prints the page's path where there is none.",
               "pipesim view"};
  std::string dir;
  app.add_option("RUN_DIR", dir, "The run's output folder, or its viewer folder")->required();
  if (const std::optional<int> code = parseCommandLine(app, argc, argv)) return *code;
  namespace fs = std::filesystem;
  std::error_code error;
  std::string page;
  for (const fs::path& candidate : {fs::path(dir) / "viewer" / "index.html", fs::path(dir) / "index.html"}) {
    if (fs::is_regular_file(candidate, error)) {
      page = fs::absolute(candidate, error).lexically_normal().string();
      break;
    }
  }
  if (page.empty()) {
    std::cerr << "pipesim view: " << dir << ": no viewer page (viewer/index.html or index.html); a run writes one "
              << "with --out or --viewer DIR\n";
    return kBadInput;
  }
  if (haveDesktop() && open(page)) {
    std::cerr << "pipesim view: opened " << page << '\n';
    return 0;
  }
  // No desktop to show it: the path, for a browser of the user's choice.
  std::cout << page << '\n';
  return 0;
}
