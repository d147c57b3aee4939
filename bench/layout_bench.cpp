// The nesting layout pass alone over the store of the 10 MB input: the part
// that the graphics and the expanded writer both run.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_input.h"
#include "intake/line_store.h"
#include "writers/layout.h"

namespace {

void BM_LayoutPass(benchmark::State& state) {
  if (BenchInput().empty()) return state.SkipWithError(kNoInputMessage);
  const LineStore& store = BenchStore();
  for (auto _ : state) {
    LayoutState layout;
    StartLayout(layout, store.widestLabelColumn);
    int64_t depthSum = 0;
    for (size_t i = 0; i < StoredLineCount(store); ++i)
      depthSum += NextLayoutLine(layout, StoredLine(store, i), StoredLeadCode(store, i)).depth;
    benchmark::DoNotOptimize(depthSum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BenchInput().size()));
  state.counters["stored_lines"] = static_cast<double>(StoredLineCount(store));
}
BENCHMARK(BM_LayoutPass)->Unit(benchmark::kMillisecond);

}  // namespace
