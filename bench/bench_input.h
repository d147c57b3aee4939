// The 10 MB input of the micro-benchmarks and a line store read from it.
// bench/run-benchmark.sh passes its own 10 MB input in VENTRIX_BENCH_INPUT;
// without it the same bytes are built from the Free Pascal source tree.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "intake/line_store.h"
#include "intake/read_phase_testutil.h"
#include "keywords/block_stack.h"
#include "platform/text_input.h"

constexpr size_t kBenchInputSize = 10'000'000;
constexpr const char* kFreePascalTree = "/usr/share/fpcsrc";

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every .pas and .pp file of the tree in name order, each ended by a line feed,
// up to the last file that ends within kBenchInputSize bytes.
inline std::string BuildInputFromTree() {
  std::vector<std::string> paths;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(kFreePascalTree, error), end;
       !error && it != end; it.increment(error)) {
    const std::filesystem::path& path = it->path();
    if (it->is_regular_file(error) && (path.extension() == ".pas" || path.extension() == ".pp"))
      paths.push_back(path.string());
  }
  std::sort(paths.begin(), paths.end());
  std::string input;
  for (const std::string& path : paths) {
    std::string text = ReadWholeFile(path);
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    if (input.size() + text.size() > kBenchInputSize) break;
    input += text;
  }
  return input;
}

inline const std::string& BenchInput() {
  static const std::string input = [] {
    const char* path = std::getenv("VENTRIX_BENCH_INPUT");
    return path != nullptr && *path != '\0' ? ReadWholeFile(path) : BuildInputFromTree();
  }();
  return input;
}

inline constexpr const char* kNoInputMessage =
    "no input: set VENTRIX_BENCH_INPUT or install fpc-source-3.2.2";

// A fresh store holding the read phase's lines of the input; the caller frees
// it with FreeLineStore.
inline void ReadIntoStore(const std::string& input, LineStore& store) {
  TextInput source;
  OpenMemoryInput(source, input);
  CreateLineStore(store);
  RunReadPhase(source, false, store);
  CloseTextInput(source);
}

inline void FreeLineStore(LineStore& store) { ReleaseLineStore(store); }

// The store of the input, read once for the benchmarks that only look at it.
inline const LineStore& BenchStore() {
  static LineStore store;
  static bool read = false;
  if (!read) {
    ReadIntoStore(BenchInput(), store);
    read = true;
  }
  return store;
}
