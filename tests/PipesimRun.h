#pragma once

// Runs of pipesim as a user runs them, for the end-to-end tests. Every test
// works in a directory of its own under PIPEMODEL_TEST_OUTPUT_DIR; a failing
// test leaves its inputs and outputs there.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace pipesim_test {

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline std::vector<std::string> split(const std::string& line, char sep = ',') {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) out.push_back(field);
  if (!line.empty() && line.back() == sep) out.push_back("");
  return out;
}

// A CSV file as rows of named cells (no quoted commas in the tests' files).
using CsvRow = std::map<std::string, std::string>;
inline std::vector<CsvRow> readCsv(const fs::path& path) {
  std::vector<CsvRow> rows;
  const std::vector<std::string> all = lines(readFile(path));
  if (all.empty()) return rows;
  const std::vector<std::string> header = split(all[0]);
  for (std::size_t i = 1; i < all.size(); ++i) {
    const std::vector<std::string> cells = split(all[i]);
    CsvRow row;
    for (std::size_t c = 0; c < header.size(); ++c) row[header[c]] = c < cells.size() ? cells[c] : "";
    rows.push_back(row);
  }
  return rows;
}

struct Report {
  double height, dbh, hd, volume;
  std::string plant;
  int age;
};

// Reads "stem lng = H dbh = D H/D R woodvolume = V plant = NAME age = A";
// false for any other line.
inline bool parseReport(const std::string& line, Report& r) {
  static const char* const labels[] = {"stem lng = ", " dbh = ", " H/D ", " woodvolume = ", " plant = ", " age = "};
  std::string fields[6];
  std::size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    const std::string label = labels[i];
    if (line.compare(at, label.size(), label) != 0) return false;
    at += label.size();
    const std::size_t end = i < 5 ? line.find(labels[i + 1], at) : line.size();
    if (end == std::string::npos) return false;
    fields[i] = line.substr(at, end - at);
    at = end;
  }
  try {
    std::size_t used = 0;
    r.height = std::stod(fields[0]);
    r.dbh = std::stod(fields[1]);
    r.hd = std::stod(fields[2]);
    r.volume = std::stod(fields[3]);
    r.plant = fields[4];
    r.age = std::stoi(fields[5], &used);
    return used == fields[5].size() && fields[4].find(' ') == std::string::npos;
  } catch (const std::exception&) {
    return false;
  }
}

inline std::vector<Report> reports(const std::string& out, const std::string& plant = "") {
  std::vector<Report> list;
  for (const std::string& line : lines(out)) {
    Report r;
    if (!parseReport(line, r)) continue;
    if (plant.empty() || r.plant == plant) list.push_back(r);
  }
  return list;
}

// Report lines print six significant digits.
inline void expectSameFigure(double printed, double precise, const char* what) {
  EXPECT_NEAR(printed, precise, 1e-5 * std::fabs(precise) + 1e-12) << what;
}

inline const char* const kParams =
    "optionBiomass 1\nforkConductiveCoeff 1\nLeafConductiveCoeff 1\n"
    "minEffectiveRingNumber 0\neffectiveRingSlope 1\n";

// A stem of one growth unit of two internodes of 8, each bearing a leaf of
// 2 x 1 that lives three steps. At every step with leaves the two leaves
// give 2 x 1 x 1 x 1 = 2 each: S = 4 spread over a path of 16, a quarter on
// each cm, so each internode takes 8 x 0.25 = 2 and the plant 4, exactly.
inline const char* const kShortLivedLeaves = R"({
  "stem": "stem",
  "classes": [
    { "name": "stem", "kind": "woody", "rhythm": 1, "testsPerGu": 2, "maxGrowthUnits": 1,
      "length": { "initial": 8, "final": 8, "approach": 0 },
      "diameter": { "initial": 0.5, "final": 0.5, "approach": 0 },
      "branches": [ { "class": "leaf", "at": "all" } ] },
    { "name": "leaf", "kind": "leaf", "internodeLevel": 1, "rhythm": 1, "testsPerGu": 1,
      "maxGrowthUnits": 1, "lifespan": 3,
      "length": { "initial": 2, "final": 2, "approach": 0 },
      "diameter": { "initial": 1, "final": 1, "approach": 0 } }
  ]
})";

