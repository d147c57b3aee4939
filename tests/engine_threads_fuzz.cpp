// libFuzzer target over the engine's threaded paths: the read-ahead's reader,
// analyzers and checker, and the conversion call writing its three files side
// by side. The same inputs as engine_fuzz (an even first byte: Pascal; odd: a
// graphics file). Every input starts the threads, so it runs far fewer inputs
// a second than the threadless target. Even inputs of the second byte's kind
// run the passes in memory on two processors, under the same properties;
// the others go through the call on two processors, into files that must be
// those of the threadless passes in memory.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cores.h"
#include "tests/fuzz_support.h"

namespace {

std::string folder;
// Kept from input to input, as a caller converting many sources keeps them.
PipelineRun* kept[2];
ConversionWorkspace* workspace = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = PrepareFuzzing();
  kept[0] = new PipelineRun;
  kept[1] = new PipelineRun;
  workspace = NewConversionWorkspace();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool graphicsInput = (data[0] & 1) != 0;
  std::string_view source(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Two processors start every helper a larger count would (the block
  // prefetch, the reader, the text block maker, two analyzers taking turns,
  // the checker, the files written side by side), without a dozen thread
  // starts an input.
  const int processors = std::min(UsableCores(), 2);
  for (PipelineRun* run : kept) {
    run->processors = processors;
    run->blockSize = kTextInputBlockSize;
  }
  if ((data[0] & 2) == 0)
    CheckPipeline(source, graphicsInput, *kept[0], *kept[1]);
  else
    CheckCall(source, graphicsInput, processors, folder, workspace, *kept[0]);
  return 0;
}
