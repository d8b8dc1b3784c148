// A run's record makes the run again: its resolved plants and parameter
// contents, fed back to pipesim, give the same outputs to the byte.

#include "tests/PipesimRun.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace pipesim_test;

// Runs pipesim in the fixture's folder, makes the run again from the run.json it left, and
// compares report lines and output files byte for byte. The first test turns the record back into
// input files with a small Python script, while later ones hand the record to `pipesim rerun`.
// Other tests pin which output folders are accepted and which edited records are refused, down to
// the message. Runs within a test build on each other: a later one reads what an earlier one
// wrote, and takes an output folder of its own because a filled one is refused. Report lines are
// picked out of standard output by their opening words, so other printed text does not enter the
// comparison.
std::vector<std::string> reportLines(const std::string& out) {
  std::vector<std::string> list;
  for (const std::string& l : lines(out)) {
    if (l.rfind("stem lng = ", 0) == 0) list.push_back(l);
  }
  return list;
}

// The record is used here without the rerun command: a script writes its descriptions and
// parameter contents out as new files, and an ordinary run takes them by --plant and --params.
// This shows that the record alone holds enough to repeat the run.
TEST_F(Pipesim, ARunRecordMakesTheRunAgain) {
  const std::string tree = PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json";
  const std::string shrub = PIPEMODEL_SOURCE_DIR "/tests/golden/shrub.json";
  // The text differs from the other parameter file by one added line, so the record has to keep a
  // content for each plant rather than one for the run.
  writeFile(file("weak.par"), std::string(kParams) + "# weaker leaves\n");
  // The three --params go with the three --plant by position. The middle one is named relative to
  // the folder the run works in.
  const Result first = run({"--steps", "12", "--quiet", "--plant", tree, "--plant", tree, "--plant", shrub, "--params",
                            params(), "--params", "weak.par", "--params", params(), "--out", "run1"},
                           "first");
  ASSERT_EQ(first.code, 0) << first.err;
  // Unique keys: the young tree twice, then the shrub.
  const std::vector<std::string> reports = reportLines(first.out);
  // 12 steps of 3 plants give 36 lines. The size is asserted before the first three are indexed,
  // and those three show that the lines go step by step, with the plants in command order within a
  // step.
  ASSERT_EQ(reports.size(), 36u);
  EXPECT_NE(reports[0].find(" plant = young-tree age = 1"), std::string::npos) << reports[0];
  EXPECT_NE(reports[1].find(" plant = young-tree-2 age = 1"), std::string::npos) << reports[1];
  EXPECT_NE(reports[2].find(" plant = shrub age = 1"), std::string::npos) << reports[2];

  // The record's plants and parameters as files, and the command that uses them.
  writeFile(file("unpack.py"),
            "import json, sys\n"
            "r = json.load(open(sys.argv[1]))\n"
            "assert r['stepsDone'] == 12 and r['program']['name'] == 'pipesim'\n"
            "assert len(r['plugin']['sha256']) == 64\n"
            "args = ['--steps', str(r['stepsDone'])]\n"
            "for p in r['plants']:\n"
            "    n = p['index']\n"
            "    json.dump(p['description'], open('p%d.json' % n, 'w'))\n"
            "    open('p%d.par' % n, 'w').write(p['parameters']['content'])\n"
            "    args += ['--plant', 'p%d.json' % n]\n"
            "for p in r['plants']:\n"
            "    args += ['--params', 'p%d.par' % p['index']]\n"
            "print(' '.join(args))\n");
  // The script opens and writes relative names, so the shell changes to the test's folder first.
  // With && a failed cd also gives a non-zero status, and a failed Python assert leaves its text
  // in unpack.err for the message below.
  const std::string command = "cd '" + dir_.string() + "' && python3 unpack.py run1/run.json > rerun.args 2> unpack.err";
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile(file("unpack.err"));
  // The script prints its arguments on one line joined by spaces. Splitting on spaces is enough
  // because its file names, such as p0.json, hold none.
  std::vector<std::string> args = split(lines(readFile(file("rerun.args")))[0], ' ');
  args.insert(args.end(), {"--quiet", "--out", "run2"});
  const Result again = run(args, "again");
  ASSERT_EQ(again.code, 0) << again.err;
  // The whole lines are compared, plant names included. The plants now come from p0.json, p1.json
  // and p2.json, so young-tree-2 has to come from the recorded description and not from a file
  // name.
  EXPECT_EQ(reportLines(again.out), reports);
  // run.json is left out of the list, as the two runs were given different input files and
  // folders.
  for (const char* name : {"table.csv", "series.csv", "rings.csv", "tree.svg", "chart.svg", "disc.svg", "tree.ply",
                           "cylinders.csv", "plant.mtg"}) {
    const std::string before = readFile(file(std::string("run1/") + name));
    // Without this check two empty texts would compare equal and the next line would prove
    // nothing.
    EXPECT_FALSE(before.empty()) << name;
    EXPECT_EQ(readFile(file(std::string("run2/") + name)), before) << name;
  }
}

