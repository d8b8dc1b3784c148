// Every table's declared columns are the ones its CSV header names and
// docs/outputs.md lists, with their type and unit.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/outputs/Tables.h"

namespace {

// The suffixes stack in a fixed order, so a nullable real of more than 9 digits reads "real (17
// digits), may be empty". Text and integer columns get no digit note, whatever their digits say.
std::string typeWords(const Column& c) {
  std::string words = c.type == CellType::Text ? "text" : c.type == CellType::Integer ? "integer" : "real";
  if (c.type == CellType::Real && c.digits > 9) words += " (17 digits)";
  return c.nullable ? words + ", may be empty" : words;
}

// The docs' listing of one table, as the declarations give it.
std::string listing(const Table& t, const std::string& title = "") {
  std::string text = "### `" + std::string(t.name) + ".csv`" + title + "\n\n| column | type | unit |\n|---|---|---|\n";
  for (const Column& c : t.columns) {
    // A unit "cm" gives the cell "| cm |". An empty unit leaves one space, "| |", which the docs
    // must match exactly.
    const std::string unit = *c.unit ? std::string(" ") + c.unit + " " : " ";
    text += "| `" + std::string(c.name) + "` | " + typeWords(c) + " |" + unit + "|\n";
  }
  return text;
}

}  // namespace

TEST(OutputColumns, DocsListEveryColumnWithItsDeclaredTypeAndUnit) {
  std::ifstream in(std::string(PIPEMODEL_SOURCE_DIR) + "/docs/outputs.md");
  std::stringstream docs;
  docs << in.rdbuf();
  ASSERT_FALSE(docs.str().empty());
  for (const Table* t : tables()) {
    // The listing is sought as one unbroken piece of text, so column order, spacing and wording in
    // the docs all count.
    EXPECT_NE(docs.str().find(listing(*t)), std::string::npos)
        << "docs/outputs.md lacks, or differs from, this listing:\n" << listing(*t);
  }
  const std::string withFigures = listing(standSeriesTable(), " with the stand figures");
  EXPECT_NE(docs.str().find(withFigures), std::string::npos)
      << "docs/outputs.md lacks, or differs from, this listing:\n" << withFigures;
}

TEST(OutputColumns, NamesAreUniqueWithinATable) {
  for (const Table* t : tables()) {
    for (std::size_t a = 0; a < t->columns.size(); ++a) {
      // Starting at a + 1 compares each pair once and no column with itself. EXPECT_STRNE compares
      // the characters, where EXPECT_NE would compare pointers.
      for (std::size_t b = a + 1; b < t->columns.size(); ++b) {
        EXPECT_STRNE(t->columns[a].name, t->columns[b].name) << t->name;
      }
    }
  }
}
