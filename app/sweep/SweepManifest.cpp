/*
 * Reads and writes the text files of a sweep folder: the manifest, each run's status and whatever
 * must be replaced in one step. What is read back is checked strictly against what the writers
 * here produce; a malformed manifest is an error, a malformed status merely makes the run count as
 * missing. Writers go through a temporary file that is complete before it takes the real name, so
 * a reader sees the old text or the new one, never a part. Failures to read the manifest or claim
 * the folder surface as SweepError, failures to write as std::runtime_error.
 */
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

// Keeps empty pieces, so n separators give n + 1 pieces: "a\n" split at newlines is "a" and "".
// The result has at least one piece, so front() and back() hold even for empty text.
std::vector<std::string> splitAt(const std::string& line, char separator) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t tab = line.find(separator, from);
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
    const std::vector<std::string> cells = splitAt(line, '\t');
    const auto bad = [&](const std::string& what) {
      return SweepError(Orvex::printable(path) + ":" + std::to_string(number) + ": " + what);
    };
    if (number == 1) {
      // Three cells are enough: a sweep that varies nothing has no keys between plant and command.
      if (cells.size() < 3 || cells[0] != "run" || cells[1] != "plant" || cells.back() != "command") {
        throw bad("not a sweep manifest (its header must read run, plant, the varied keys, command)");
      }
      m.keys.assign(cells.begin() + 2, cells.end() - 1);
      columns = cells.size();
      continue;
    }
    // Also catches a tab inside a value or command, which would shift the cells after it.
    if (cells.size() != columns) {
      throw bad(std::to_string(cells.size()) + " columns where the header has " + std::to_string(columns));
    }
    // The id becomes a folder name in runFolder; digits alone cannot form a path that leads out of
    // runs/.
    if (cells[0].empty() || cells[0].find_first_not_of("0123456789") != std::string::npos) {
      throw bad("run id '" + Orvex::excerpt(cells[0]) + "' is not a number");
    }
    m.runs.push_back({cells[0], cells[1], std::vector<std::string>(cells.begin() + 2, cells.end() - 1), cells.back()});
  }
  // Only a file without a single line gets here; a header alone is a valid manifest with no runs.
  if (number == 0) throw SweepError(path + ": empty; not a sweep manifest");
  return m;
}

// The inverse of readManifest. Nothing is escaped, so keys, values and commands must be free of
// tabs and newlines.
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

// runState checks this layout piece by piece, so change both together. Run 007 ending with 0 after
// 12.5 seconds gives "0", "12.500000" and "run 007", each with its newline.
std::string statusText(const std::string& id, int code, double seconds) {
  return std::to_string(code) + "\n" + std::to_string(seconds) + "\nrun " + id + "\n";
}

namespace {

// Accepts digits only, without sign, exponent or leading zeros. With `fraction`, "12.500000" is
// checked as "12" and "500000", and "12" passes as well, but "12." does not, its part being empty.
// At most 18 digits on either side.
bool plainNumber(const std::string& text, bool fraction) {
  const std::size_t dot = fraction ? text.find('.') : std::string::npos;
  const std::string whole = text.substr(0, dot);
  const std::string part = dot == std::string::npos ? "0" : text.substr(dot + 1);
  const auto digits = [](const std::string& t) {
    return !t.empty() && t.size() <= 18 && t.find_first_not_of("0123456789") == std::string::npos;
  };
  return digits(whole) && digits(part) && (whole.size() == 1 || whole[0] != '0');
}

bool nonEmptyFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

}  // namespace