// Three refusals come first, each with exit code 2, and then a run that succeeds. The refused runs
// that name the folder `new` must not create it, or the last run would not find it new.
TEST_F(Pipesim, AnOutputFolderMustBeNewOrEmptyAndIsTheOnlyWay) {
  fs::create_directories(file("full"));
  writeFile(file("full/old.csv"), "earlier\n");
  const Result full = run({"--steps", "2", "--out", "full"}, "full");
  EXPECT_EQ(full.code, 2);
  EXPECT_EQ(full.err, "pipesim: --out full: the folder must be new or empty\n");
  const Result both = run({"--steps", "2", "--out", "new", "--table", "t.csv"}, "both");
  EXPECT_EQ(both.code, 2);
  EXPECT_EQ(both.err, "pipesim: --table and --out: name the outputs one way, not both\n");
  // One name in the list is good and one is not: the whole list is refused, and `table` is not
  // written on its own.
  const Result unknown = run({"--steps", "2", "--out", "new", "--write", "table,trees"}, "unknown");
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("'trees' is not an output"), std::string::npos) << unknown.err;
  // A failed run leaves no folder of its own making behind.
  EXPECT_FALSE(fs::exists(file("new")));
  const Result some = run({"--steps", "2", "--quiet", "--out", "new", "--write", "series,chart"}, "some");
  ASSERT_EQ(some.code, 0) << some.err;
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(file("new"))) written.push_back(entry.path().filename().string());
  // A directory iterator gives entries in no set order, so the names are sorted before they are
  // compared with a fixed list.
  std::sort(written.begin(), written.end());
  // The record is written although --write did not name it, and nothing else comes beside the two
  // outputs asked for.
  EXPECT_EQ(written, (std::vector<std::string>{"chart.svg", "run.json", "series.csv"}));
}

// What a run killed with --out leaves: its lock, its outputs' temporaries
// and its merged parameters. The folder is refused, saying so and how to
// clear it, and left as it was; with one file of the user's beside them it
// is an ordinary folder that is not empty.
TEST_F(Pipesim, AFolderThatAKilledRunLeftSaysSo) {
  // Two names are an output's name with a dot and six characters added, the third is a numbered
  // parameter file. The message below counts the first two as temporaries and mentions the third
  // separately.
  const std::vector<std::string> leftovers = {"table.csv.Ab12Cd", "run.json.x9Y8z7", "params-2.par"};
  for (const std::string& name : leftovers) writeFile(file("killed/" + name), "");
  writeFile(file("killed/.pipesim.lock"), "999999999\n");
  const Result r = run({"--steps", "2", "--out", "killed"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "pipesim: --out killed: holds only the leftovers of a run stopped before it finished (2 temporaries such "
            "as run.json.x9Y8z7, and its merged parameters); remove the folder (rm -r killed) or name another\n");
  // The listing after the refusal holds the three leftovers but not .pipesim.lock, so the runs in
  // the loop below start from a folder without a lock.
  std::vector<std::string> held;
  for (const auto& entry : fs::directory_iterator(file("killed"))) held.push_back(entry.path().filename().string());
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<std::string>{"params-2.par", "run.json.x9Y8z7", "table.csv.Ab12Cd"}));

  // Not a temporary of an output: the user's.
  for (const char* mine : {"notes.txt", "notes.Ab12Cd", "table.csv.Ab12C", "params-x.par"}) {
    // Each name just misses the patterns: notes.txt has no such ending, notes.Ab12Cd does not
    // begin with an output's name, table.csv.Ab12C has five characters at the end instead of six,
    // and params-x.par has a letter where the number goes.
    writeFile(file(std::string("killed/") + mine), "");
    const Result other = run({"--steps", "2", "--out", "killed"}, "other");
    EXPECT_EQ(other.err, "pipesim: --out killed: the folder must be new or empty\n") << mine;
    // The file goes before the next turn, so that each name is tried as the only stranger among
    // the leftovers.
    fs::remove(file(std::string("killed/") + mine));
  }
}

