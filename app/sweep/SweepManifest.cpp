#include "app/sweep/SweepManifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "hostsim/core/InputFile.h"

namespace {

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t tab = line.find('\t', from);
    out.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return out;
    from = tab + 1;
  }
}

}  // namespace

std::string readWhole(const std::string& path) {
  try {
    return Orvex::readInputFile(path, std::size_t{1} << 30);
  } catch (const Orvex::InputFileError& e) {
    throw SweepError(e.what());
  }
}

Manifest readManifest(const std::string& dir) {
  const std::string path = dir + "/manifest.tsv";
  std::istringstream in(readWhole(path));
  Manifest m;
  std::string line;
  int number = 0;
  std::size_t columns = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::vector<std::string> cells = splitTabs(line);
    const auto bad = [&](const std::string& what) {
      return SweepError(path + ":" + std::to_string(number) + ": " + what);
    };
    if (number == 1) {
      if (cells.size() < 3 || cells[0] != "run" || cells[1] != "plant" || cells.back() != "command") {
        throw bad("not a sweep manifest (its header must read run, plant, the varied keys, command)");
      }
      m.keys.assign(cells.begin() + 2, cells.end() - 1);
      columns = cells.size();
      continue;
    }
    if (cells.size() != columns) {
      throw bad(std::to_string(cells.size()) + " columns where the header has " + std::to_string(columns));
    }
    if (cells[0].empty() || cells[0].find_first_not_of("0123456789") != std::string::npos) {
      throw bad("run id '" + Orvex::excerpt(cells[0]) + "' is not a number");
    }
    m.runs.push_back({cells[0], cells[1], std::vector<std::string>(cells.begin() + 2, cells.end() - 1), cells.back()});
  }
  if (number == 0) throw SweepError(path + ": empty; not a sweep manifest");
  return m;
}

std::string manifestText(const Manifest& manifest) {
  std::string text = "run\tplant";
  for (const std::string& k : manifest.keys) text += "\t" + k;
  text += "\tcommand\n";
  for (const ManifestRun& r : manifest.runs) {
    text += r.id + "\t" + r.plant;
    for (const std::string& v : r.values) text += "\t" + v;
    text += "\t" + r.command + "\n";
  }
  return text;
}

std::string runFolder(const std::string& dir, const std::string& id) { return dir + "/runs/" + id; }

RunState runState(const std::string& dir, const std::string& id) {
  std::ifstream in(runFolder(dir, id) + "/status");
  int code = -1;
  if (!(in >> code)) return RunState::missing;
  return code == 0 ? RunState::done : RunState::failed;
}

void writeAtomically(const std::string& path, const std::string& text) {
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      throw std::runtime_error(path + ": cannot write: " + std::strerror(error));
    }
    done += static_cast<std::size_t>(n);
  }
  const bool written = ::fchmod(fd, 0644) == 0;
  if (::close(fd) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw std::runtime_error(path + ": cannot write: " + std::strerror(error));
  }
}
