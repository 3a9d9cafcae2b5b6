// Rendering a large listing in each output format. A figure to watch, not a
// test: run `build/benchmarks --benchmark_filter=Render`.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "component/output.h"

namespace regsecret::component {
namespace {

// One size for every benchmark here, so their times can be set side by side. The same constant
// feeds the "rows" counter.
constexpr int kRows = 10000;

// The rows depend on the index alone, so each run renders identical text. Row 93, for example, is
// exported (93 % 3 is 0), has the age "3d" (93 % 90) and belongs to "team-43" (93 % 50).
std::vector<Row> listingRows() {
  std::vector<Row> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(i);
    rows.push_back({"registry-secret-" + n, "registry-" + n + ".example.com:5000, +1",
                    i % 3 == 0 ? "to all namespaces" : "", std::to_string(i % 90) + "d",
                    "team-" + std::to_string(i % 50)});
  }
  return rows;
}

// The rows are built once, ahead of the timed loop. Stream and writer are made anew in each
// iteration, so no output carries over and their set-up is part of the measured time.
void renderRows(benchmark::State& state, const OutputType& format) {
  const std::vector<Row> rows = listingRows();
  const std::vector<std::string> keys = {"NAME", "REGISTRY", "EXPORTED", "AGE", "NAMESPACE"};
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream out;
    auto writer = NewOutputWriterWithOptions(out, format, {}, keys);
    writer->MarkDynamicKeys({"NAMESPACE"});
    for (const Row& row : rows) writer->AddRow(row);
    writer->Render();
    // Assigned, not added up: the "bytes" counter reports the size of one rendering, however many
    // iterations ran.
    bytes = out.str().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["rows"] = kRows;
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_RenderTable(benchmark::State& state) { renderRows(state, "table"); }
void BM_RenderListTable(benchmark::State& state) { renderRows(state, "listtable"); }
void BM_RenderJSON(benchmark::State& state) { renderRows(state, "json"); }
void BM_RenderYAML(benchmark::State& state) { renderRows(state, "yaml"); }

// A table whose every row has a long cell that must be wrapped.
void BM_RenderTableWrapped(benchmark::State& state) {
  // Ten words of six characters and twenty of seven, counting the space after each, make a cell of
  // 200 characters.
  std::string long_text;
  for (int i = 0; i < 30; ++i) long_text += "word" + std::to_string(i) + " ";
  std::vector<Row> rows(kRows, Row{"name", long_text});
  for (auto _ : state) {
    std::ostringstream out;
    auto writer = NewOutputWriterWithOptions(out, "table", {}, {"NAME", "DESCRIPTION"});
    for (const Row& row : rows) writer->AddRow(row);
    writer->Render();
    benchmark::DoNotOptimize(out.str().size());
  }
  state.counters["rows"] = kRows;
}

BENCHMARK(BM_RenderTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderListTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderYAML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTableWrapped)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace regsecret::component