RunState runState(const std::string& dir, const std::string& id) {
  // Only a status as this program writes it counts: anything else (cut,
  // edited, another run's) is no status, and the run is run again.
  const std::string folder = runFolder(dir, id);
  std::string text;
  try {
    text = Orvex::readInputFile(folder + "/status", 4096);
  } catch (const Orvex::InputFileError&) {
    return RunState::missing;
  }
  const std::vector<std::string> lines = splitAt(text, '\n');
  // Three lines that all end in a newline split into four pieces, the last empty; a file cut
  // before its final newline has three. The order matters: the count comes before the indexing,
  // and digits and length before stoi, which could otherwise throw.
  if (lines.size() != 4 || !lines[3].empty() || lines[2] != "run " + id || !plainNumber(lines[0], false) ||
      lines[0].size() > 3 || std::stoi(lines[0]) > 255 || !plainNumber(lines[1], true)) {
    return RunState::missing;
  }
  // A failed run is failed whatever outputs it left; they are looked at only after exit 0.
  if (lines[0] != "0") return RunState::failed;
  // Done, and what it wrote is still there.
  if (!nonEmptyFile(folder + "/out/series.csv") || !nonEmptyFile(folder + "/out/run.json")) return RunState::missing;
  return RunState::done;
}

FolderLock claimSweepFolder(const std::string& dir) {
  try {
    // Built straight in the caller's object, so the claim lasts as long as the caller keeps it.
    return FolderLock(dir);
  } catch (const std::runtime_error& e) {
    throw SweepError(e.what());
  }
}

std::string failureSummary(const std::string& dir, const Manifest& manifest) {
  std::vector<const ManifestRun*> failed;
  for (const ManifestRun& r : manifest.runs) {
    if (runState(dir, r.id) == RunState::failed) failed.push_back(&r);
  }
  if (failed.empty()) return "";
  const std::string folder = runFolder(dir, failed.front()->id);
  std::string code, message;
  try {
    // The status is read first, so that an unreadable stderr.txt still leaves the exit code to
    // report, with an empty message.
    code = splitAt(Orvex::readInputFile(folder + "/status", 4096), '\n').front();
    message = splitAt(Orvex::readInputFile(folder + "/stderr.txt", 1 << 20), '\n').front();
  } catch (const Orvex::InputFileError&) {
  }
  std::string text = failed.size() == manifest.runs.size() ? "  every run failed (" + std::to_string(failed.size()) + ")"
                                                          : "  " + std::to_string(failed.size()) + " failed";
  text += "; the first, run " + failed.front()->id + " (exit " + code + "): " + Orvex::excerpt(message, 300) + "\n";
  text += "  every run's message is in runs/ID/stderr.txt\n";
  return text;
}

std::string writeTemporary(const std::string& path, const std::string& text) {
  // Beside the target, because rename cannot cross file systems.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw std::runtime_error(Orvex::printable(path) + ": cannot write: " + std::strerror(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close and unlink, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      throw std::runtime_error(Orvex::printable(path) + ": cannot write: " + std::strerror(error));
    }
    // write may take only part of the text; the loop goes on from there.
    done += static_cast<std::size_t>(n);
  }
  // mkstemp makes the file readable by its owner only, hence the mode. The fsync comes before any
  // rename, so that the final name does not reach the disk ahead of the contents.
  const bool written = ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw std::runtime_error(Orvex::printable(path) + ": cannot write: " + std::strerror(error));
  }
  return temporary;
}

void writeAtomically(const std::string& path, const std::string& text) {
  writeAllOrNothing({{path, text}});
}

void writeAllOrNothing(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> temporaries;
  try {
    for (const auto& [path, text] : files) temporaries.push_back(writeTemporary(path, text));
  } catch (...) {
    // The file that failed is already removed by writeTemporary; these are the ones finished
    // before it.
    for (const std::string& t : temporaries) ::unlink(t.c_str());
    throw;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (std::rename(temporaries[i].c_str(), files[i].first.c_str()) != 0) {
      const int error = errno;
      // Temporaries before i have been renamed and no longer exist under these names.
      for (std::size_t k = i; k < files.size(); ++k) ::unlink(temporaries[k].c_str());
      throw std::runtime_error(Orvex::printable(files[i].first) + ": cannot write: " + std::strerror(error));
    }
  }
}
