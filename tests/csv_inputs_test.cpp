// The CSV files a user writes by hand or saves from a spreadsheet (a stand,
// a fit's observations; the years file has its own test) read alike with a
// UTF-8 byte-order mark and CRLF line ends.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/fit/Observations.h"
#include "app/run/StandFile.h"

namespace {

// The text as saved four ways: plain, with a byte-order mark, with CRLF, both.
std::vector<std::string> savedAlike(const std::string& text) {
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string bom = "\xEF\xBB\xBF";
  return {text, bom + text, crlf, bom + crlf};
}

TEST(CsvInputs, AByteOrderMarkAndCrlfReadAsThePlainFile) {
  const std::string dir = PIPEMODEL_TEST_OUTPUT_DIR "/csv_inputs_test";
  std::filesystem::create_directories(dir);
  std::vector<PlantDescription> plants(2);
  plants[0].name = "oak";
  plants[1].name = "pine";
  int n = 0;
  for (const std::string& text : savedAlike("plant,x,y\npine,12.5,-3\n\noak,0,40\n")) {
    SCOPED_TRACE(n);
    const std::string path = dir + "/stand" + std::to_string(n++) + ".csv";
    std::ofstream(path, std::ios::binary) << text;
    const std::vector<StandPosition> p = standPositions(plants, path);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_TRUE(p[0].given && p[1].given);
    EXPECT_EQ(std::vector<double>({p[0].x, p[0].y, p[1].x, p[1].y}), std::vector<double>({0, 40, 12.5, -3}));
  }
  for (const std::string& text : savedAlike("plant,age,height_cm,dbh_cm\noak,10,\"450\",\n\noak,20,800,18.5\n")) {
    SCOPED_TRACE(n++);
    const Observations o = parseObservations(text, "obs.csv");
    ASSERT_EQ(o.rows.size(), 3u);
    EXPECT_EQ(o.rows[0].plant, "oak");
    EXPECT_EQ(o.rows[0].value, 450.0);
    EXPECT_EQ(o.rows[2].age, 20);
    EXPECT_EQ(o.rows[2].value, 18.5);
    EXPECT_EQ(o.rows[2].line, 4);
  }
}

}  // namespace
