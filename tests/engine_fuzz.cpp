// libFuzzer target over the engine's threadless path: arbitrary bytes as a
// source. The first byte chooses how the rest is read: an even byte as
// Pascal, where every character must survive and the graphics file must read
// back; an odd byte as a graphics file, where the run must only stay sound and
// its own graphics file must read back. Sanitizer reports and a failed
// property abort.
//
// The passes run in memory on the calling thread, with the store's room and
// the text blocks kept from input to input, as a caller converting many
// sources keeps them, and read blocks of a size the first byte also picks
// (block edges everywhere); a thousand inputs and more a second. One input in
// 64 goes through the conversion call instead, into files that must be those of
// the passes in memory. The threaded paths have a target of their own
// (engine_threads_fuzz), since each of their inputs costs a dozen of these.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz_support.h"

namespace {

// Read blocks of these sizes put block edges everywhere in short sources.
constexpr size_t kBlockSizes[] = {8192, 1, 2, 3, 7, 64, 509, 4096};

PipelineRun* kept[2];
ConversionWorkspace* workspace = nullptr;
std::string folder;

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
  if ((data[0] >> 1) % 64 == 1) {
    CheckCall(source, graphicsInput, 1, folder, workspace, *kept[0]);
    return 0;
  }
  for (PipelineRun* run : kept) {
    run->processors = 1;
    run->blockSize = kBlockSizes[data[0] >> 5];
  }
  CheckPipeline(source, graphicsInput, *kept[0], *kept[1]);
  return 0;
}
