/*
 * Turns what was given for a plant into the path of its description file. plantFile tries the text
 * as a path first and only then as a file stem in the data folder, whose listing also supplies the
 * names for its error message. Nothing is cached, so each call looks at the disk afresh.
 */
#include "app/run/ShippedPlants.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/run/PipesimRun.h"
#include "app/run/ProgramPath.h"
#include "hostsim/core/InputFile.h"

namespace fs = std::filesystem;

namespace {

// The first data folder there is: the installed one, then the source tree's.
std::string dataFolder() {
  const fs::path installed = fs::path(programDir() + "/../" PIPEMODEL_INSTALL_DATADIR).lexically_normal();
  std::error_code error;
  return fs::is_directory(installed, error) ? installed.string() : std::string(PIPEMODEL_SOURCE_DATA_DIR);
}

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::vector<std::string> shippedPlantNames() {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code passed, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(dataFolder(), error)) {
    if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string plantFile(const std::string& given) {
  // "oak" is bare; "./oak", "oak.json" and an empty text are not, and come back without a check
  // that they exist.
  const bool bare = !given.empty() && given.find('/') == std::string::npos && fs::path(given).extension().empty();
  if (!bare || exists(given)) return given;
  const std::string shipped = dataFolder() + "/" + given + ".json";
  if (exists(shipped)) return shipped;
  std::string names;
  for (const std::string& name : shippedPlantNames()) names += (names.empty() ? "" : ", ") + name;
  throw BadInput(Orvex::printable(given) + ": no such file, nor a shipped species of that name (" + names + ")");
}
