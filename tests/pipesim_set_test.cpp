// --set KEY=VALUE: a parameter over the parameter files, handed to the
// plug-in in a merged file and recorded with the run.

#include <fcntl.h>

#include <nlohmann/json.hpp>

#include "tests/PipesimRun.h"

using namespace pipesim_test;

namespace {

// Checks that a value given on the command line, by --set for a parameter or --set-plant for a
// description field, gives the same run as a file with that value written in. The tests build the
// file by hand, run both ways and compare report lines, outputs or printed text. They then read
// run.json to see that the override and the content actually used were recorded. The other tests
// give bad items and compare the exit code and the message, and check that merged parameter files
// do not outlive a run that failed or had no output folder.
const std::string kShipped = PIPEMODEL_SOURCE_DIR "/data/pipemodel.par";

// The prefix test keeps the growth lines and drops the plug-in's banner, which names the parameter
// file and so differs between the runs compared here.
std::vector<std::string> reportLines(const std::string& out) {
  std::vector<std::string> kept;
  for (const std::string& l : lines(out)) {
    if (l.rfind("stem lng = ", 0) == 0) kept.push_back(l);
  }
  return kept;
}

// The shipped parameters with two values written in by hand.
std::string shippedWith(const std::string& leaf, const std::string& rings) {
  std::string text;
  for (const std::string& l : lines(readFile(kShipped))) {
    // The space after the key makes the match cover the whole name, so a longer key with the same
    // beginning is left alone. Lines keep their order, since the merged file is later compared
    // with this text as a whole.
    if (l.rfind("LeafConductiveCoeff ", 0) == 0) text += "LeafConductiveCoeff " + leaf + "\n";
    else if (l.rfind("minEffectiveRingNumber ", 0) == 0) text += "minEffectiveRingNumber " + rings + "\n";
    else text += l + "\n";
  }
  return text;
}

// The same two values reach the plug-in once through a complete file and once through --set, and
// both runs must agree in report lines and series. No --plant is given, so the default plant
// serves both.
TEST_F(Pipesim, SetGivesTheRunOfAFileWithThoseValuesAndRecordsIt) {
  writeFile(file("by-hand.par"), shippedWith("2", "3"));
  const Result byHand = run({"--params", "by-hand.par", "--steps", "12", "--out", "a", "--write", "series"}, "by-hand");
  ASSERT_EQ(byHand.code, 0) << byHand.err;
  const Result set = run({"--set", "LeafConductiveCoeff=2", "--set", "minEffectiveRingNumber=3", "--steps", "12",
                          "--out", "b", "--write", "series"},
                         "set");
  ASSERT_EQ(set.code, 0) << set.err;
  // One plant over 12 steps gives 12 lines; an empty list on both sides would make the next
  // comparison worthless.
  ASSERT_EQ(reportLines(set.out).size(), 12u);
  EXPECT_EQ(reportLines(set.out), reportLines(byHand.out));
  EXPECT_EQ(readFile(file("b/series.csv")), readFile(file("a/series.csv")));
  // The plug-in read the merged file, kept beside the outputs.
  EXPECT_NE(set.out.find("initialisation pipeModel b/params.par\n"), std::string::npos) << set.out;
  EXPECT_EQ(readFile(file("b/params.par")), shippedWith("2", "3"));

  const nlohmann::json record = nlohmann::json::parse(readFile(file("b/run.json")));
  // The values are recorded as text, in the order given, so \"2\" stays a string and is not turned
  // into a number.
  EXPECT_EQ(record["overrides"], nlohmann::json::parse(R"([{"key": "LeafConductiveCoeff", "value": "2"},
                                                           {"key": "minEffectiveRingNumber", "value": "3"}])"));
  const nlohmann::json& parameters = record["plants"][0]["parameters"];
  // The path names the merged file and the base names the file it was made from, here the shipped
  // one because no --params was given.
  EXPECT_EQ(parameters["path"], "b/params.par");
  EXPECT_EQ(parameters["base"], kShipped);
  EXPECT_EQ(parameters["content"], shippedWith("2", "3"));
  // A run without overrides records none.
  EXPECT_FALSE(nlohmann::json::parse(readFile(file("a/run.json"))).contains("overrides"));
}

// With single output files there is no folder to keep the merged parameters in, so they go to
// TMPDIR. The test points that at an empty folder of its own, where anything left behind can be
// seen.
TEST_F(Pipesim, SetWithoutAnOutputFolderUsesATemporaryFileThatGoes) {
  fs::create_directories(file("tmp"));
  const std::string tmp = path("tmp");
  const int out = ::open(path("set.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = ::open(path("set.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = spawnPipesim(dir_, {"--set", "LeafConductiveCoeff=2", "--set", "minEffectiveRingNumber=3",
                                        "--steps", "5", "--series", "s.csv"},
                                 out, err, [&] { ::setenv("TMPDIR", tmp.c_str(), 1); });
  ::close(out);
  ::close(err);
  ASSERT_EQ(exitCode(pid), 0) << readFile(file("set.stderr"));
  // This is looked at after the exit code is in, as the merged file is needed while the run is
  // going.
  EXPECT_TRUE(fs::is_empty(file("tmp")));
  // Only the beginning of the temporary name is matched. Finding it in the output shows that the
  // plug-in was given a file in this folder, so the empty folder above means a file removed, not
  // one never made.
  const std::string banner = "initialisation pipeModel " + tmp + "/pipesim-params-";
  EXPECT_NE(readFile(file("set.stdout")).find(banner), std::string::npos);
  // The record keeps what the file held.
  const nlohmann::json record = nlohmann::json::parse(readFile(file("s.csv.run.json")));
  EXPECT_EQ(record["plants"][0]["parameters"]["content"], shippedWith("2", "3"));

  writeFile(file("by-hand.par"), shippedWith("2", "3"));
  const Result byHand = run({"--params", "by-hand.par", "--steps", "5"}, "by-hand");
  EXPECT_EQ(reportLines(readFile(file("set.stdout"))), reportLines(byHand.out));
}

// The two failures come at different points: the first at reading the option, before a folder is
// wanted, the second once growth has begun. Both give exit code 2 and must leave no folder `o`.
TEST_F(Pipesim, ABadSetIsBadInputAndAFailedRunLeavesNoMergedFile) {
  const Result bad = run({"--set", "LeafConductiveCoeff=0,5", "--out", "o"}, "bad");
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.err, "pipesim: --set LeafConductiveCoeff=0,5: LeafConductiveCoeff: '0,5' is not a plain decimal number\n");
  EXPECT_FALSE(fs::exists(file("o")));

  // The merged file is written before the plants grow; a run that fails
  // then takes it away again, and the folder it was in.
  const Result failed = run({"--set", "LeafConductiveCoeff=2", "--out", "o", "--max-step-work", "1"}, "failed");
  EXPECT_EQ(failed.code, 2) << failed.err;
  // The limit of 1 is passed at step 1, which shows that the run got beyond reading its input
  // before it failed.
  EXPECT_NE(failed.err.find("past the limit of 1 at step 1"), std::string::npos) << failed.err;
  EXPECT_FALSE(fs::exists(file("o")));
}

}  // namespace

// --set-plant: a field of the description, for every plant or for one by
// name, gives the run of a file with that value written in, and the record
// names it and holds the description as it was grown.
TEST_F(Pipesim, SetPlantGivesTheRunOfADescriptionWithThatValue) {
  const std::string tree = PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json";
  std::string text = readFile(tree);
  // The first match in the file has to be the field that /classes/0/length/final names. The number
  // 11 in the replace below is the length of this text, comma included.
  const std::size_t at = text.find("\"final\": 2,");
  ASSERT_NE(at, std::string::npos);
  writeFile(file("by-hand.json"), text.replace(at, 11, "\"final\": 3.5,"));
  const Result byHand = run({"--plant", "by-hand.json", "--steps", "12", "--quiet"}, "by-hand");
  ASSERT_EQ(byHand.code, 0) << byHand.err;
  // The same file twice gives the names young-tree and young-tree-2, and the override names only
  // the second, so one run shows both a changed plant and an unchanged one.
  const Result set = run({"--plant", tree, "--plant", tree, "--steps", "12", "--out", "b", "--write", "series",
                          "--set-plant", "young-tree-2/classes/0/length/final=3.5"},
                         "set");
  ASSERT_EQ(set.code, 0) << set.err;
  // The report lines without the plant's name.
  auto figures = [](const std::vector<std::string>& report, const std::string& plant) {
    std::vector<std::string> out;
    for (const std::string& l : report) {
      // The word after the name ends the match, so young-tree does not also pick up young-tree-2.
      // The line is cut at the match, which drops the name that would differ between the runs.
      const std::size_t at = l.find(" plant = " + plant + " age");
      if (at != std::string::npos) out.push_back(l.substr(0, at));
    }
    return out;
  };
  const std::vector<std::string> second = figures(reportLines(set.out), "young-tree-2");
  EXPECT_EQ(second, figures(reportLines(byHand.out), "young-tree"));
  EXPECT_EQ(second.size(), 12u);
  // The first plant is not named: it grows as its file says.
  EXPECT_NE(reportLines(set.out).front(), second.front());
  const nlohmann::json record = nlohmann::json::parse(readFile(file("b/run.json")));
  // Comparing the dumped text also fixes the types: the override keeps \"3.5\" as it was typed,
  // while the description below holds the number 3.5. The keys come out in alphabetical order, as
  // nlohmann::json sorts them.
  EXPECT_EQ(record["plantOverrides"].dump(),
            R"([{"plant":"young-tree-2","pointer":"/classes/0/length/final","value":"3.5"}])");
  EXPECT_EQ(record["plants"][1]["description"]["classes"][0]["length"]["final"], 3.5);
  EXPECT_EQ(record["plants"][0]["description"]["classes"][0]["length"]["final"], 2);

  // A field set to the value it has changes nothing, to the byte.
  const Result same = run({"--plant", tree, "--steps", "12", "--quiet", "--set-plant", "/classes/0/length/final=2"}, "same");
  const Result plain = run({"--plant", tree, "--steps", "12", "--quiet"}, "plain");
  EXPECT_EQ(same.out, plain.out);
}

// Each item fails in its own way: a value out of range, a misspelt or missing field, an index past
// the end, a path that goes on below a value, text that is not UTF-8, an object as the target, an
// unknown plant, and a key without a slash.
TEST_F(Pipesim, ABadSetPlantIsBadInputWithTheReadersMessage) {
  const std::string tree = PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json";
  struct Case {
    // One item holds a raw byte, written as two adjoining literals: in a single one the
    // hexadecimal escape would take the following d as another digit.
    const char* item;
    std::string message;
  } cases[] = {
      {"/classes/0/length/final=-1", tree + ": /classes/0/length/final: must be a number > 0 (cm)"},
      {"/classes/0/testsPerGu=2.5", tree + ": /classes/0/testsPerGu: must be a whole number >= 1, at most 1000"},
      {"/classes/0/length/last=1", tree + ": /classes/0/length/last: no such field in the description"},
      {"/classes/0/testPerGu=2",
       tree + ": /classes/0/testPerGu: no such field in the description (did you mean /classes/0/testsPerGu?)"},
      {"/clases/1/length/final=2",
       tree + ": /clases/1/length/final: no such field in the description (did you mean /classes/1/length/final?)"},
      {"/classes/3/length/final=2", tree + ": /classes/3/length/final: no such field in the description (/classes has "
                                           "3 items, 0 to 2)"},
      {"/classes/0/length/final/x=2",
       tree + ": /classes/0/length/final/x: no such field in the description (/classes/0/length/final is a value)"},
      {"/classes/0/kind=wo\xff" "dy", tree + ": /classes/0/kind: the value 'wo\\xffdy' is not UTF-8 text"},
      {"/classes/0/length=1", tree + ": /classes/0/length: names an object, not a value"},
      {"oak/classes/0/length/final=1", "--set-plant oak/classes/0/length/final: no plant named \"oak\" in the run (young-tree)"},
      {"classes=1", "--set-plant classes=1: must be [PLANT]/POINTER=VALUE, as /classes/0/length/final=20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const Result r = run({"--plant", tree, "--steps", "3", "--set-plant", c.item});
    EXPECT_EQ(r.code, 2);
    // The whole of standard error is compared, so a second message or a missing line end would
    // fail too.
    EXPECT_EQ(r.err, "pipesim: " + c.message + "\n");
  }
}

// One field of one plant under two keys is given twice, whichever comes
// first; a field of another plant is not.
TEST_F(Pipesim, ASetPlantFieldGivenUnderTwoKeysIsRefused) {
  const std::string tree = PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json";
  struct Case {
    // A key that begins with a slash means every plant, so it overlaps with a key that names one
    // of them. The first two cases swap the order, and the message names the later item as the
    // offender. The third sets the same field in two different plants.
    std::vector<std::string> items;
    std::string message;  // empty: the run goes
  } cases[] = {
      {{"/classes/0/length/final=2", "young-tree/classes/0/length/final=3"},
       "--set-plant young-tree/classes/0/length/final: sets /classes/0/length/final of young-tree, as --set-plant "
       "/classes/0/length/final does: given twice"},
      {{"young-tree/classes/0/length/final=3", "/classes/0/length/final=2"},
       "--set-plant /classes/0/length/final: sets /classes/0/length/final of young-tree, as --set-plant "
       "young-tree/classes/0/length/final does: given twice"},
      {{"young-tree/classes/0/length/final=3", "young-tree-2/classes/0/length/final=2"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items[0] + " " + c.items[1]);
    // The tree is given twice so that young-tree-2 exists for the last case.
    const Result r = run({"--plant", tree, "--plant", tree, "--steps", "2", "--quiet", "--set-plant", c.items[0],
                          "--set-plant", c.items[1]});
    EXPECT_EQ(r.code, c.message.empty() ? 0 : 2) << r.err;
    EXPECT_EQ(r.err, c.message.empty() ? "" : "pipesim: " + c.message + "\n");
  }
}
