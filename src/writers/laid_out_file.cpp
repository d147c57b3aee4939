#include "writers/laid_out_file.h"

#include "platform/process.h"
#include "platform/text_output.h"

namespace {

// Lines are gathered into chunks of about this size before they go out, so
// the output sees a few large writes, not one per line.
constexpr size_t kChunkSize = size_t{1} << 20;

}  // namespace

void AppendLaidOutText(std::string& out, const LineStore& store, ComposeLine compose) {
  LayoutState state;
  StartLayout(state, store.widestLabelColumn);
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    std::string_view text = StoredLine(store, i);
    compose(out, i + 1, NextLayoutLine(state, text, StoredLeadCode(store, i)), text);
  }
}

void WriteLaidOutText(TextOutput& output, const LineStore& store, ComposeLine compose) {
  LayoutState state;
  StartLayout(state, store.widestLabelColumn);
  std::string chunk;
  chunk.reserve(kChunkSize + 4096);
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    std::string_view text = StoredLine(store, i);
    compose(chunk, i + 1, NextLayoutLine(state, text, StoredLeadCode(store, i)), text);
    if (chunk.size() >= kChunkSize) {
      HandOverChunk(output, chunk);
    }
  }
  HandOverChunk(output, chunk);
}

void WriteLaidOutFile(const std::string& name, const LineStore& store, ComposeLine compose) {
  TextOutput output;
  if (!CreateTextOutput(output, name)) Fatal("\nCannot access file " + name);
  WriteLaidOutText(output, store, compose);
  CloseTextOutput(output);
}
