/*
 * Turns CSV text into a flat list of observations, or throws one ObservationError for the first
 * fault found. loadObservations reads the file and hands it to parseObservations, which maps the
 * header onto kColumns and then uses that map to interpret the cells of the later rows. The
 * header's checks come first because the row loop relies on them. A value and its standard
 * deviation are gathered per variable before they are written out, so their columns may stand in
 * either order.
 */
#include "app/fit/Observations.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/fit/CsvTable.h"
#include "hostsim/core/InputFile.h"
#include "hostsim/core/NearestName.h"

namespace {

struct Column {
  const char* name;
  enum Role { plant, age, value, sd } role;
  Variable variable;
};

// A standard deviation finds its value column through the shared variable, so a new figure needs a
// value entry under the name observationColumn returns; its sd entry is optional. The variable of
// plant and age is a filler that the parser does not read.
const Column kColumns[] = {
    {"plant", Column::plant, Variable::height},
    {"age", Column::age, Variable::height},
    {"height_cm", Column::value, Variable::height},
    {"height_cm_sd", Column::sd, Variable::height},
    {"dbh_cm", Column::value, Variable::dbh},
    {"dbh_cm_sd", Column::sd, Variable::dbh},
    {"wood_volume_m3", Column::value, Variable::woodVolume},
    {"wood_volume_m3_sd", Column::sd, Variable::woodVolume},
    {"ring_width_mm", Column::value, Variable::ringWidth},
    {"ring_width_mm_sd", Column::sd, Variable::ringWidth},
};

std::vector<std::string> columnNames() {
  std::vector<std::string> out;
  for (const Column& c : kColumns) out.push_back(c.name);
  return out;
}

std::string allColumnNames() {
  std::string out;
  for (const Column& c : kColumns) out += (out.empty() ? "" : ", ") + std::string(c.name);
  return out;
}

[[noreturn]] void fail(const std::string& source, long line, long column, const std::string& what) {
  throw ObservationError(source + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what);
}

// A plain decimal number: what strtod reads whole, finite, no hex or inf.
std::optional<double> decimal(const std::string& text) {
  // strtod alone would skip leading blanks and take "inf", "nan" and "0x1p3"; the character filter
  // refuses these first.
  if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) return std::nullopt;
  // strtod sets errno on a range error but does not clear it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // "1-2" passes the filter, but strtod stops after the 1, so end falls short of the text's end.
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

const char* observationColumn(Variable v) {
  switch (v) {
    case Variable::height: return "height_cm";
    case Variable::dbh: return "dbh_cm";
    case Variable::woodVolume: return "wood_volume_m3";
    case Variable::ringWidth: return "ring_width_mm";
  }
  return "";
}

const char* seriesColumn(Variable v) {
  switch (v) {
    case Variable::height: return "stem_length_cm";
    case Variable::dbh: return "dbh_cm";
    case Variable::woodVolume: return "wood_volume_m3";
    case Variable::ringWidth: return "width_mm";
  }
  return "";
}

long Observations::lastAge() const {
  // Ages start at 1 in parsed rows, so a result of 0 means there are no rows.
  long last = 0;
  for (const Observation& o : rows) last = std::max(last, o.age);
  return last;
}

Observations parseObservations(const std::string& text, const std::string& sourceName) {
  std::vector<CsvRow> rows;
  try {
    rows = readCsv(text, sourceName);
  } catch (const CsvError& e) {
    throw ObservationError(e.what());
  }
  if (rows.empty()) throw ObservationError(sourceName + ": empty; the first line must name the columns (" + allColumnNames() + ")");

  // The header: which known column each position holds.
  const CsvRow& header = rows.front();
  // Entries point into kColumns, so two equal pointers mean the same column given twice.
  std::vector<const Column*> roles;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string name = header[i].text.value_or("");
    const Column* found = nullptr;
    for (const Column& c : kColumns) {
      if (name == c.name) found = &c;
    }
    const long column = static_cast<long>(i) + 1;
    if (!found) {
      fail(sourceName, header[i].line, column,
           "unknown column \"" + Orvex::excerpt(name) + "\"" + Orvex::didYouMean(name, columnNames(), "\"", "\"") +
               " (the columns are " + allColumnNames() + ")");
    }
    for (const Column* seen : roles) {
      if (seen == found) fail(sourceName, header[i].line, column, "column \"" + name + "\" given twice");
    }
    roles.push_back(found);
  }
  auto has = [&](const char* name) {
    return std::any_of(roles.begin(), roles.end(), [&](const Column* c) { return std::string(c->name) == name; });
  };
  for (const char* required : {"plant", "age"}) {
    if (!has(required)) fail(sourceName, header.front().line, 1, std::string("no \"") + required + "\" column");
  }
  for (const Column& c : kColumns) {
    if (c.role == Column::sd && has(c.name) && !has(observationColumn(c.variable))) {
      fail(sourceName, header.front().line, 1,
           std::string("column \"") + c.name + "\" without \"" + observationColumn(c.variable) + "\"");
    }
  }
  if (!std::any_of(roles.begin(), roles.end(), [](const Column* c) { return c->role == Column::value; })) {
    fail(sourceName, header.front().line, 1,
         "no observed figure; give at least one of height_cm, dbh_cm, wood_volume_m3, ring_width_mm");
  }

