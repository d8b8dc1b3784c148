// pipesim on inputs that are not what they should be: files that are not
// regular files, numbers past what the reader holds, parameter values the
// plug-in would misread, and descriptions with parts that never take
// effect.

#include <signal.h>

#include <chrono>
#include <thread>

#include "PipesimRun.h"

#include <sys/resource.h>

namespace {

using namespace pipesim_test;

class PipesimInput : public Pipesim {
 protected:
  // run(), but a pipesim that has not ended after `seconds` is killed and
  // the result's code is -1: an input that blocks must fail the test, not
  // hang it. The bound is for a hang only: these runs take milliseconds.
  Result runWithin(const std::vector<std::string>& args, int seconds = 300, const std::string& tag = "run") {
    const std::string outPath = path(tag + ".stdout");
    const std::string errPath = path(tag + ".stderr");
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = spawnPipesim(dir_, args, out, err, [] {});
    close(out);
    close(err);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    Result r;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        r.code = -1;
        r.err = "(killed after " + std::to_string(seconds) + " s)";
        return r;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
  }

  // The test parameters with the line of `key` replaced by `line`.
  std::string paramsWith(const std::string& key, const std::string& line) {
    std::string text = kParams;
    const std::size_t at = text.find(key + " ");
    text.replace(at, text.find('\n', at) - at, line);
    writeFile(file("edited.par"), text);
    return "edited.par";
  }
};

struct BadInput {
  const char* label;
  std::vector<std::string> args;
  const char* message;  // the one line on standard error, after "pipesim: "
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.label; }

class PipesimRefuses : public PipesimInput, public ::testing::WithParamInterface<BadInput> {};

TEST_P(PipesimRefuses, WithOneMessageExitTwoAndNothingOnStandardOutput) {
  const BadInput& c = GetParam();
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  writeFile(file("huge.json"), "1e555");
  std::string rhythm = kShortLivedLeaves;
  rhythm.replace(rhythm.find("\"rhythm\": 1"), 11, "\"rhythm\": 1e400");
  writeFile(file("rhythm.json"), rhythm);
  writeFile(file("leaves.json"), kShortLivedLeaves);
  // Sparse: one byte past the limit costs no disk.
  writeFile(file("big.json"), "");
  ASSERT_EQ(truncate(path("big.json").c_str(), (off_t{64} << 20) + 1), 0);
  params();

  std::vector<std::string> args = c.args;
  for (std::string& a : args) {
    if (a == "@one") a = paramsWith("LeafConductiveCoeff", "LeafConductiveCoeff one");
    if (a == "@comma") a = paramsWith("LeafConductiveCoeff", "LeafConductiveCoeff 0,5");
    if (a == "@trailing") a = paramsWith("LeafConductiveCoeff", "LeafConductiveCoeff 0.5abc");
    if (a == "@negative") a = paramsWith("forkConductiveCoeff", "forkConductiveCoeff -1");
    if (a == "@float") a = paramsWith("effectiveRingSlope", "effectiveRingSlope 1e39");
    if (a == "@missing") a = paramsWith("minEffectiveRingNumber", "# no ring number");
  }
  const Result r = runWithin(args);
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.err, std::string("pipesim: ") + c.message + "\n");
  // Refused before the plug-in starts.
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PipesimRefuses,
    ::testing::Values(
        BadInput{"PlantFifo", {"--plant", "fifo"}, "fifo: cannot read: is a FIFO"},
        BadInput{"ParamsFifo", {"--params", "fifo"}, "fifo: cannot read: is a FIFO"},
        BadInput{"PlantDevice", {"--plant", "/dev/zero"}, "/dev/zero: cannot read: is a character device"},
        BadInput{"ParamsDevice", {"--params", "/dev/zero"}, "/dev/zero: cannot read: is a character device"},
        BadInput{"PlantPastTheLimit", {"--plant", "big.json"}, "big.json: cannot read: is larger than 64 MiB"},
        BadInput{"PlantNumberPastDouble", {"--plant", "huge.json"}, "huge.json: /: number out of range: 1e555"},
        BadInput{"FieldPastDouble", {"--plant", "rhythm.json"}, "rhythm.json: /classes/0/rhythm: number out of range: 1e400"},
        BadInput{"PlantNameWithNewline",
                 {"--plant", "leaves\n.json"},
                 "leaves\\x0a.json: the file name holds a control character, which would break the report lines that "
                 "name the plant"},
        BadInput{"ParamText", {"--params", "@one"}, "edited.par:3: LeafConductiveCoeff: 'one' is not a plain decimal number"},
        BadInput{"ParamComma", {"--params", "@comma"}, "edited.par:3: LeafConductiveCoeff: '0,5' is not a plain decimal number"},
        BadInput{"ParamTrailing",
                 {"--params", "@trailing"},
                 "edited.par:3: LeafConductiveCoeff: '0.5abc' is not a plain decimal number"},
        BadInput{"ParamNegative", {"--params", "@negative"}, "edited.par:2: forkConductiveCoeff: '-1' must not be negative"},
        BadInput{"ParamPastFloat",
                 {"--params", "@float"},
                 "edited.par:5: effectiveRingSlope: '1e39' is out of the range of a float"},
        BadInput{"ParamMissing", {"--params", "@missing"}, "edited.par: key 'minEffectiveRingNumber' is missing"},
        // Each --params of a stand is checked, not only the first.
        BadInput{"SecondPlantsParams",
                 {"--plant", "leaves.json", "--plant", "leaves.json", "--params", "test.par", "--params", "@one"},
                 "edited.par:3: LeafConductiveCoeff: 'one' is not a plain decimal number"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.label); });