// `pipesim rerun` makes a stand again from its record alone: the inputs are
// gone, the overrides, seed and repeated names come from the record, and
// every output is the same to the byte.
TEST_F(Pipesim, RerunMakesAStandAgainFromItsRecordAlone) {
  // Its twigs appear by chance, so that the seed matters.
  std::string shrub = readFile(PIPEMODEL_SOURCE_DIR "/tests/golden/shrub.json");
  // The text must match the golden file exactly, spaces included. The assert below stops the test
  // if that file changes, since replace would otherwise throw on a position of npos.
  const std::string twigs = "{ \"class\": \"twig\", \"at\": [1], \"count\": 2,";
  ASSERT_NE(shrub.find(twigs), std::string::npos);
  writeFile(file("shrub.json"), shrub.replace(shrub.find(twigs), twigs.size(), twigs + " \"probability\": 0.6,"));
  // A copy is used because the test deletes its inputs later, and the golden file must stay.
  fs::copy_file(PIPEMODEL_SOURCE_DIR "/tests/golden/young-tree.json", file("tree.json"));
  writeFile(file("p.par"), kParams);
  // Nine factors, 2001 to 2009, serve the nine steps of a run whose first year is 2001.
  writeFile(file("years.csv"), "year,factor\n2001,0.7\n2002,1.3\n2003,0.9\n2004,1.1\n2005,0.6\n2006,1\n2007,1.4\n"
                               "2008,0.8\n2009,1.2\n");
  // Only plants 2 and 3 are placed here. Plant 1 has no row, so the record also has to carry a
  // place that the file did not give.
  writeFile(file("stand.csv"), "plant,x,y\n2,250.5,-40\n3,0.1,333\n");
  const Result first = run({"--steps", "9", "--seed", "7", "--quiet", "--plant", "shrub.json", "--plant", "tree.json",
                            "--plant", "shrub.json", "--params", "p.par", "--set", "LeafConductiveCoeff=0.5",
                            "--set-plant", "shrub/classes/0/angle=40", "--years", "years.csv", "--first-year", "2001",
                            "--core", "20", "--core", "130", "--colour", "age", "--stand", "stand.csv", "--out", "run1"},
                           "first");
  ASSERT_EQ(first.code, 0) << first.err;
  // With the inputs deleted, a rerun that still opened one of them by its recorded path would
  // fail.
  for (const char* input : {"shrub.json", "tree.json", "p.par", "years.csv", "stand.csv"}) fs::remove(file(input));

  const Result again = run({"rerun", "run1/run.json", "--quiet", "--out", "run2"}, "again");
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.err, first.err);  // the cores' statistics alike
  EXPECT_EQ(reportLines(again.out), reportLines(first.out));
  // 9 steps of 3 plants give 27 lines. This keeps the equality above from holding between two
  // empty lists.
  ASSERT_EQ(reportLines(first.out).size(), 27u);
  auto namesIn = [&](const char* folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file(folder))) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<std::string> outputs = namesIn("run1");
  // The --set of the first run makes a merged params.par beside its outputs. The rerun has no such
  // file, as its record already holds the merged contents.
  outputs.erase(std::remove(outputs.begin(), outputs.end(), "params.par"), outputs.end());  // an input
  EXPECT_EQ(namesIn("run2"), outputs);
  // A floor on the count, so that two nearly empty folders cannot pass for equal ones.
  EXPECT_GE(outputs.size(), 10u);
  for (const std::string& name : outputs) {
    // The two records differ by design, in their command and their sources, and are compared field
    // by field below.
    if (name == "run.json") continue;
    EXPECT_EQ(readFile(file("run2/" + name)), readFile(file("run1/" + name))) << name;
  }
  // The rerun's own record says what it was: its command, the overrides
  // already in its plants and parameters, and each input by the field of
  // the record it came from. It reruns again the same.
  const std::string record = readFile(file("run2/run.json"));
  EXPECT_NE(record.find("\"rerun\",\n    \"run1/run.json\""), std::string::npos) << record;
  const nlohmann::json was = nlohmann::json::parse(readFile(file("run1/run.json")));
  const nlohmann::json is = nlohmann::json::parse(record);
  EXPECT_EQ(is["overrides"], was["overrides"]);
  EXPECT_EQ(is["plantOverrides"], was["plantOverrides"]);
  // The sizes show that the two equalities above compared real entries and not two empty lists.
  ASSERT_EQ(was["overrides"].size(), 1u);
  ASSERT_EQ(was["plantOverrides"].size(), 1u);
  // All three plants come out of the same file, run1/run.json, so one digest must serve for all of
  // them; 64 is the length of a SHA-256 in hexadecimal.
  const std::string firstDigest = is["plants"][0]["source"]["sha256"];
  EXPECT_EQ(firstDigest.size(), 64u);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string at = "/plants/" + std::to_string(i);
    // The whole object is compared, so an extra field in the source would fail as well as a wrong
    // one. For the second plant the pointer is /plants/1/description.
    EXPECT_EQ(is["plants"][i]["source"], nlohmann::json({{"path", "run1/run.json"}, {"pointer", at + "/description"},
                                                          {"sha256", firstDigest}}));
    EXPECT_EQ(is["plants"][i]["parameters"]["path"], "run1/run.json");
    EXPECT_EQ(is["plants"][i]["parameters"]["pointer"], at + "/parameters/content");
    EXPECT_EQ(is["plants"][i]["parameters"]["content"], was["plants"][i]["parameters"]["content"]);
  }
  EXPECT_EQ(is["years"]["source"]["file"]["path"], "run1/run.json");
  EXPECT_EQ(is["years"]["source"]["file"]["pointer"], "/years/plants/0/factors");
  // A record made by a rerun is itself rerun, and the table is compared with that of the very
  // first run, so a loss at either stage would show.
  const Result third = run({"rerun", "run2/run.json", "--quiet", "--out", "run3", "--write", "table"}, "third");
  ASSERT_EQ(third.code, 0) << third.err;
  EXPECT_EQ(readFile(file("run3/table.csv")), readFile(file("run1/table.csv")));

  // Random years are drawn again from their figures and the seed.
  const Result drawn = run({"--steps", "6", "--seed", "3", "--quiet", "--years-random", "0.3,0.4,0.2", "--out",
                            "random1", "--write", "series"},
                           "drawn");
  ASSERT_EQ(drawn.code, 0) << drawn.err;
  const Result redrawn = run({"rerun", "random1/run.json", "--quiet", "--out", "random2", "--write", "series"}, "redrawn");
  ASSERT_EQ(redrawn.code, 0) << redrawn.err;
  EXPECT_EQ(readFile(file("random2/series.csv")), readFile(file("random1/series.csv")));
}