// A pipe whose buffer is already full: a run given its write end as standard
// output stops at its first report line, within its first step, until the
// test reads. What a test does to such a run happens at a known point,
// whatever the machine's speed.
struct FullPipe {
  int read = -1;
  int write = -1;
  FullPipe() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    read = fds[0];
    write = fds[1];
    fill(write);
  }
  ~FullPipe() {
    closeWrite();
    if (read >= 0) ::close(read);
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  // Writes to `fd` until the pipe takes no more, then leaves it blocking.
  static void fill(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, '#');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    for (char c = '#'; ::write(fd, &c, 1) > 0;) {
    }
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  // Everything until every writer has closed its end, less the filling.
  std::string drain() {
    std::string seen;
    char buf[4096];
    for (ssize_t n; (n = ::read(read, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
    const std::size_t filled = seen.find_first_not_of('#');
    return filled == std::string::npos ? "" : seen.substr(filled);
  }
};

// True while `pid` sleeps in write() to its standard output (its main
// thread, which writes the report lines).
inline bool writingStdout(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fd;
  in >> number >> fd;
  return number == SYS_write && fd == "0x1";
}

// Waits until `pid` sleeps writing to its full standard output; false when
// it ended first (it is then reaped, its code in `code`).
inline bool waitUntilWritingStdout(pid_t pid, int* code = nullptr) {
  while (!writingStdout(pid)) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    ::usleep(1000);
  }
  return true;
}

// True while `signal` sent to `pid` waits to be taken, or its handler runs
// (it is blocked there): once false, what the handler does is done.
inline bool signalPending(pid_t pid, int signal) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const unsigned long long bit = 1ull << (signal - 1);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigBlk:", 0) == 0) {
      if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
    }
  }
  return false;
}

inline void waitUntilTaken(pid_t pid, int signal) {
  while (signalPending(pid, signal)) ::usleep(1000);
}

// Sends `signal` twice, the second once the first has been taken: signals
// of one kind do not queue, so two sent together may arrive as one.
inline void signalTwice(pid_t pid, int signal) {
  ::kill(pid, signal);
  waitUntilTaken(pid, signal);
  ::kill(pid, signal);
}

// Reads from `fd` until `text` has arrived (true) or the stream ends or ten
// minutes pass (false); what was read is appended to `seen`.
inline bool readUntil(int fd, const std::string& text, std::string& seen) {
  for (int waited = 0; waited < 600000;) {
    if (seen.find(text) != std::string::npos) return true;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, 100);
    if (ready == 0) {
      waited += 100;
      continue;
    }
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return false;
}

inline void readAll(int fd, std::string& seen) {
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
}

// A terminal for pipesim's standard error, and maybe its standard output.
struct Terminal {
  int master = -1;
  int slave = -1;
  Terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
      slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
  }
  ~Terminal() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

// Starts pipesim in `dir` with the given descriptors as its standard output
// and error; `setup` runs in the child just before exec.
template <typename Setup>
pid_t spawnPipesim(const fs::path& dir, const std::vector<std::string>& args, int outFd, int errFd, Setup setup) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    setup();
    std::vector<char*> argv{const_cast<char*>(PIPESIM_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(PIPESIM_EXE, argv.data());
    _exit(127);
  }
  return pid;
}

inline int exitCode(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Pipesim : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = fs::path(PIPEMODEL_TEST_OUTPUT_DIR) / "pipesim" / name;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) renderEverySvg();
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // Every picture a test leaves must open in a real renderer, which refuses
  // what it cannot draw (malformed markup, too many elements).
  void renderEverySvg() const {
    static const bool haveRenderer = std::system("command -v rsvg-convert > /dev/null 2>&1") == 0;
    if (!haveRenderer) return;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".svg") continue;
      const std::string svg = entry.path().string();
      const std::string command = "rsvg-convert '" + svg + "' -o '" + svg + ".png' > '" + svg + ".rsvg.log' 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << svg << " does not render: " << readFile(svg + ".rsvg.log");
    }
  }

  fs::path file(const std::string& name) const { return dir_ / name; }
  std::string path(const std::string& name) const { return file(name).string(); }

  // Runs pipesim in the test's directory; stdout and stderr are kept there,
  // unless stdout is sent to `stdoutTo`.
  Result run(const std::vector<std::string>& args, const std::string& tag = "run",
             const char* stdoutTo = nullptr) {
    const std::string outPath = stdoutTo ? std::string(stdoutTo) : path(tag + ".stdout");
    const std::string errPath = path(tag + ".stderr");
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(PIPESIM_EXE)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(PIPESIM_EXE, argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!stdoutTo) r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
  }

  // Files an output left beside its target: its temporary, when a run did not
  // rename it into place.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      // A temporary is its output's name and six characters of mkstemp's.
      const std::string name = entry.path().filename().string();
      const std::size_t dot = name.rfind('.');
      if (dot == std::string::npos || name.size() - dot != 7) continue;
      for (const char* kind : {".csv.", ".svg.", ".json.", ".ply.", ".mtg."}) {
        const std::size_t k = std::char_traits<char>::length(kind);
        if (dot + 1 >= k && name.compare(dot + 1 - k, k, kind) == 0) found.push_back(name);
      }
    }
    return found;
  }

  std::string params() {
    writeFile(file("test.par"), kParams);
    return path("test.par");
  }

  fs::path dir_;
};

}  // namespace pipesim_test
