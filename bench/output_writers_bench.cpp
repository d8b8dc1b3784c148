// Each output's writer on one grown run, its speed in bytes of output a
// second, and each table's rows without their text and its numbers alone
// (together the floor of its CSV). The plants grow once (as pipesim grows them), then every writer
// writes into a stream that counts and drops the bytes (BM_Write) and into a file as pipesim
// writes one (BM_WriteFile: a temporary in DIR, written, synced, then removed untimed):
//     output_writers_bench [--plant FILE] [--params FILE] [--steps N] [--files DIR] [benchmark options]
// Default: tests/golden/branchy.json, branchy.par, 13 steps (about 1e5
// internodes).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/outputs/NumberFormat.h"
#include "app/outputs/NumberMemo.h"
#include "app/outputs/OutputFormats.h"
#include "app/outputs/Tables.h"
#include "app/run/OutputFile.h"
#include "app/run/PipesimRun.h"

namespace {

// Counts what is written and keeps none of it.
class CountingBuffer : public std::streambuf {
 public:
  std::size_t count = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count += static_cast<std::size_t>(n);
    return n;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) ++count;
    return traits_type::not_eof(c);
  }
};

const std::vector<PlantRun>* grownRuns = nullptr;

void writeFormat(benchmark::State& state, std::size_t format) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    CountingBuffer buffer;
    std::ostream out(&buffer);
    outputFormats()[format].write(out, *grownRuns);
    bytes = buffer.count;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

std::string fileDir = ".";

// What the user waits for: the writer, the kernel taking the bytes and the
// file synced, as pipesim finishes an output before it names it.
void writeFile(benchmark::State& state, std::size_t format) {
  for (auto _ : state) {
    try {
      auto file = std::make_unique<OutputFile>(fileDir + "/" + outputFormats()[format].fileName);
      outputFormats()[format].write(file->stream(), *grownRuns);
      file->finish();
      state.PauseTiming();
      file.reset();  // never committed: its temporary goes
      state.ResumeTiming();
    } catch (const std::runtime_error& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
}

// Takes every cell and keeps none: what a table's rows cost before any text.
class DiscardingRows final : public RowSink {
 public:
  std::size_t cells = 0;
  void text(std::string_view) override { ++cells; }
  void integer(long long) override { ++cells; }
  void real(double) override { ++cells; }
  void empty() override { ++cells; }
  void endRow() override {}
};

// A table's rows alone, the floor under its CSV writer: the walk over the
// plant and its records.
void produceRows(benchmark::State& state, const Table* table) {
  for (auto _ : state) {
    DiscardingRows sink;
    table->rows(*grownRuns, sink);
    benchmark::DoNotOptimize(sink.cells);
  }
}

// A table's real cells, with whether their column takes seventeen digits.
class CollectingReals final : public RowSink {
 public:
  explicit CollectingReals(const Table& table) : table_(table) {}
  std::vector<std::pair<double, bool>> values;
  void text(std::string_view) override { ++column_; }
  void integer(long long) override { ++column_; }
  void real(double v) override {
    if (std::isfinite(v)) values.push_back({v, table_.columns[column_].digits > 9});
    ++column_;
  }
  void empty() override { ++column_; }
  void endRow() override { column_ = 0; }

 private:
  const Table& table_;
  std::size_t column_ = 0;
};

// A table's numbers alone, in its order, converted through a memo as its
// CSV writer converts them: with BM_Rows, the floor under the CSV writer.
void convertNumbers(benchmark::State& state, const Table* table) {
  CollectingReals reals(*table);
  table->rows(*grownRuns, reals);
  for (auto _ : state) {
    auto nine = std::make_unique<NumberMemo<numfmt::nineDigits>>();
    auto seventeen = std::make_unique<NumberMemo<numfmt::seventeenDigits>>();
    char text[numfmt::kMaxChars];
    std::size_t chars = 0;
    for (const auto& [v, exact] : reals.values) chars += (exact ? seventeen->write(text, v) : nine->write(text, v)) - text;
    benchmark::DoNotOptimize(chars);
  }
  state.counters["numbers"] = static_cast<double>(reals.values.size());
}

// Takes --plant, --params, --steps and --files out of the arguments.
Options runOptions(int& argc, char** argv) {
  const std::string source = PIPEMODEL_SOURCE_DIR;
  Options options;
  options.steps = "13";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--plant" || a == "--params" || a == "--steps" || a == "--files") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--files") fileDir = v;
      else if (a == "--plant") options.plants.push_back(v);
      else if (a == "--params") options.params.push_back(v);
      else options.steps = v;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (options.plants.empty()) {
    options.plants = {source + "/tests/golden/branchy.json"};
    if (options.params.empty()) options.params = {source + "/tests/golden/branchy.par"};
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = runOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  options.quiet = true;
  for (std::size_t f = 0; f < outputFormats().size(); ++f) {
    options.readInProcess[f] = true;
    benchmark::RegisterBenchmark((std::string("BM_Write/") + outputFormats()[f].fileName).c_str(), writeFormat, f)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_WriteFile/") + outputFormats()[f].fileName).c_str(), writeFile, f)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (const Table* t : tables()) {
    benchmark::RegisterBenchmark((std::string("BM_Rows/") + t->name).c_str(), produceRows, t)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_Numbers/") + t->name).c_str(), convertNumbers, t)
        ->Unit(benchmark::kMillisecond);
  }
  // The plug-in's report lines are not the benchmark's.
  std::streambuf* console = std::cout.rdbuf(nullptr);
  options.grown = [console](const std::vector<PlantRun>& runs, bool) {
    grownRuns = &runs;
    std::cout.rdbuf(console);
    benchmark::RunSpecifiedBenchmarks();
  };
  const int code = run(options);
  std::cout.rdbuf(console);
  benchmark::Shutdown();
  return code;
}