TEST_F(PipesimInput, JunkInAParameterValueIsEscaped) {
  std::string junk = kParams;
  junk.replace(junk.find("LeafConductiveCoeff 1"), 21, "LeafConductiveCoeff \x1b[2J\xff");
  writeFile(file("junk.par"), junk);
  const Result r = runWithin({"--params", "junk.par"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "pipesim: junk.par:3: LeafConductiveCoeff: '\\x1b[2J\\xff' is not a plain decimal number\n");
}

TEST_F(PipesimInput, WarnsOfWhatNeverTakesEffectAndRunsAsBefore) {
  writeFile(file("leaves.json"), kShortLivedLeaves);
  params();
  const Result plain = runWithin({"--plant", "leaves.json", "--params", "test.par", "--steps", "4"}, 300, "plain");
  ASSERT_EQ(plain.code, 0) << plain.err;
  ASSERT_EQ(plain.err, "");

  // A class nothing bears, and a key the pipe model does not read.
  std::string unused = kShortLivedLeaves;
  unused.replace(unused.rfind("\n  ]"), 0,
                 ",\n    { \"name\": \"twig\", \"kind\": \"woody\", \"rhythm\": 1, \"testsPerGu\": 1, \"maxGrowthUnits\": 1,"
                 " \"length\": { \"initial\": 1, \"final\": 1, \"approach\": 0 },"
                 " \"diameter\": { \"initial\": 1, \"final\": 1, \"approach\": 0 } }");
  writeFile(file("unused.json"), unused);
  writeFile(file("misspelt.par"), std::string(kParams) + "LeafConductivCoeff 2\n");
  const Result warned =
      runWithin({"--plant", "unused.json", "--params", "misspelt.par", "--steps", "4"}, 300, "warned");
  ASSERT_EQ(warned.code, 0) << warned.err;
  EXPECT_EQ(warned.err,
            "pipesim: warning: unused.json: /classes/2: class \"twig\" never grows: it is not the stem and no rule "
            "bears it\n"
            "pipesim: warning: misspelt.par:6: unknown key 'LeafConductivCoeff' (did you mean "
            "'LeafConductiveCoeff'?)\n");
  // The plug-in's lines are those of the plain run, but for the file names.
  std::string expected = plain.out;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"test.par", "misspelt.par"},
                                 std::pair<std::string, std::string>{"plant = leaves ", "plant = unused "}}) {
    for (std::size_t at = expected.find(from); at != std::string::npos; at = expected.find(from, at + to.size())) {
      expected.replace(at, from.size(), to);
    }
  }
  EXPECT_EQ(warned.out, expected);
}