// One good record is made, and each bad one is that text with a single edit, so the message can be
// traced to the edit. The random years put the figures into the record that two of the edits
// spoil.
TEST_F(Pipesim, RerunRefusesWhatIsNoRecordAndWarnsOfAnotherPlugin) {
  const Result made = run({"--steps", "2", "--quiet", "--years-random", "0.3,0.4,0.2", "--out", "run1", "--write",
                           "series"},
                          "made");
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string record = readFile(file("run1/run.json"));
  // Only the first match is replaced. A missing match is reported, because an unedited record
  // would otherwise be tried as a bad one. EXPECT is used since ASSERT returns without a value,
  // which a lambda returning a string cannot do.
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string text = record;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  writeFile(file("bad.json"), "{ \"stepsDone\": 2,");
  writeFile(file("no-content.json"), edited("\"content\":", "\"contents\":"));
  writeFile(file("negative.json"), edited("\"stepsDone\": 2", "\"stepsDone\": -2"));
  writeFile(file("no-steps.json"), edited("\"stepsDone\": 2", "\"stepsDone\": 0"));
  // The original array is kept under another key, so the text remains valid JSON and the empty
  // plant list is what gets refused.
  writeFile(file("no-plants.json"), edited("\"plants\": [", "\"plants\": [], \"was\": ["));
  writeFile(file("no-sd.json"), edited("\"sd\": 0.3,", ""));
  writeFile(file("text-sd.json"), edited("\"sd\": 0.3,", "\"sd\": \"0.3\","));
  writeFile(file("bad-class.json"), edited("\"testsPerGu\": 5", "\"testsPerGu\": -5"));
  // The parameters are a JSON string, so their line ends are stored as a backslash and an n, and
  // the search text has to spell them that way.
  writeFile(file("bad-parameter.json"), edited("\\noptionBiomass 1\\n", "\\noptionBiomass x\\n"));
  writeFile(file("bad-override.json"), edited("\"seed\": 1,", "\"seed\": 1, \"overrides\": [ { \"key\": 5 } ],"));
  // Opening a FIFO to read normally waits for a writer, and none comes here: the refusal must be
  // made without waiting.
  ASSERT_EQ(mkfifo(path("fifo.json").c_str(), 0644), 0);
  const struct {
    const char* record;
    const char* message;
  } cases[] = {
      {"missing.json", "pipesim: missing.json: cannot open: No such file or directory\n"},
      {"fifo.json", "pipesim: fifo.json: cannot read: is a FIFO\n"},
      {"bad.json", "pipesim: bad.json: not a run record ("},
      {"no-content.json", "pipesim: no-content.json: /plants/0/parameters/content: missing; is it a run record of pipesim?\n"},
      {"negative.json", "pipesim: negative.json: /stepsDone: must be a whole number from 0, as pipesim records it\n"},
      {"no-steps.json", "pipesim: no-steps.json: /stepsDone: 0: must be a whole number from 1 to 100000\n"},
      {"no-plants.json", "pipesim: no-plants.json: /plants: no plant\n"},
      {"no-sd.json", "pipesim: no-sd.json: /years/source/random/sd: missing; is it a run record of pipesim?\n"},
      {"text-sd.json", "pipesim: text-sd.json: /years/source/random/sd: must be a number, as pipesim records it\n"},
      {"bad-class.json", "pipesim: bad-class.json: /plants/0/description/classes/0/testsPerGu: must be a whole number"},
      {"bad-parameter.json",
       "pipesim: bad-parameter.json: /plants/0/parameters/content, line 8: optionBiomass: 'x' is not a plain decimal "
       "number\n"},
      {"bad-override.json", "pipesim: bad-override.json: /overrides/0/key: must be text, as pipesim records it\n"},
  };
  // The files a rerun makes of its record go, whatever stops it.
  const std::string temporaries = path("tmp");
  fs::create_directories(temporaries);
  // The variable is set in the test's own process for its children to inherit, and is removed
  // after the loop so that later runs do not use this folder.
  setenv("TMPDIR", temporaries.c_str(), 1);
  for (const auto& c : cases) {
    const Result r = run({"rerun", c.record, "--quiet"}, c.record);
    EXPECT_EQ(r.code, 2) << c.record;
    // The message is compared as a prefix, as some cases stop before the detail that follows, such
    // as the JSON parser's own words.
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.record << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.record;
    EXPECT_TRUE(fs::is_empty(temporaries)) << c.record;
  }
  unsetenv("TMPDIR");

  // Another plug-in than the recorded one: the rerun goes on, and says so.
  const std::size_t digest = record.find("\"sha256\": \"") + 11;
  std::string other = record;
  // One digit is changed to another valid one, so the digest keeps its form and differs only in
  // value: a leading 0 becomes 1, any other digit becomes 0.
  other[digest] = other[digest] == '0' ? '1' : '0';
  writeFile(file("other.json"), other);
  const Result warned = run({"rerun", "other.json", "--out", "run2", "--write", "series", "--quiet"}, "warned");
  ASSERT_EQ(warned.code, 0) << warned.err;
  EXPECT_NE(warned.err.find("pipesim: warning: the plug-in "), std::string::npos) << warned.err;
  EXPECT_NE(warned.err.find("is not the one recorded in other.json"), std::string::npos) << warned.err;
  // The plug-in itself was not changed, only its recorded digest, so the output must still be the
  // same.
  EXPECT_EQ(readFile(file("run2/series.csv")), readFile(file("run1/series.csv")));
}

}  // namespace
