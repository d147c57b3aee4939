// libFuzzer target over the engine: arbitrary bytes as a source. The first
// byte chooses how the rest is read: an even byte as Pascal, where every
// character must survive and the graphics file must read back; an odd byte as
// a graphics file, where the run must only stay sound and its own graphics
// file must read back. Sanitizer reports and a failed property abort.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/pipeline_check.h"

namespace {

[[noreturn]] void Violation(std::string_view source, const std::vector<std::string>& failures) {
  std::fprintf(stderr, "engine property violated for the source \"%s\":\n",
               Printable(source, 400).c_str());
  for (const std::string& failure : failures) std::fprintf(stderr, "  %s\n", failure.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A deep nesting makes the block stack print its message on every push;
  // libFuzzer reports on standard error, so standard output can go.
  int devnull = open("/dev/null", O_WRONLY);
  if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool graphicsInput = (data[0] & 1) != 0;
  std::string_view source(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!graphicsInput) {
    std::vector<std::string> failures = CheckWholePipeline(source);
    if (!failures.empty()) Violation(source, failures);
    return 0;
  }
  PipelineRun run;
  RunPipeline(source, true, run);
  std::vector<std::string> failures;
  std::string shapes = CheckFileShapes(run);
  if (!shapes.empty()) failures.push_back(shapes);
  std::string readBack;
  std::string readBackFailure = shapes.empty() ? CheckReadBack(run, readBack) : "";
  if (!readBackFailure.empty()) failures.push_back(readBackFailure);
  if (!failures.empty()) Violation(source, failures);
  return 0;
}
