// libFuzzer target over the engine's threaded paths: the read-ahead's reader,
// analyzers and checker, and the conversion call writing its three files side
// by side. The same inputs as engine_fuzz (an even first byte: Pascal; odd: a
// graphics file). Every input starts the threads, so it runs far fewer inputs
// a second than the threadless target. Even inputs of the second byte's kind
// run the passes in memory on every processor, under the same properties;
// the others go through the call on every processor, into files that must be
// those of the threadless passes in memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cores.h"
#include "tests/fuzz_support.h"

namespace {

std::string folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = PrepareFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool graphicsInput = (data[0] & 1) != 0;
  std::string_view source(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int processors = UsableCores();
  PipelineRun first, second;
  if ((data[0] & 2) == 0) {
    first.processors = second.processors = processors;
    CheckPipeline(source, graphicsInput, first, second);
  } else {
    CheckCall(source, graphicsInput, processors, folder, nullptr, first);
  }
  return 0;
}
