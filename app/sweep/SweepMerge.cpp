// `pipesim sweep merge`: every run's series in one tidy table, each row
// with its run id and the run's varied values, and the last step of each
// run and plant in another.

#include <iostream>

#include "app/sweep/Sweep.h"
#include "app/sweep/SweepManifest.h"

namespace {

// The fields of a CSV line; a quoted field may hold commas and doubled quotes.
std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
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
  return fields;
}

std::string listed(const std::vector<std::string>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size() && i < 20; ++i) out += (i ? ", " : "") + ids[i];
  if (ids.size() > 20) out += ", ... (" + std::to_string(ids.size()) + " in all)";
  return out;
}

}  // namespace

int mergeSweep(const std::string& dir) {
  const Manifest manifest = readManifest(dir);
  std::vector<std::string> missing, failed;
  for (const ManifestRun& r : manifest.runs) {
    switch (runState(dir, r.id)) {
      case RunState::done: break;
      case RunState::missing: missing.push_back(r.id); break;
      case RunState::failed: failed.push_back(r.id); break;
    }
  }
  if (!missing.empty() || !failed.empty()) {
    std::cerr << "pipesim: sweep " << dir << ": " << manifest.runs.size() - missing.size() - failed.size() << " of "
              << manifest.runs.size() << " runs completed; nothing merged\n";
    if (!missing.empty()) std::cerr << "  not run to the end: " << listed(missing) << '\n';
    if (!failed.empty()) {
      std::cerr << "  failed (their messages in runs/ID/stderr.txt): " << listed(failed) << '\n';
    }
    std::cerr << "  run them with: pipesim sweep run " << dir << '\n';
    return 1;
  }

  std::string prefixHeader = "run";
  for (const std::string& k : manifest.keys) prefixHeader += "," + k;
  std::string series, final;
  std::string header;
  for (const ManifestRun& r : manifest.runs) {
    const std::string path = runFolder(dir, r.id) + "/out/series.csv";
    const std::string text = readWhole(path);
    const std::size_t headerEnd = text.find('\n');
    if (headerEnd == std::string::npos) throw SweepError(path + ": no header line");
    const std::string runHeader = text.substr(0, headerEnd);
    if (header.empty()) {
      header = runHeader;
      series = final = prefixHeader + "," + header + "\n";
    } else if (runHeader != header) {
      throw SweepError(path + ": its columns differ from the first run's (" + header + ")");
    }
    std::size_t indexColumn = 0;
    const std::vector<std::string> names = csvFields(header);
    while (indexColumn < names.size() && names[indexColumn] != "plant_index") ++indexColumn;
    if (indexColumn == names.size()) throw SweepError(path + ": no plant_index column");

    std::string prefix = r.id;
    for (const std::string& v : r.values) prefix += "," + v;
    prefix += ",";
    // A plant's rows come together, oldest first: its last row is its final.
    std::string lastRow, lastPlant;
    for (std::size_t from = headerEnd + 1; from < text.size();) {
      std::size_t end = text.find('\n', from);
      if (end == std::string::npos) end = text.size();
      const std::string row = text.substr(from, end - from);
      from = end + 1;
      if (row.empty()) continue;
      const std::vector<std::string> fields = csvFields(row);
      const std::string plant = indexColumn < fields.size() ? fields[indexColumn] : "";
      if (!lastRow.empty() && plant != lastPlant) final += prefix + lastRow + "\n";
      series += prefix + row + "\n";
      lastRow = row;
      lastPlant = plant;
    }
    if (!lastRow.empty()) final += prefix + lastRow + "\n";
  }
  writeAtomically(dir + "/series.csv", series);
  writeAtomically(dir + "/final.csv", final);
  std::cerr << "pipesim: merged " << manifest.runs.size() << " runs: " << dir << "/series.csv, " << dir << "/final.csv\n";
  return 0;
}