TEST_F(PipesimInput, AByteOrderMarkAndCrlfLineEndsReadAsThePlainFile) {
  std::string windows = "\xEF\xBB\xBF";
  for (char c : std::string(kParams)) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The byte-order mark would hide the first key from the plug-in: a
  // value other than the default shows it is read.
  windows.replace(windows.find("optionBiomass 1"), 15, "optionBiomass 0");
  writeFile(file("windows.par"), windows);
  std::string unix = kParams;
  unix.replace(unix.find("optionBiomass 1"), 15, "optionBiomass 0");
  writeFile(file("unix.par"), unix);
  writeFile(file("leaves.json"), kShortLivedLeaves);
  const Result a = runWithin({"--plant", "leaves.json", "--params", "windows.par", "--steps", "5"}, 300, "windows");
  const Result b = runWithin({"--plant", "leaves.json", "--params", "unix.par", "--steps", "5"}, 300, "unix");
  ASSERT_EQ(a.code, 0) << a.err;
  ASSERT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(a.err, "");
  std::string expected = b.out;
  expected.replace(expected.find("unix.par"), 8, "windows.par");
  EXPECT_EQ(a.out, expected);
  EXPECT_NE(a.out.find("optionBiomass 0 "), std::string::npos) << a.out;
}

// A stand-in for a generated plant: a stem that bears `n` - 1 classes, one
// rule each.
std::string fanOfClasses(int n) {
  const std::string law = R"("length": { "initial": 2, "final": 2, "approach": 0 },
      "diameter": { "initial": 0.2, "final": 0.2, "approach": 0 })";
  std::string text = "{ \"stem\": \"c0\", \"classes\": [\n";
  text += R"({ "name": "c0", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1, )" + law +
          ", \"branches\": [";
  for (int i = 1; i < n; ++i) text += std::string(i > 1 ? ", " : "") + "{ \"class\": \"c" + std::to_string(i) + "\", \"at\": \"all\" }";
  text += "] }";
  for (int i = 1; i < n; ++i) {
    text += ",\n{ \"name\": \"c" + std::to_string(i) +
            R"(", "kind": "woody", "rhythm": 1, "testsPerGu": 1, "maxGrowthUnits": 1, )" + law + " }";
  }
  return text + "\n] }\n";
}

TEST_F(PipesimInput, ThousandsOfClassesTakeLinearTime) {
  params();
  constexpr int kSmall = 5000;
  constexpr int kLarge = 8 * kSmall;
  writeFile(file("small.json"), fanOfClasses(kSmall));
  writeFile(file("large.json"), fanOfClasses(kLarge));
  // The processor time of the run, the least of three: a machine's load
  // delays a run but takes little from its own time.
  const auto fastest = [&](const std::string& plant) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      const int out = open(path(plant + ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const pid_t pid =
          spawnPipesim(dir_, {"--plant", plant, "--params", "test.par", "--steps", "1", "--quiet"}, out, out, [] {});
      close(out);
      int status = 0;
      rusage used{};
      EXPECT_EQ(wait4(pid, &status, 0, &used), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(file(plant + ".stdout"));
      const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
      best = std::min(best, seconds(used.ru_utime) + seconds(used.ru_stime));
    }
    return best;
  };
  const double small = fastest("small.json");
  const double large = fastest("large.json");
  // Eight times the classes: about eight times the time when linear, 64
  // when quadratic; the margin is for a machine whose load changes between
  // the runs.
  EXPECT_LT(large / small, 32.0) << small << " s for " << kSmall << " classes, " << large << " s for " << kLarge;
}

}  // namespace
