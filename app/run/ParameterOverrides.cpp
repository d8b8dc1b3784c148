/*
 * Turns --set items into checked key and value pairs, writes them into a copy of each parameter
 * file's text, and owns the copies on disk. run() builds MergedParameterFiles only when there are
 * overrides and after the output folder is claimed, and calls keep() once the outputs are
 * committed. Until then each copy is registered with the interrupt handler, and a failure removes
 * it.
 */
#include "app/run/ParameterOverrides.h"

#include "app/run/Interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "app/run/ParameterCheck.h"
#include "hostsim/core/InputFile.h"
#include "hostsim/core/ParamLines.h"

std::vector<ParameterOverride> parseOverrides(const std::vector<std::string>& items) {
  std::vector<ParameterOverride> overrides;
  std::set<std::string> seen;
  for (const std::string& item : items) {
    const std::string quoted = "--set " + Orvex::excerpt(item);
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) throw BadOverride(quoted + ": must be KEY=VALUE");
    ParameterOverride o{item.substr(0, eq), item.substr(eq + 1)};
    if (!isParameterKey(o.key)) {
      const char* nearest = nearestParameterKey(o.key);
      throw BadOverride(quoted + ": unknown key '" + Orvex::excerpt(o.key) + "' " +
                        (nearest ? "(did you mean '" + std::string(nearest) + "'?)"
                                 : "(the pipe model does not read it)"));
    }
    const std::string why = parameterValueProblem(o.key, o.value);
    if (!why.empty()) throw BadOverride(quoted + ": " + o.key + ": '" + Orvex::excerpt(o.value) + "' " + why);
    if (!seen.insert(o.key).second) throw BadOverride(quoted + ": " + o.key + " is set twice");
    overrides.push_back(std::move(o));
  }
  return overrides;
}

std::string mergedParameterText(const std::string& baseText, const std::string& basePath,
                                const std::vector<ParameterOverride>& overrides) {
  // Lines as the host counts them, so that ParamLine::number finds them.
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < baseText.size();) {
    const std::size_t end = baseText.find('\n', from);
    if (end == std::string::npos) {
      lines.push_back(baseText.substr(from));
      break;
    }
    lines.push_back(baseText.substr(from, end + 1 - from));
    from = end + 1;
  }
  std::set<std::string> placed;
  for (const Orvex::ParamLine& line : Orvex::readParamLines(baseText, basePath)) {
    for (const ParameterOverride& o : overrides) {
      if (o.key != line.name) continue;
      // The whole line is replaced, anything after the value included, and so is each further line
      // of the same key.
      lines[static_cast<std::size_t>(line.number - 1)] = o.key + " " + o.value + "\n";
      placed.insert(o.key);
    }
  }
  std::string text;
  for (const std::string& l : lines) text += l;
  // Without a final newline an added key would join the last line.
  if (!text.empty() && text.back() != '\n') text += '\n';
  bool noted = false;
  for (const ParameterOverride& o : overrides) {
    // A base file that passed checkParameterFile has the four coefficients, so there only the
    // switch can still be unplaced.
    if (placed.count(o.key)) continue;
    if (!noted) text += "# set on the command line\n";
    noted = true;
    text += o.key + " " + o.value + "\n";
  }
  return text;
}

namespace {

void writeAll(int fd, const std::string& text, const std::string& path) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Read before close(), which may change errno.
      const std::string why = std::strerror(errno);
      ::close(fd);
      throw std::runtime_error(path + ": cannot write the merged parameters: " + why);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) throw std::runtime_error(path + ": cannot write the merged parameters: " + std::strerror(errno));
}

}  // namespace

MergedParameterFiles::MergedParameterFiles(const std::vector<std::string>& baseFiles,
                                           const std::vector<ParameterOverride>& overrides,
                                           const std::string& outDir)
    : temporary_(outDir.empty()) {
  // A second stop signal removes them at once; their paths stay in place.
  paths_.reserve(baseFiles.size());
  try {
    for (std::size_t i = 0; i < baseFiles.size(); ++i) {
      const std::string text = mergedParameterText(Orvex::readInputFile(baseFiles[i]), baseFiles[i], overrides);
      int fd = -1;
      std::string path;
      if (temporary_) {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/pipesim-params-XXXXXX.par";
        // The 4 is the length of ".par"; mkstemps fills in the X's in `path` itself.
        fd = ::mkstemps(path.data(), 4);
      } else {
        path = outDir + (baseFiles.size() == 1 ? "/params.par" : "/params-" + std::to_string(i + 1) + ".par");
        // O_EXCL refuses a name that exists. Such a path is not in paths_ yet, so the clean-up
        // below does not delete a file that was not made here.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      }
      if (fd < 0) throw std::runtime_error(path + ": cannot write the merged parameters: " + std::strerror(errno));
      paths_.push_back(path);
      slots_.push_back(interrupt::keepTemporary(paths_.back().c_str()));
      writeAll(fd, text, path);
    }
  } catch (...) {
    // No destructor follows a throwing constructor, so the files made so far are removed here.
    for (int slot : slots_) interrupt::releaseTemporary(slot);
    for (const std::string& p : paths_) std::remove(p.c_str());
    throw;
  }
}

// In run() this object is destroyed before the output folder's, so a failed run's copies are gone
// when the folder is tested for being empty.
MergedParameterFiles::~MergedParameterFiles() {
  for (int slot : slots_) interrupt::releaseTemporary(slot);
  if (kept_ && !temporary_) return;
  for (const std::string& p : paths_) std::remove(p.c_str());
}

void MergedParameterFiles::keep() {
  kept_ = true;
  // Temporary copies stay registered, since the destructor still has to remove them.
  if (temporary_) return;
  for (int slot : slots_) interrupt::releaseTemporary(slot);
  slots_.clear();
}
