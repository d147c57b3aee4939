#include "writers/expanded_file.h"

#include <cstdint>

#include "platform/process.h"
#include "platform/text_output.h"

namespace {

// Lines are gathered into chunks of about this size before they go out, so
// the output sees a few large writes, not one per line.
constexpr size_t kChunkSize = size_t{1} << 20;

}  // namespace

void AppendExpandedLine(std::string& out, const LayoutLine& layout, std::string_view text) {
  // Four blanks a level, then the pad and the separator blank, in one run.
  size_t blanks = 1;
  if (layout.depth > 0) blanks += static_cast<size_t>(layout.depth) * 4;
  if (layout.pad > 0) blanks += static_cast<size_t>(layout.pad);
  out.append(blanks, ' ');
  out.append(text);
  // An empty source line is stored as its own line feed, which ends the line.
  if (text.empty() || text.front() != '\n') out.push_back('\n');
}

void AppendExpandedText(std::string& out, const LineStore& store) {
  LayoutState state;
  StartLayout(state, store.widestLabelColumn);
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    std::string_view text = StoredLine(store, i);
    AppendExpandedLine(out, NextLayoutLine(state, text), text);
  }
}

void WriteExpandedFile(const std::string& name, const LineStore& store) {
  TextOutput output;
  if (!CreateTextOutput(output, name)) Fatal("\nCannot access file " + name);
  LayoutState state;
  StartLayout(state, store.widestLabelColumn);
  std::string chunk;
  chunk.reserve(kChunkSize + 4096);
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    std::string_view text = StoredLine(store, i);
    AppendExpandedLine(chunk, NextLayoutLine(state, text), text);
    if (chunk.size() >= kChunkSize) {
      WriteTextOutput(output, chunk);
      chunk.clear();
    }
  }
  WriteTextOutput(output, chunk);
  CloseTextOutput(output);
}
