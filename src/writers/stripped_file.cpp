#include "writers/stripped_file.h"

#include <algorithm>
#include <string>

#include "platform/text_output.h"
#include "writers/laid_out_file.h"

namespace {

constexpr size_t kChunkSize = size_t{1} << 20;

}  // namespace

void WriteStrippedText(TextOutput& output, const LineStore& store, int64_t&) {
  // Lines are gathered into chunks of about kChunkSize here, so the output is
  // handed a few large blocks instead of two calls a line.
  std::string chunk;
  chunk.reserve(StoredTextBytes(store, kChunkSize) + 4096);
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    chunk.append(StoredLine(store, i));
    chunk.push_back('\n');
    if (chunk.size() >= kChunkSize) HandOverChunk(output, chunk);
  }
  HandOverChunk(output, chunk);
}
