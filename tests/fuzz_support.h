// What the engine's fuzz targets share: a failed property ends the run with
// the source named, and the conversion call is judged against the passes in
// memory.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversion.h"
#include "intake/balance_check.h"
#include "intake/balance_check_testutil.h"
#include "tests/pipeline_check.h"

[[noreturn]] inline void Violation(std::string_view source,
                                   const std::vector<std::string>& failures) {
  std::fprintf(stderr, "engine property violated for the source \"%s\":\n",
               Printable(source, 400).c_str());
  for (const std::string& failure : failures) std::fprintf(stderr, "  %s\n", failure.c_str());
  std::abort();
}

// A scratch folder for the call's files, in memory where the system has a
// folder for it, removed at exit; and standard output gone (libFuzzer reports
// on standard error).
inline std::string PrepareFuzzing() {
  int devnull = open("/dev/null", O_WRONLY);
  if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
  PrepareConversions();
  const std::string base = std::filesystem::is_directory("/dev/shm")
                               ? "/dev/shm"
                               : std::filesystem::temp_directory_path().string();
  static std::string scratch = base + "/ventrix-fuzz-XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr) std::abort();
  std::atexit([] { std::filesystem::remove_all(scratch); });
  return scratch;
}

inline std::string FuzzFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The conversion call over the source into the folder, with every check on:
// its files must be the threadless passes' in memory (run, used here), its
// findings those of the checks alone.
inline void CheckCall(std::string_view source, bool graphicsInput, int processors,
                      const std::string& folder, ConversionWorkspace* workspace, PipelineRun& run) {
  ConversionRequest request;
  request.sourceName = "FUZZ.PAS";
  request.bytesGiven = true;
  request.sourceBytes = source;
  request.graphicsInput = graphicsInput;
  request.graphicsName = folder + "/OUT.GRA";
  request.expandedName = folder + "/OUT.EXP";
  request.strippedName = folder + "/OUT.STR";
  request.checks = {true, true, true};
  request.processors = processors;
  if (processors > 1) request.threadlessBelow = 0;
  const ConversionResult result = ConvertSource(request, workspace);
  std::vector<std::string> failures;
  if (!result.written) failures.push_back("the call failed: " + Printable(result.message));
  // One block for the whole source, as the call reads a source of its size.
  run.processors = 1;
  run.blockSize = std::clamp<size_t>(source.size(), 1, kTextInputBlockSize);
  RunPipeline(source, graphicsInput, run);
  if (FuzzFileBytes(request.graphicsName) != run.graphics)
    failures.push_back("the call's graphics file");
  if (FuzzFileBytes(request.expandedName) != run.expanded)
    failures.push_back("the call's expanded file");
  if (FuzzFileBytes(request.strippedName) != run.stripped)
    failures.push_back("the call's stripped file");
  // Their columns too: the reference finds them by reading each line again.
  if (CheckSourceBalance(source, graphicsInput, request.checks) != result.findings)
    failures.push_back("the call's findings");
  if (!failures.empty()) Violation(source, failures);
}

// The properties of one source: as Pascal the whole set, as a graphics file
// its shapes and its read-back.
inline void CheckPipeline(std::string_view source, bool graphicsInput, PipelineRun& first,
                          PipelineRun& second) {
  if (!graphicsInput) {
    std::vector<std::string> failures = CheckWholePipeline(source, first, second);
    if (!failures.empty()) Violation(source, failures);
    return;
  }
  RunPipeline(source, true, first);
  std::vector<std::string> failures;
  std::string shapes = CheckFileShapes(first);
  if (!shapes.empty()) failures.push_back(shapes);
  std::string readBack;
  std::string readBackFailure = shapes.empty() ? CheckReadBack(first, readBack) : "";
  if (!readBackFailure.empty()) failures.push_back(readBackFailure);
  if (!failures.empty()) Violation(source, failures);
}
