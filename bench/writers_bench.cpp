// The three output files over the store of the 10 MB input: first composed
// into a string (layout and formatting only), then written as files (adds the
// buffered output path and the file system), one thread each, and last as the
// program writes them: into a temporary beside the file, composed on helper
// threads and written on a thread of its own, then put in place.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_input.h"
#include "intake/line_store.h"
#include "platform/text_output.h"
#include "writers/expanded_file.h"
#include "writers/expanded_file_testutil.h"
#include "writers/graphics_file.h"
#include "writers/graphics_file_testutil.h"
#include "writers/stripped_file.h"
#include "writers/stripped_file_testutil.h"

namespace {

template <auto Compose>
void BM_Compose(benchmark::State& state) {
  if (BenchInput().empty()) return state.SkipWithError(kNoInputMessage);
  const LineStore& store = BenchStore();
  std::string out;
  for (auto _ : state) {
    out.clear();  // keeps its capacity: the file writers reuse one buffer too
    Compose(out, store);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BenchInput().size()));
  state.counters["output_bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_Compose<AppendGraphicsText>)
    ->Name("BM_ComposeGraphics")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compose<AppendExpandedText>)
    ->Name("BM_ComposeExpanded")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compose<AppendStrippedText>)
    ->Name("BM_ComposeStripped")
    ->Unit(benchmark::kMillisecond);

// A directory of our own for the written files, removed at exit.
const std::string& ScratchDirectory() {
  static const std::string directory = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ventrix-bench-XXXXXX").string();
    std::string made = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    if (!made.empty()) {
      static std::string removeAtExit = made;
      std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(removeAtExit, error);
      });
    }
    return made;
  }();
  return directory;
}

template <auto Write>
void BM_Write(benchmark::State& state) {
  if (BenchInput().empty()) return state.SkipWithError(kNoInputMessage);
  if (ScratchDirectory().empty()) return state.SkipWithError("no temporary directory");
  const LineStore& store = BenchStore();
  const std::string name = ScratchDirectory() + "/OUT";
  for (auto _ : state) {
    Write(name, store);
    // The next run creates the file anew, as in a first run of the program.
    state.PauseTiming();
    unlink(name.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BenchInput().size()));
}
BENCHMARK(BM_Write<WriteGraphicsFile>)->Name("BM_WriteGraphicsFile")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write<WriteExpandedFile>)->Name("BM_WriteExpandedFile")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write<WriteStrippedFile>)->Name("BM_WriteStrippedFile")->Unit(benchmark::kMillisecond);

template <auto Write>
void BM_WriteAside(benchmark::State& state) {
  if (BenchInput().empty()) return state.SkipWithError(kNoInputMessage);
  if (ScratchDirectory().empty()) return state.SkipWithError("no temporary directory");
  const LineStore& store = BenchStore();
  const std::string name = ScratchDirectory() + "/OUT";
  for (auto _ : state) {
    TextOutput output;
    if (!CreateTemporaryOutput(output, name)) return state.SkipWithError("cannot create the file");
    StartOutputWriter(output);
    int64_t stackFull = 0;
    Write(output, store, stackFull);
    if (!FinishTextOutput(output)) return state.SkipWithError("cannot write the file");
    CommitTextOutput(output);
    state.PauseTiming();
    unlink(name.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BenchInput().size()));
}
BENCHMARK(BM_WriteAside<WriteGraphicsText>)
    ->Name("BM_WriteGraphicsAside")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WriteAside<WriteExpandedText>)
    ->Name("BM_WriteExpandedAside")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WriteAside<WriteStrippedText>)
    ->Name("BM_WriteStrippedAside")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
