// `pipesim sweep slurm`: the manifest as a Slurm job array. Task T runs
// manifest runs T*R+1 to (T+1)*R through `pipesim sweep exec`, from the
// sweep folder (the job's working folder: submit from there).

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "app/sweep/ShellQuote.h"
#include "app/run/ProgramPath.h"
#include "app/sweep/Sweep.h"
#include "app/sweep/SweepManifest.h"
#include "hostsim/core/InputFile.h"

namespace fs = std::filesystem;

namespace {

// Slurm's default MaxArraySize is 1001: past 1000 runs, tasks take several.
constexpr long kMaxTasks = 1000;

// An #SBATCH value is not read by a shell, and sbatch splits its lines at
// blanks: only the characters Slurm's partitions, times and sizes use.
std::string checkedValue(const std::string& option, const std::string& value) {
  if (value.empty()) throw SweepError(option + ": must not be empty");
  if (value.size() > 100) throw SweepError(option + ": at most 100 characters");
  for (char c : value) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == ':' || c == '.' || c == ',';
    if (!ok) throw SweepError(option + " " + Orvex::excerpt(value) + ": only letters, digits and - _ : . , are allowed");
  }
  return value;
}

}  // namespace

int writeSlurmArray(const SlurmOptions& o) {
  const Manifest manifest = readManifest(o.dir);
  const long runs = static_cast<long>(manifest.runs.size());
  if (runs == 0) throw SweepError(Orvex::printable(o.dir) + "/manifest.tsv: no runs");
  const long perTask = o.runsPerTask > 0 ? o.runsPerTask : (runs + kMaxTasks - 1) / kMaxTasks;
  const long tasks = (runs + perTask - 1) / perTask;

  std::string script = "#!/bin/sh\n";
  script += "# A Slurm job array over manifest.tsv: " + std::to_string(runs) + " runs, " + std::to_string(perTask) +
            (perTask == 1 ? " run" : " runs") + " per task. Submit it from this folder:\n";
  // A comment ends at a line break: the folder's name, which may hold one,
  // is shown escaped, never as it is.
  script += "#   cd " + Orvex::printable(shellQuoted(o.dir)) + " && sbatch sweep.sbatch\n";
  script += "#SBATCH --job-name=pipesim-sweep\n";
  script += "#SBATCH --array=0-" + std::to_string(tasks - 1) +
            (o.maxParallel > 0 ? "%" + std::to_string(o.maxParallel) : "") + "\n";
  script += "#SBATCH --output=slurm/task-%a.out\n";
  script += "#SBATCH --ntasks=1\n#SBATCH --cpus-per-task=1\n";
  if (!o.partition.empty()) script += "#SBATCH --partition=" + checkedValue("--partition", o.partition) + "\n";
  if (!o.time.empty()) script += "#SBATCH --time=" + checkedValue("--time", o.time) + "\n";
  if (!o.mem.empty()) script += "#SBATCH --mem=" + checkedValue("--mem", o.mem) + "\n";
  script += "exec " + shellQuoted(selfExecutable()) + " sweep exec . --task \"$SLURM_ARRAY_TASK_ID\" --runs-per-task " +
            std::to_string(perTask) + "\n";

  std::error_code error;
  fs::create_directories(o.dir + "/slurm", error);
  if (error) throw std::runtime_error(Orvex::printable(o.dir) + "/slurm: cannot make the folder: " + error.message());
  writeAtomically(o.dir + "/sweep.sbatch", script);
  std::cerr << "pipesim: wrote " << Orvex::printable(o.dir) << "/sweep.sbatch: " << tasks << (tasks == 1 ? " task" : " tasks") << " of "
            << perTask << (perTask == 1 ? " run\n" : " runs\n");
  if (!o.submit) return 0;

  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error(std::string("cannot submit: ") + std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    if (::chdir(o.dir.c_str()) != 0) _exit(126);
    ::dup2(pipeFds[1], STDOUT_FILENO);
    if (o.wait) ::execlp("sbatch", "sbatch", "--parsable", "--wait", "sweep.sbatch", static_cast<char*>(nullptr));
    else ::execlp("sbatch", "sbatch", "--parsable", "sweep.sbatch", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(pipeFds[1]);
  std::string answer;
  char buf[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (code == 127) throw SweepError("sbatch is not on the PATH: submit from a machine of the cluster");
  // --parsable prints "ID" or "ID;CLUSTER".
  const std::string id = answer.substr(0, answer.find_first_of(";\n"));
  if (!id.empty()) std::cout << id << '\n';
  if (code != 0) {
    std::cerr << "pipesim: sbatch ended with exit " << code
              << (o.wait ? ": a task failed or the job did not run; see " + Orvex::printable(o.dir) + "/slurm/" : "") << '\n';
    return 1;
  }
  return 0;
}