  Observations out;
  out.source = sourceName;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    const long line = row.empty() ? 0 : row.front().line;
    // The cell loop indexes roles by cell, so the lengths must agree. The column reported is the
    // first missing or surplus field: 3 fields under 5 names give 4, 6 under 5 give 6.
    if (row.size() != roles.size()) {
      fail(sourceName, line, static_cast<long>(std::min(row.size(), roles.size())) + 1,
           std::to_string(row.size()) + " fields where the header names " + std::to_string(roles.size()));
    }
    std::string plant;
    long age = 0;
    struct Pending {
      std::optional<double> value, sd;
      long valueColumn = 0, sdColumn = 0, line = 0;
    } pending[kVariableCount];
    for (std::size_t i = 0; i < row.size(); ++i) {
      const Column& c = *roles[i];
      const long column = static_cast<long>(i) + 1;
      const std::string cellText = row[i].text.value_or("");
      const long cellLine = row[i].line;
      if (c.role == Column::plant) {
        if (cellText.empty()) fail(sourceName, cellLine, column, "the plant's name is empty");
        plant = cellText;
        continue;
      }
      if (c.role == Column::age) {
        const std::optional<double> v = decimal(cellText);
        // "1e2" is accepted as 100 and "2.5" refused; the upper limit also keeps the cast to long
        // in range.
        if (!v || *v != std::floor(*v) || *v < 1 || *v > 100000) {
          fail(sourceName, cellLine, column,
               "age \"" + Orvex::excerpt(cellText) + "\": must be a whole number of steps from 1 to 100000");
        }
        age = static_cast<long>(*v);
        continue;
      }
      if (!row[i].text || cellText.empty()) continue;  // not observed in this row
      const std::optional<double> v = decimal(cellText);
      Pending& p = pending[static_cast<std::size_t>(c.variable)];
      if (c.role == Column::value) {
        if (!v || *v < 0) fail(sourceName, cellLine, column, std::string(c.name) + " \"" + Orvex::excerpt(cellText) + "\": must be a number, 0 or more");
        p.value = v;
        p.valueColumn = column;
        p.line = cellLine;
      } else {
        // 0 is refused here because Observation uses an sd of 0 for none given.
        if (!v || *v <= 0) fail(sourceName, cellLine, column, std::string(c.name) + " \"" + Orvex::excerpt(cellText) + "\": must be a number above 0");
        p.sd = v;
        p.sdColumn = column;
      }
    }
    bool any = false;
    // The cast back to Variable needs the enumerators to run from 0 to kVariableCount - 1. Walking
    // them in that order fixes the order of a row's observations, whatever the order of the
    // columns.
    for (std::size_t k = 0; k < kVariableCount; ++k) {
      const Pending& p = pending[k];
      if (p.sd && !p.value) {
        fail(sourceName, line, p.sdColumn, "a standard deviation without its observation");
      }
      if (!p.value) continue;
      any = true;
      out.rows.push_back({plant, age, static_cast<Variable>(k), *p.value, p.sd.value_or(0.0), p.line, p.valueColumn});
    }
    if (!any) fail(sourceName, line, 1, "no observed figure in this row");
  }
  if (out.rows.empty()) throw ObservationError(sourceName + ": no observations below the header");
  return out;
}

Observations loadObservations(const std::string& path) {
  try {
    // The path doubles as the source name in messages; an ObservationError from the parser passes
    // this handler untouched.
    return parseObservations(Orvex::readInputFile(path), path);
  } catch (const Orvex::InputFileError& e) {
    throw ObservationError(e.what());
  }
}
