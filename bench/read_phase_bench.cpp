// The read side over the 10 MB input, from the bare character stream up to the
// whole read phase, so that a slowdown shows in the layer that has it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench_input.h"
#include "intake/balance_check.h"
#include "intake/line_store.h"
#include "intake/read_phase.h"
#include "intake/source_reader.h"
#include "platform/text_input.h"
#include "writers/graphics_file_testutil.h"

namespace {

void BM_ReadTextChar(benchmark::State& state) {
  const std::string& input = BenchInput();
  if (input.empty()) return state.SkipWithError(kNoInputMessage);
  for (auto _ : state) {
    TextInput source;
    OpenMemoryInput(source, input);
    uint64_t sum = 0;
    for (int c = ReadTextChar(source); c >= 0; c = ReadTextChar(source))
      sum += static_cast<unsigned>(c);
    benchmark::DoNotOptimize(sum);
    CloseTextInput(source);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ReadTextChar)->Unit(benchmark::kMillisecond);

void BM_ReadSourceLine(benchmark::State& state) {
  const std::string& input = BenchInput();
  if (input.empty()) return state.SkipWithError(kNoInputMessage);
  std::string line;
  for (auto _ : state) {
    TextInput source;
    OpenMemoryInput(source, input);
    size_t bytes = 0;
    while (ReadSourceLine(source, line, false) != kInputEnded) bytes += line.size();
    benchmark::DoNotOptimize(bytes);
    CloseTextInput(source);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ReadSourceLine)->Unit(benchmark::kMillisecond);

// The lines as the read-ahead's reader takes them: a batch of 256 KB at a
// time into a block with room to spare.
void ReadInBatches(benchmark::State& state, const std::string& input, bool graphicsInput) {
  constexpr size_t kBatchBytes = size_t{1} << 18;
  std::string text;
  text.reserve(kBatchBytes + 4096);
  std::vector<size_t> ends;
  for (auto _ : state) {
    TextInput source;
    OpenMemoryInput(source, input);
    size_t lines = 0;
    int result;
    do {
      text.clear();
      ends.clear();
      result = AppendSourceLines(source, text, ends, kBatchBytes, graphicsInput);
      lines += ends.size();
    } while (result != kInputEnded);
    benchmark::DoNotOptimize(lines);
    CloseTextInput(source);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BM_AppendSourceLines(benchmark::State& state) {
  const std::string& input = BenchInput();
  if (input.empty()) return state.SkipWithError(kNoInputMessage);
  ReadInBatches(state, input, false);
}
BENCHMARK(BM_AppendSourceLines)->Unit(benchmark::kMillisecond);

// The same over the graphics file of the input, read back as a source: the
// prefix of every line judged and taken away.
void BM_AppendGraphicsLines(benchmark::State& state) {
  static const std::string graphics = [] {
    std::string text;
    if (!BenchInput().empty()) AppendGraphicsText(text, BenchStore());
    return text;
  }();
  if (graphics.empty()) return state.SkipWithError(kNoInputMessage);
  ReadInBatches(state, graphics, true);
}
BENCHMARK(BM_AppendGraphicsLines)->Unit(benchmark::kMillisecond);

void BM_RunReadPhase(benchmark::State& state) {
  const std::string& input = BenchInput();
  if (input.empty()) return state.SkipWithError(kNoInputMessage);
  size_t lines = 0;
  for (auto _ : state) {
    LineStore store;
    ReadIntoStore(input, store);
    lines = StoredLineCount(store);
    benchmark::DoNotOptimize(store.starts);
    FreeLineStore(store);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["stored_lines"] = static_cast<double>(lines);
}
// The read phase has helper threads: its wall time is what counts.
BENCHMARK(BM_RunReadPhase)->Unit(benchmark::kMillisecond)->UseRealTime();

// The three balance checks alone, over the physical lines as the reader gives
// them, read beforehand into one text so that only the checks are timed.
struct PhysicalLines {
  std::string text;
  std::vector<size_t> ends;  // where each line ends in text
};

const PhysicalLines& BenchPhysicalLines() {
  static const PhysicalLines lines = [] {
    PhysicalLines all;
    TextInput source;
    OpenMemoryInput(source, BenchInput());
    std::string line;
    int result;
    do {
      result = ReadSourceLine(source, line, false);
      all.text += line;
      all.ends.push_back(all.text.size());
    } while (result != kInputEnded);
    CloseTextInput(source);
    return all;
  }();
  return lines;
}

void BM_CheckBalanceLines(benchmark::State& state) {
  if (BenchInput().empty()) return state.SkipWithError(kNoInputMessage);
  const PhysicalLines& lines = BenchPhysicalLines();
  const std::string_view text = lines.text;
  size_t findings = 0;
  for (auto _ : state) {
    BalanceCheck check;
    check.switches = {true, true, true};
    int64_t number = 0;
    size_t start = 0;
    for (size_t end : lines.ends) {
      CheckBalanceLine(check, text.substr(start, end - start), ++number);
      start = end;
    }
    findings = check.findings.size() + check.open.size();
    benchmark::DoNotOptimize(findings);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BenchInput().size()));
  state.counters["time_per_line"] =
      benchmark::Counter(static_cast<double>(state.iterations() * lines.ends.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_CheckBalanceLines)->Unit(benchmark::kMillisecond);

// One IF line of 20 MB: the matchers must stay linear in the length of a line.
void BM_RunReadPhaseLongLine(benchmark::State& state) {
  static const std::string input = [] {
    std::string text = "IF a THEN ";
    while (text.size() < 20u * 1024 * 1024) text += "b := b + 1; ";
    return text + "\n";
  }();
  for (auto _ : state) {
    LineStore store;
    ReadIntoStore(input, store);
    benchmark::DoNotOptimize(store.starts);
    FreeLineStore(store);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_RunReadPhaseLongLine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
