// The merge's reader of a run's series.csv on arbitrary text. The first
// byte picks the steps the run asked for (1 to 8); the rest is the file,
// merged as two runs in a row. A file it cannot use must be rejected with
// SweepError naming the file, leaving the tables as they were; one it
// takes must give rows of the prefix and the header's fields, and one final
// row per plant.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "app/sweep/SeriesMerge.h"
#include "app/sweep/SweepManifest.h"

namespace {

constexpr const char* kPath = "runs/1/out/series.csv";

std::size_t count(const std::string& text, char c) {
  std::size_t n = 0;
  for (char x : text) n += x == c;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const long steps = 1 + data[0] % 8;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  MergedTables tables;
  for (const char* prefix : {"1,0.5,", "2,0.75,"}) {
    const MergedTables before = tables;
    try {
      addRunSeries(tables, "run,k", prefix, text, kPath, steps);
    } catch (const SweepError& e) {
      fuzzsupport::checkMessage(e.what(), std::string(kPath) + ":");
      if (tables.series != before.series || tables.final != before.final || tables.header != before.header) {
        fuzzsupport::finding("a refused file changed the tables", e.what());
      }
      return 0;
    }
  }
  // Taken: a header line and, per run, rows that are the steps of each plant.
  const std::size_t rows = count(tables.series, '\n') - 1;
  const std::size_t finals = count(tables.final, '\n') - 1;
  if (finals == 0 || rows != finals * static_cast<std::size_t>(steps)) {
    fuzzsupport::finding("the rows are not the steps of each plant", std::to_string(rows) + " rows, " +
                                                                         std::to_string(finals) + " finals");
  }
  if (tables.series.compare(0, 6, "run,k,") != 0) fuzzsupport::finding("the header lost its prefix", tables.series);
  return 0;
}
