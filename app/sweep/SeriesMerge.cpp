/*
 * Appends one run's CSV rows to the tables of a sweep, refusing text that is cut short or out of
 * step. addRunSeries first settles the header and the three columns it steers by, then walks the
 * rows, splitting each with csvFields and testing its cells, while counting plants and ages to
 * prove that none is missing. Accepted rows gather in local strings, which join the caller's
 * tables after the last check. Calls share state through MergedTables: the first run fixes the
 * header that later runs must match.
 */
#include "app/sweep/SeriesMerge.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/sweep/SweepManifest.h"
#include "hostsim/core/InputFile.h"

namespace {

// The fields of a CSV line; a quoted field may hold commas and doubled
// quotes. False when a quote is left open.
bool csvFields(const std::string& line, std::vector<std::string>& fields) {
  // Starts with one empty field, so an empty line yields one field, and "a," yields two, the
  // second empty.
  fields.assign(1, "");
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // A doubled quote stands for one quote character; the extra ++i steps over its second half
      // so that it does not close the field.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += line[++i];
      else if (c == '"') quoted = false;
      else fields.back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return !quoted;
}

bool wholeNumber(const std::string& text, long lo, long hi) {
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // Leading zeros are refused because the caller compares plant_index and age as text with
  // std::to_string: "01" would never equal "1".
  if (text.size() > 1 && text[0] == '0') return false;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  return v >= lo && v <= hi;
}

// A number as the writers print it (%.9g and the like, "inf" and "nan"
// included), or an empty cell.
bool numberOrNothing(const std::string& text) {
  if (text.empty()) return true;
  if (text == "inf" || text == "-inf" || text == "nan") return true;
  if (text.size() > 40 || text.find_first_not_of("0123456789+-.e") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // The whole text must be consumed, which refuses "1-2", and the result finite, which refuses an
  // overflowing "1e999".
  return end == text.c_str() + text.size() && std::isfinite(v);
}

}  // namespace

void addRunSeries(MergedTables& tables, const std::string& prefixHeader, const std::string& prefix,
                  const std::string& text, const std::string& path, long steps) {
  const std::string shown = Orvex::printable(path);
  const auto bad = [&](std::size_t line, const std::string& what) {
    return SweepError(shown + ":" + std::to_string(line) + ": " + what + "; run the run again (delete its status)");
  };
  if (text.empty()) throw SweepError(shown + ": empty; run the run again (delete its status)");
  if (text.back() != '\n') throw SweepError(shown + ": cut short (no line break at its end); run the run again (delete its status)");
  const std::size_t headerEnd = text.find('\n');
  const std::string header = text.substr(0, headerEnd);
  if (!tables.header.empty() && header != tables.header) {
    throw bad(1, "its columns differ from the first run's (" + Orvex::excerpt(tables.header, 200) + ")");
  }
  std::vector<std::string> names;
  if (!csvFields(header, names)) throw bad(1, "an open quote in the header");
  // names.size() stands for "not found", as no column has that index.
  std::size_t plantColumn = names.size(), indexColumn = names.size(), ageColumn = names.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "plant") plantColumn = i;
    if (names[i] == "plant_index") indexColumn = i;
    if (names[i] == "age") ageColumn = i;
  }
  if (plantColumn == names.size() || indexColumn == names.size() || ageColumn == names.size()) {
    throw bad(1, "not a series table (no plant, plant_index or age column)");
  }

  // Checked whole before anything is added.
  std::string series, final;
  // The previous row is held back because a plant's last row is recognised only when the next
  // plant begins or the text ends. With 2 steps and indexes 1, 1, 2, 2, the third row sends the
  // second to `final`, and the code after the loop sends the fourth.
  std::string lastRow, lastPlant;
  long expectedAge = 1;
  long plants = 0;
  std::vector<std::string> fields;
  std::size_t line = 1;
  // `line` counts the rows, so a row's place in the file is line + 1. After the loop it is the
  // number of the file's last line. The find below always succeeds, since the text is known to end
  // in a line break.
  for (std::size_t from = headerEnd + 1; from < text.size(); ++line) {
    const std::size_t end = text.find('\n', from);
    const std::string row = text.substr(from, end - from);
    from = end + 1;
    if (!csvFields(row, fields)) throw bad(line + 1, "an open quote");
    if (fields.size() != names.size()) {
      throw bad(line + 1, std::to_string(fields.size()) + " fields where the header has " + std::to_string(names.size()));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i == plantColumn) continue;
      const bool whole = i == indexColumn || i == ageColumn;
      if (whole ? !wholeNumber(fields[i], 1, 100000000) : !numberOrNothing(fields[i])) {
        throw bad(line + 1, Orvex::excerpt(names[i]) + " is " + (fields[i].empty() ? "empty" : "'" + Orvex::excerpt(fields[i]) + "'") +
                                ", not " + (whole ? "a whole number" : "a number"));
      }
    }
    const std::string& plant = fields[indexColumn];
    // An empty lastPlant differs from any index that passed wholeNumber, so the first row also
    // opens a plant.
    if (plant != lastPlant) {
      if (!lastRow.empty()) {
        // expectedAge is one past the last age seen, so a complete plant leaves it at steps + 1.
        if (expectedAge != steps + 1) {
          throw bad(line + 1, "plant " + Orvex::excerpt(lastPlant) + " ends at age " + std::to_string(expectedAge - 1) +
                                  " of " + std::to_string(steps));
        }
        final += prefix + lastRow + "\n";
      }
      if (plant != std::to_string(plants + 1)) {
        throw bad(line + 1, "plant_index " + Orvex::excerpt(plant) + " where " + std::to_string(plants + 1) + " comes next");
      }
      ++plants;
      expectedAge = 1;
    }
    if (fields[ageColumn] != std::to_string(expectedAge)) {
      throw bad(line + 1, "age " + Orvex::excerpt(fields[ageColumn]) + " where " + std::to_string(expectedAge) +
                              " comes next");
    }
    ++expectedAge;
    series += prefix + row + "\n";
    lastRow = row;
    lastPlant = plant;
  }
  if (plants == 0) throw bad(line, "no rows");
  if (expectedAge != steps + 1) {
    throw bad(line, "plant " + Orvex::excerpt(lastPlant) + " ends at age " + std::to_string(expectedAge - 1) + " of " +
                        std::to_string(steps));
  }
  final += prefix + lastRow + "\n";
  if (tables.header.empty()) {
    tables.header = header;
    // prefixHeader has no comma at its end, unlike `prefix`, so one is added here.
    tables.series = tables.final = prefixHeader + "," + header + "\n";
  }
  tables.series += series;
  tables.final += final;
}
