/*
 * Resolves the asked table against the runs, then streams its header and rows through one CsvSink;
 * also holds the list of tables.
 */
#include "app/outputs/CsvSink.h"
#include "app/outputs/Tables.h"

void writeCsv(std::ostream& out, const Table& asked, const std::vector<PlantRun>& runs) {
  const Table& table = tableFor(asked, runs);
  CsvSink sink(out, table);
  sink.header();
  table.csvRows(runs, sink);
}

const std::vector<const Table*>& tables() {
  static const std::vector<const Table*> all = {&internodeTable(), &seriesTable(), &ringTable(), &cylinderTable(), &standTable()};
  return all;
}
